// An Ed25519 key pair made for one test run, to sign test installers.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

// Owns the key from construction to destruction; copying is deleted because two owners would free
// it twice.
class TestSigner {
public:
    TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~TestSigner() { EVP_PKEY_free(key_); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    QString publicKeyBase64() const
    {
        unsigned char raw[32];
        // Goes in as the room in raw and comes back as the number of bytes written.
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
    }

    QByteArray sign(const QByteArray& message) const
    {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so the digest stays null and the whole message goes through a
        // single EVP_DigestSign call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char*>(signature), int(size));
    }

private:
    EVP_PKEY* key_;
};
