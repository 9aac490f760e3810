/*
 * Checks the preset file format from three sides: presets written and read back, hand-made
 * elements read from memory, and bytes the reader must turn down. readInto() runs a PresetReader
 * over a buffer and returns the number read along with the messages shown, and entry() then gets a
 * row as a PresetItem. Parameters are kept in the file as thousandths, so 600 stands for 0.6. A
 * damaged file or one of an unsupported version leaves the list empty and brings a single message.
 */
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/PresetWriter.h"

#include "PromptRecorder.h"
#include "presetFixtures.h"

#include <QBuffer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace {

const char* const kIncompatible = "<p>Cannot import preset. \nThe preset format is not compatible with the plug-in.";

const QByteArray kNightShotElement =
    "<Night_Shot NAME=\"Night Shot\" AUTHOR=\"Ann\" Mod=\"1\" CAMERA=\"X100\" ISO=\"3200\" IMAGETYPE=\"RAW\" "
    "DESCRIPTION=\"Dark scenes\">"
    "<Parameters Overall_Strength=\"600\" Mode=\"0\" Banding_Width=\"15000\" Debanding_Mode=\"1000\"/></Night_Shot>";

struct Reading {
    int count = 0;
    QString error;
    QStringList messages;
};

// Reads a file's bytes into the list as the panel would.
Reading readInto(QListWidget& list, const QByteArray& bytes, const QString& path = QStringLiteral("test.qpp"))
{
    // Has to exist before the read, since it records the messages the reader shows while reading.
    PromptRecorder prompts;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    PresetReader reader(QStringLiteral("QuillexHushmark"), &list);
    Reading result;
    result.count = reader.readDevice(&buffer, path);
    result.error = reader.lastError();
    result.messages = prompts.texts();
    return result;
}

PresetItem* entry(QListWidget& list, int row)
{
    // Null for a row that does not exist or is not a PresetItem, so the list's count should be
    // checked before the result is used.
    return dynamic_cast<PresetItem*>(list.item(row));
}

TEST(PresetFile, WrittenFileMatchesGoldenAndReadsBackEverySlot)
{
    QTemporaryDir dir;
    PresetItem item;
    item.setName(QStringLiteral("Night Shot"));
    // This text and the description hold characters that XML must escape, so they test the
    // escaping both ways.
    item.setAuthor(QStringLiteral("Ann & Bob"));
    item.setDesc(QStringLiteral("Dark <scenes> \"quoted\""));
    // A fixed date, because the whole file is compared byte for byte with the stored one.
    item.setCreateDate(QStringLiteral("2026-12-17"));
    item.setGoodFor(QStringLiteral("RAW"));
    item.setMyRating(1);
    item.setRating(1);
    item.setCategory(QStringLiteral("MyQuillex"));
    item.setCamera(QStringLiteral("X100"));
    item.setISO(QStringLiteral("3200"));
    item.setImageType(QStringLiteral("RAW"));
    item.setModifiable(false); // written as "1" all the same
    const piParam params = distinctParams();
    item.setParams(&params);

    const QString path = dir.filePath(QStringLiteral("Night_Shot.qpp"));
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(path, &item));
    EXPECT_EQ(readBytes(path), readBytes(goldenDir() + QStringLiteral("/Night_Shot.qpp")));

    QListWidget list;
    PresetReader reader(QStringLiteral("QuillexHushmark"), &list);
    ASSERT_EQ(reader.readFile(path), 1);
    PresetItem* back = entry(list, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Night Shot"));
    EXPECT_EQ(back->name(), QStringLiteral("Night Shot"));
    EXPECT_EQ(back->author(), QStringLiteral("Ann & Bob"));
    EXPECT_EQ(back->description(), QStringLiteral("Dark <scenes> \"quoted\""));
    EXPECT_EQ(back->camera(), QStringLiteral("X100"));
    EXPECT_EQ(back->iso(), QStringLiteral("3200"));
    EXPECT_EQ(back->imageType(), QStringLiteral("RAW"));
    EXPECT_TRUE(back->isModifiable());
    EXPECT_EQ(back->versionMajor(), 5);
    EXPECT_EQ(back->versionMinor(), 0);
    EXPECT_EQ(back->fileName(), path);
    EXPECT_EQ(back->type(), PresetItem::kType);
    expectSameParams(back->params(), params);
    // 2.01 * 1000 falls just short of 2010 in a double, so a writer that cut it instead of
    // rounding would store 2009 and read back 2.009.
    EXPECT_DOUBLE_EQ(back->params().NCB, 2.01);
}

TEST(PresetFile, WritingIntoAMissingFolderFails)
{
    QTemporaryDir dir;
    PresetItem item;
    item.setName(QStringLiteral("A"));
    PresetWriter writer(nullptr);
    EXPECT_FALSE(writer.writeXmlFile(dir.filePath(QStringLiteral("missing/A.qpp")), &item));
}

TEST(PresetFile, VersionsDecideTheFormat)
{
    struct Case {
        QByteArray version;
        int entries;
        int major;
        int minor;
    };
    // Major versions 4 and 5 are accepted and 3 and 10 are refused, as is text that is empty or
    // begins with a letter. Without dots the digits are split, 41 giving 4 and 1, while 4.3.2 is
    // reported with minor 0.
    const Case cases[] = {
        {"5.0.1", 1, 5, 0}, {"4.3.2", 1, 4, 0}, {"41", 1, 4, 1},
        {"10.0.0", 0, 0, 0}, {"3.9", 0, 0, 0}, {"", 0, 0, 0}, {"x5", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.constData());
        QListWidget list;
        const Reading r = readInto(list, presetFile(kNightShotElement, c.version));
        EXPECT_EQ(r.count, c.entries);
        ASSERT_EQ(list.count(), c.entries);
        if (c.entries) {
            EXPECT_EQ(entry(list, 0)->versionMajor(), c.major);
            EXPECT_EQ(entry(list, 0)->versionMinor(), c.minor);
            EXPECT_TRUE(r.messages.isEmpty());
        } else {
            EXPECT_EQ(r.messages, QStringList{QString::fromLatin1(kIncompatible)});
        }
    }
    QListWidget list; // no "Version" at all
    const Reading r = readInto(list, "<root><QuillexLabs><QuillexHushmark>" + kNightShotElement + "</QuillexHushmark></QuillexLabs></root>");
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.messages, QStringList{QString::fromLatin1(kIncompatible)});
}

TEST(PresetFile, DecodingOfIntegerSlotsAndMissingValues)
{
    struct Case {
        QByteArray parameters;
        int mode;
        int debanding;
        double blackLevel;
        double bandingWidth;
    };
    // An attribute that is missing or empty reads as 0; without a
    // "Parameters" element the record keeps its defaults.
    const Case cases[] = {
        {"<Parameters Mode=\"1000\"/>", 1, 0, 0.0, 0.0},
        {"<Parameters Mode=\"999\" Debanding_Mode=\"3999\"/>", 0, 3, 0.0, 0.0},
        {"<Parameters Mode=\"1500\" Debanding_Mode=\"2000\" Correct_Black_Level=\"1000\"/>", 1, 2, 1.0, 0.0},
        {"<Parameters Correct_Black_Level=\"0\" Banding_Width=\"\"/>", 0, 0, 0.0, 0.0},
        {"", 0, 0, 1.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.constData());
        QListWidget list;
        ASSERT_EQ(readInto(list, presetFile("<P NAME=\"p\">" + c.parameters + "</P>")).count, 1);
        const piParam p = entry(list, 0)->params();
        // Both integer slots hold the stored number divided by 1000 and cut, not rounded: 999
        // gives 0, 1500 gives 1 and 3999 gives 3. The two slots after them keep their fraction.
        EXPECT_EQ(p.RMD, c.mode);
        EXPECT_EQ(p.DMD, c.debanding);
        EXPECT_DOUBLE_EQ(p.NCB, c.blackLevel);
        EXPECT_DOUBLE_EQ(p.DSS, c.bandingWidth);
        EXPECT_DOUBLE_EQ(p.MST, 0.0);
    }
}

TEST(PresetFile, StoredValuesAreReadAsTheyStand)
{
    // Values outside the sliders come from host records and stay readable;
    // text that is not a finite number reads as 0. Nothing refuses the file.
    struct Case {
        QByteArray attribute;
        const char* code;
        double value;
    };
    // Large and negative numbers pass through, 1001 as 1.001 and -1000 as mode -1. 1e400 is too
    // large for a double and so counts as not finite, and 1.5 stands for 0.0015, which leaves 0 in
    // an integer slot.
    const Case cases[] = {
        {"Overall_Strength=\"1001\"", "MST", 1.001}, {"Adjust_Red=\"-1500\"", "NRB", -1.5},
        {"Mode=\"2000\"", "RMD", 2.0},                {"Mode=\"-1000\"", "RMD", -1.0},
        {"Debanding_Mode=\"4000\"", "DMD", 4.0},      {"Banding_Width=\"4999\"", "DSS", 4.999},
        {"Correct_Black_Level=\"4001\"", "NCB", 4.001}, {"Overall_Strength=\"abc\"", "MST", 0.0},
        {"Overall_Strength=\"nan\"", "MST", 0.0},     {"Overall_Strength=\"1e400\"", "MST", 0.0},
        {"Overall_Strength=\"-inf\"", "MST", 0.0},    {"Mode=\"1.5\"", "RMD", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute.constData());
        QListWidget list;
        // The preset under test comes second, after a good one, so the count of 2 shows that an
        // odd value drops neither.
        const Reading r = readInto(list, presetFile(kNightShotElement + "<B NAME=\"b\"><Parameters " + c.attribute + "/></B>"));
        EXPECT_EQ(r.count, 2);
        ASSERT_EQ(list.count(), 2);
        EXPECT_TRUE(r.messages.isEmpty());
        EXPECT_DOUBLE_EQ(qxparam::value(entry(list, 1)->params(), QString::fromLatin1(c.code)), c.value);
    }
}

TEST(PresetFile, DamagedFilesAddNothing)
{
    const QByteArray good = presetFile(kNightShotElement);
    // The oversized file begins with a good preset, which must not be added either. Its second
    // element has a name of kMaxFileBytes letters, which alone takes the file past the limit.
    const QByteArray cases[] = {
        good.left(good.size() / 2),                                           // truncated
        good.left(good.indexOf("<Parameters")),                               // truncated before the parameters
        "not xml at all",                                                     //
        presetFile("<1bad NAME=\"x\"/>"),                                     // invalid element name
        presetFile(kNightShotElement + "<" + QByteArray(PresetReader::kMaxFileBytes, 'a') + "/>"), // oversized
    };
    for (const QByteArray& bytes : cases) {
        QListWidget list;
        const Reading r = readInto(list, bytes);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(r.messages.size(), 1);
    }
}

TEST(PresetFile, ElementNamesAreAlwaysValidXmlNames)
{
    struct Case {
        const char* name;
        const char* tag;
    };
    // A space, bracket, ampersand or accented letter becomes one underscore, with no merging, so
    // two spaces give two. A leading digit gets an underscore put in front, and an empty name
    // becomes a single one. The last name starts with two bytes that form one character, hence one
    // underscore; its literal is split because b and e would be read as more hex digits.
    const Case cases[] = {
        {"Night Shot", "Night_Shot"}, {"Night  Shot", "Night__Shot"}, {"2 Fast", "_2_Fast"},
        {"", "_"},                     {"a<b>&c", "a_b__c"},          {"\xc3\x9c" "ber", "_ber"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresetItem::elementName(name), QString::fromLatin1(c.tag));
        PresetItem item;
        item.setName(name);
        const QString path = dir.filePath(QStringLiteral("p.qpp"));
        ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(path, &item));
        QListWidget list;
        ASSERT_EQ(readInto(list, readBytes(path)).count, 1);
        // Different names can share a tag, so the name has to come from the NAME attribute and not
        // from the element. The file is written over in each case.
        EXPECT_EQ(entry(list, 0)->name(), name);
    }
}

TEST(PresetFile, OlderAttributeSetRoundTrip)
{
    PresetItem item;
    const piParam params = distinctParams();
    item.setParams(&params);
    QByteArray bytes;
    {
        // Scoped so that the writer is finished with the array before its bytes are looked at.
        QXmlStreamWriter writer(&bytes);
        writer.writeStartElement(QStringLiteral("Old_Preset"));
        item.writeAttributes(&writer);
        writer.writeEndElement();
    }
    // The older set names its attributes by the parameter codes and leaves out NCB, DMD and DSS.
    // The order of the attributes is checked as well.
    EXPECT_TRUE(bytes.startsWith("<Old_Preset AUTHOR=\"\" DESCRIPTION=\"\" Mod=\"1\" Disp=\"1\" MST=\"731\" MDB=\"999\" "
                                 "MAG=\"7\" RMD=\"0\" ASN=\"-999\" AHN=\"500\" NRB=\"-250\" NGD=\"125\" AAG=\"420\" "
                                 "ACC=\"300\"/>"))
        << bytes.constData();
    QXmlStreamReader reader(bytes);
    // Moves to the start element; before that the reader has no attributes to give.
    reader.readNextStartElement();
    PresetItem back;
    back.readAttributes(reader.attributes());
    piParam expected = params;
    expected.NCB = 1.0; // not part of the older set: left as they were
    expected.DMD = 0;
    expected.DSS = 20.0;
    expectSameParams(back.params(), expected);
    EXPECT_TRUE(back.isModifiable());
}

} // namespace
