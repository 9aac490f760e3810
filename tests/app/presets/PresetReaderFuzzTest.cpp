// Seeded random mutations of good preset files fed to the reader: it must
// never crash or hang, and whatever it accepts must hold only values the
// dialog can take. Deterministic (fixed seed), a couple of seconds at most.
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/PresetWriter.h"

#include "PromptRecorder.h"
#include "presetFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The golden file comes first, then the factory files sorted by name, so a given index means the
// same seed on every run.
QList<QByteArray> seeds()
{
    QList<QByteArray> result{readBytes(goldenDir() + QStringLiteral("/Night_Shot.qpp"))};
    const QDir factory(QStringLiteral(QX_TEST_DATA_DIR "/presets"));
    for (const QString& file : factory.entryList({QStringLiteral("*.qpp")}, QDir::Files, QDir::Name))
        result.append(readBytes(factory.filePath(file)));
    return result;
}

// Snippets aimed at weak spots of XML and number parsing. 1e999 overflows a double, 2147483647 is
// the largest 32-bit int and -2147483649 lies one below the smallest. The DOCTYPE declares nested
// entities: b expands to eight times a, which is 80 characters.
const QByteArray kTokens[] = {
    "<", ">", "/>", "\"", "&", "&amp;", "&#0;", "&#xFFFF;", "<![CDATA[", "]]>", "<!--", "-->",
    "Parameters", "QuillexHushmark", "Version=\"4\"", "Version=\"3.0\"", "Mode=\"1000\"", "Mode=\"-5\"",
    "Overall_Strength=\"1e999\"", "Banding_Width=\"nan\"", "Debanding_Mode=\"2147483647\"", "-2147483649",
    "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>", "&b;",
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xff\xfe", "\0", "\xc3\x28", "NAME=\"\"", "<x>", "</x>",
};

// Takes the bytes by value, so the seed stays intact, and stacks one to four edits on the copy.
QByteArray mutate(QByteArray bytes, std::mt19937& rng)
{
    // Gives 0 to n - 1. For an empty range it gives 0 without drawing, which avoids a modulo by
    // zero once an earlier edit has emptied the array.
    auto pick = [&rng](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
    const int edits = 1 + pick(4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, so that an insertion can also append. Indexing with it
        // therefore needs the modulo and the empty check below.
        const int at = pick(bytes.size() + 1);
        switch (pick(7)) {
        case 0: // flip a bit
            if (!bytes.isEmpty())
                bytes[at % bytes.size()] = char(bytes[at % bytes.size()] ^ (1 << pick(8)));
            break;
        case 1: // random byte
            bytes.insert(at, char(pick(256)));
            break;
        case 2: // delete a range
            bytes.remove(at, 1 + pick(32));
            break;
        case 3: // duplicate a range
            bytes.insert(at, bytes.mid(pick(bytes.size()), 1 + pick(200)));
            break;
        case 4: // truncate
            bytes.truncate(at);
            break;
        case 5: { // replace a number
            // The number goes in front of the digit found and the old digits stay behind it: 500,
            // hit at its first 0, may become 5-1700. Subtracting as qint64 gives negative values
            // and values beyond the int range.
            const int digit = bytes.indexOf(QByteArray::number(pick(10)), at);
            if (digit >= 0)
                bytes.insert(digit, QByteArray::number(qint64(rng()) - qint64(rng())));
            break;
        }
        default:
            bytes.insert(at, kTokens[pick(int(std::size(kTokens)))]);
        }
    }
    return bytes;
}

// Whatever a file holds, the record takes finite values only.
bool acceptable(const piParam& p)
{
    for (int slot = 0; slot < qxparam::kSlots; ++slot)
        if (!std::isfinite(qxparam::value(p, slot)))
            return false;
    return true;
}

// Thousands of refusals each print a line; they would drown the test log.
class QuietStderr {
public:
    // Redirects the descriptor rather than the stream, so output that bypasses stdio is silenced
    // too.
    QuietStderr() : saved_(dup(2))
    {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr()
    {
        // Flushed while descriptor 2 still points at /dev/null; otherwise buffered refusals would
        // appear in the log after the restore.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

TEST(PresetReaderFuzz, MutatedFilesAreReadOrRefusedCleanly)
{
    PromptRecorder prompts;
    QuietStderr quiet;
    const QList<QByteArray> inputs = seeds();
    // The golden entry is added unconditionally, so a second one shows that the factory folder was
    // found.
    ASSERT_GE(inputs.size(), 2);
    std::mt19937 rng(20261217);
    QElapsedTimer clock;
    clock.start();
    int accepted = 0;
    int refused = 0;
    // The clock is read between rounds, so a slow machine runs fewer rounds of the same sequence.
    for (int round = 0; round < 20000 && clock.elapsed() < 1500; ++round) {
        const QByteArray bytes = mutate(inputs[round % inputs.size()], rng);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // A fresh list per round, so its count comes from this input alone.
        QListWidget list;
        PresetReader reader(QStringLiteral("QuillexHushmark"), &list);
        const int count = reader.readDevice(&buffer, QStringLiteral("fuzz.qpp"));
        ASSERT_EQ(count, list.count());
        // An error means nothing was loaded, not even the presets before the damage. A file with
        // neither error nor presets counts as neither outcome.
        if (!reader.lastError().isEmpty()) {
            ASSERT_EQ(count, 0);
            ++refused;
        }
        if (count > 0)
            ++accepted;
        for (int i = 0; i < list.count(); ++i) {
            auto* preset = dynamic_cast<PresetItem*>(list.item(i));
            ASSERT_NE(preset, nullptr);
            ASSERT_TRUE(acceptable(preset->params())) << bytes.toStdString();
        }
        prompts.messages.clear();
    }
    // The mutations must exercise both outcomes.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
