/*
 * Holds the checks an update has to pass: versions are compared as numbers, links are held to the
 * update server, a local file name is derived from a link, and a file is verified against an
 * Ed25519 signature through OpenSSL. The functions share no state and report failure by return
 * value; in verifySignature() an empty text means success.
 */
#include "update/updateChecks.h"

#include <QFile>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>

namespace qxupdate {

const char* const kDefaultPublicKey = "pELVM2aenuQ+W46E/w2dHUSirlE4iAz8UcB5p/nK5c0=";

namespace {

constexpr int kMaxVersionParts = 6;
constexpr int kMaxVersionNumber = 1000000;
constexpr qint64 kEd25519SignatureBytes = 64;
constexpr qint64 kEd25519KeyBytes = 32;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

QByteArray decodeBase64Strict(const QByteArray& text)
{
    // Surrounding white space, such as a final line break, is accepted; another stray character
    // gives an empty result, which the callers' length checks turn into an error.
    const auto result = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

} // namespace

QList<int> parseVersion(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() > kMaxVersionParts)
        return {};
    QList<int> numbers;
    for (const QString& part : parts) {
        // Seven digits always fit an int, so toInt() below cannot overflow: 1000000 still passes
        // the later limit, 9999999 does not. An empty text splits into one empty part and is
        // refused here.
        if (part.isEmpty() || part.size() > 7)
            return {};
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        const int value = part.toInt();
        if (value > kMaxVersionNumber)
            return {};
        numbers.append(value);
    }
    return numbers;
}

bool isNewerVersion(const QString& offered, const QString& current)
{
    QList<int> a = parseVersion(offered);
    QList<int> b = parseVersion(current);
    if (a.isEmpty() || b.isEmpty())
        return false;
    while (a.size() < b.size())
        a.append(0);
    while (b.size() < a.size())
        b.append(0);
    return a > b;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isAllowedLink(const QUrl& link, const QUrl& server)
{
    return isWebAddress(link) && link.host().compare(server.host(), Qt::CaseInsensitive) == 0
        && link.userInfo().isEmpty() && !link.fileName().isEmpty();
}

QString safeFileName(const QUrl& link)
{
    QString name = link.fileName();
    for (QChar& c : name) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        if (!safe)
            c = QLatin1Char('_');
    }
    // Leading dots go after the replacement, so the result is neither hidden nor a parent folder
    // name; "..my setup.pkg" ends as "my_setup.pkg".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name.truncate(200);
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString verifySignature(const QString& filePath, const QByteArray& signature, const QString& publicKeyBase64)
{
    const QByteArray key = decodeBase64Strict(publicKeyBase64.toLatin1());
    if (key.size() != kEd25519KeyBytes)
        return QStringLiteral("The update signing key is not valid.");
    // The signature may come as 64 raw bytes or as Base64 text, which is tried only when the
    // length differs.
    QByteArray sig = signature;
    if (sig.size() != kEd25519SignatureBytes)
        sig = decodeBase64Strict(signature);
    if (sig.size() != kEd25519SignatureBytes)
        return QStringLiteral("The signature of the update is missing or damaged.");

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the downloaded file: %1").arg(file.errorString());
    // Ed25519 signs the whole message at once, so the file is mapped rather
    // than copied; an empty file has nothing to map.
    const qint64 size = file.size();
    // The mapping belongs to the local file object, which therefore has to live until the check
    // below is done.
    const uchar* data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar*>("");
    if (!data)
        return QStringLiteral("Cannot read the downloaded file: %1").arg(file.errorString());

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return QStringLiteral("The signature check could not be set up.");
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                                    size_t(sig.size()), data, size_t(size));
    // Only 1 means a match; 0 and negative error codes are both refused.
    if (ok != 1)
        return QStringLiteral("The signature of the update does not match: the file is not authentic.");
    return {};
}

} // namespace qxupdate
