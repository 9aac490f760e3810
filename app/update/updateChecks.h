// The checks the update service makes on what it receives: the offered
// version, the download link, the name the installer is saved under and the
// installer's detached Ed25519 signature.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace qxupdate {

// Dotted version numbers ("5.0.10"); empty when the text is not one.
QList<int> parseVersion(const QString& text);

// True when offered is a valid version greater than current, part by part as
// numbers (missing parts count as 0).
bool isNewerVersion(const QString& offered, const QString& current);

// A valid http(s) address with a host (scheme in any case).
bool isWebAddress(const QUrl& url);

// The installer link is taken only over http(s) from the update server's own
// host, with a path to a file.
bool isAllowedLink(const QUrl& link, const QUrl& server);

// The last part of the link's path reduced to letters, digits, '.', '-', '_'
// (other characters become '_', no leading dot); "download" when nothing is left.
QString safeFileName(const QUrl& link);

// A detached Ed25519 signature over the file's bytes, as 64 raw bytes or
// their base64 text, checked against a 32-byte public key (base64 text).
// Returns an empty string when the file verifies, else what went wrong.
QString verifySignature(const QString& filePath, const QByteArray& signature, const QString& publicKeyBase64);

// The public key of the update signer that stands when the settings name none.
extern const char* const kDefaultPublicKey;

} // namespace qxupdate
