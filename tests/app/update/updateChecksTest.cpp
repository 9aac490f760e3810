/*
 * Pins down the checks an update has to pass: whether the offered version is newer, whether its
 * link may be used, what the file is called on disk and whether its signature fits. The first
 * three are tables of inputs and expected results. The signature test writes a file, signs the
 * same bytes with a fresh key pair and then changes one ingredient at a time.
 */
#include "update/updateChecks.h"

#include "TestEnvironment.h"
#include "signing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qxupdate;

TEST(UpdateVersion, ComparesPartsAsNumbers)
{
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"5.0.10", "5.0.1", true}, {"5.0.1", "5.0.1", false}, {"10.0.0", "5.0.1", true},
        {"5.0.0", "5.0.1", false}, {"5.1", "5.0.1", true},    {"5.0.1.0", "5.0.1", false},
        {"", "5.0.1", false},      {"5.x", "5.0.1", false},   {"6..0", "5.0.1", false},
        {"-6", "5.0.1", false},    {" 5.0.2 ", "5.0.1", true}, {"99999999999", "5.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.offered), QString::fromLatin1(c.current)), c.newer)
            << c.offered << " vs " << c.current;
}

TEST(UpdateLink, OnlyHttpOnTheUpdateHost)
{
    const QUrl server(QStringLiteral("https://updates.example.org"));
    struct Case {
        const char* link;
        bool allowed;
    };
    // The host must match exactly apart from letter case, while the port and the choice of http or
    // https are free. User info, an empty path and a relative link are refused.
    const Case cases[] = {
        {"https://updates.example.org/dl/qx_5.0.2.dmg", true},
        {"http://UPDATES.example.org:8080/dl/qx.dmg", true},
        {"https://evil.example.org/dl/qx.dmg", false},
        {"https://updates.example.org.evil.net/qx.dmg", false},
        {"ftp://updates.example.org/qx.dmg", false},
        {"file:///tmp/qx.dmg", false},
        {"https://user@updates.example.org/qx.dmg", false},
        {"https://updates.example.org/", false},
        {"/dl/qx.dmg", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedLink(QUrl(QString::fromLatin1(c.link)), server), c.allowed) << c.link;
}

TEST(UpdateLink, SafeFileNames)
{
    struct Case {
        const char* link;
        const char* name;
    };
    // Percent escapes are decoded before the last path segment is taken: a%20b%2F..%2Fc.dmg
    // becomes "a b/../c.dmg" and leaves c.dmg. The euro sign is three escaped bytes but one
    // character, hence one underscore.
    const Case cases[] = {
        {"https://h/dl/quillexhushmark_5.0.2.dmg", "quillexhushmark_5.0.2.dmg"},
        {"https://h/dl/a%20b%2F..%2Fc.dmg", "c.dmg"},
        {"https://h/dl/a%20b%3Cc%3E.dmg", "a_b_c_.dmg"},
        {"https://h/dl/..hidden", "hidden"},
        {"https://h/dl/", "download"},
        {"https://h/dl/%E2%82%AC.dmg", "_.dmg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(QUrl(QString::fromLatin1(c.link))), QString::fromLatin1(c.name)) << c.link;
}

TEST(UpdateSignature, AcceptsOnlyTheSignersSignatureOverTheExactBytes)
{
    TestSigner signer;
    TestSigner stranger;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qx.dmg"));
    const QByteArray body = QByteArray("installer bytes ").repeated(1000);
    ASSERT_TRUE(writeBytes(path, body));
    const QByteArray good = signer.sign(body);
    const QString key = signer.publicKeyBase64();

    // An empty result means accepted; otherwise the text gives the reason for refusal.
    EXPECT_EQ(verifySignature(path, good, key), QString());
    // The signature may be the 64 raw bytes or their Base64 text with a trailing newline.
    EXPECT_EQ(verifySignature(path, good.toBase64() + "\n", key), QString());
    EXPECT_NE(verifySignature(path, stranger.sign(body), key), QString());
    EXPECT_NE(verifySignature(path, good, stranger.publicKeyBase64()), QString());
    EXPECT_NE(verifySignature(path, signer.sign(body + "x"), key), QString());
    EXPECT_NE(verifySignature(path, QByteArray(), key), QString());
    EXPECT_NE(verifySignature(path, good.left(63), key), QString());
    EXPECT_NE(verifySignature(path, good, QStringLiteral("not a key")), QString());
    EXPECT_NE(verifySignature(dir.filePath(QStringLiteral("missing")), good, key), QString());
    // The built-in key is a valid key: it refuses, rather than fails to load.
    EXPECT_EQ(verifySignature(path, good, QString::fromLatin1(kDefaultPublicKey)),
              QStringLiteral("The signature of the update does not match: the file is not authentic."));
}
