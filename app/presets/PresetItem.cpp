/*
 * Turns a preset's fields into XML attributes and back, in two layouts. The current one keeps
 * descriptive attributes on the preset element and parameters on a child element; the older one
 * puts both on the preset element. Both take their parameters from kParams, so an entry added
 * there is written and read in each layout it has a name for. Parameter values are stored times
 * 1000 and divided again on reading. The caller opens and closes the preset element, and must
 * write its attributes before any child.
 */
#include "presets/PresetItem.h"

#include "presets/QxSavePresetDialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace {

// One parameter attribute: its names in the current and the older attribute
// set (none: not in the older set), its slot and its kind.
struct ParamAttribute {
    const char* name;
    const char* oldName;
    // The index handed to qxparam::value and setValue. It does not follow the order of the table,
    // so entries can be reordered without changing which value they carry.
    int slot;
    // Chooses the conversion: true cuts fractions in both directions, false rounds to thousandths
    // on writing.
    bool integer;
};

// In file order.
constexpr ParamAttribute kParams[] = {
    {"Overall_Strength", "MST", 1, false},
    {"Reduce_Blur", "MDB", 9, false},
    {"Recover_Detail", "MAG", 8, false},
    {"Mode", "RMD", 0, true},
    {"Adjust_Shadow", "ASN", 4, false},
    {"Adjust_Highlight", "AHN", 5, false},
    {"Adjust_Red", "NRB", 2, false},
    {"Adjust_Blue", "NGD", 3, false},
    {"Add_Grain", "AAG", 10, false},
    {"Clean_Color", "ACC", 6, false},
    {"Correct_Black_Level", nullptr, 7, false},
    {"Debanding_Mode", nullptr, 11, true},
    {"Banding_Width", nullptr, 12, false},
};

// Files store thousandths as 32-bit integers. Rounding (not truncation) keeps
// 2.01 as 2010 rather than 2009.
QString encodeReal(double value)
{
    const double scaled = std::round(value * 1000.0);
    const double lo = std::numeric_limits<int32_t>::min();
    const double hi = std::numeric_limits<int32_t>::max();
    // Clamping keeps the cast below defined and the text within 32 bits: 3000000.0 scales to
    // 3000000000 and is stored as 2147483647. NaN and infinity are stored as 0.
    const double clamped = std::isfinite(scaled) ? std::fmin(std::fmax(scaled, lo), hi) : 0.0;
    return QString::number(qint64(clamped));
}

QString encodeInteger(double value)
{
    // The fraction is cut before scaling, so 2.9 is stored as 2000 and decode gives back 2.
    return QString::number(qint64(value) * 1000);
}

// The stored value, or 0 for text that does not parse or is not finite.
double decode(const ParamAttribute& attribute, QStringView text)
{
    bool ok = false;
    double value = 0.0;
    // toInt rejects text such as "2000.5" or a number beyond 32 bits, which then reads as 0.
    // "2999" parses and gives 2.
    if (attribute.integer)
        value = text.trimmed().toInt(&ok) / 1000; // integer division, truncating toward zero
    else
        value = text.trimmed().toDouble(&ok) / 1000.0;
    return ok && std::isfinite(value) ? value : 0.0;
}

void writeParams(QXmlStreamWriter* writer, const piParam& params, bool oldNames)
{
    for (const ParamAttribute& a : kParams) {
        const char* name = oldNames ? a.oldName : a.name;
        if (!name)
            continue;
        const double v = qxparam::value(params, a.slot);
        writer->writeAttribute(QString::fromLatin1(name), a.integer ? encodeInteger(v) : encodeReal(v));
    }
}

// Every attribute of the set is read, a missing one as 0. Values outside the
// sliders' ranges are kept as they are: a preset saved from a host record may
// hold them, and refusing them would make the file unreadable for good.
void readParams(const QXmlStreamAttributes& attributes, bool oldNames, piParam* params)
{
    for (const ParamAttribute& a : kParams) {
        const char* name = oldNames ? a.oldName : a.name;
        // A slot without an older name is not touched, so a fresh item read from the older set
        // keeps its defaults in slots 7, 11 and 12.
        if (name)
            qxparam::setValue(*params, a.slot, decode(a, attributes.value(QString::fromLatin1(name))));
    }
}

int intAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    // toInt gives 0 for missing or unreadable text, so a preset without Mod reads as not
    // modifiable.
    return attributes.value(QString::fromLatin1(name)).toInt();
}

QString textAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QString::fromLatin1(name)).toString();
}

// Only ASCII letters and the underscore count. XML allows more, but elementName replaces an
// accented letter with an underscore.
bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || c == QLatin1Char('_');
}

// The colon is left out although XML allows it, since it would split the name into a namespace
// prefix and a local part.
bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
        || c == QLatin1Char('.');
}

} // namespace

// The record starts from the defaults, and they stay in place for a preset that has no parameter
// element.
PresetItem::PresetItem(QListWidget* list, int type) : QListWidgetItem(list, type), params_(qxparam::defaults())
{
    // A reader without a screen (the host simulator's) has no pixmaps to
    // make; Qt would only say so on the console.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        setIcon(QIcon(QStringLiteral(":/resources/document.png")));
}

// Fills only the descriptive fields. The name, the parameters and the creation date keep their
// values and have setters of their own.
void PresetItem::setDataFromDlg(const QxSavePresetDialog* dialog)
{
    author_ = dialog->author().simplified();
    authorId_ = dialog->quillexId();
    description_ = dialog->descText();
    goodFor_ = dialog->goodForText();
    camera_ = dialog->camera();
    iso_ = dialog->iso();
    // The same text as goodFor_, so GoodFor and IMAGETYPE are written with equal values after this
    // call.
    imageType_ = dialog->goodForText();
    presetMode_ = dialog->presetMode();
}

QString PresetItem::elementName(const QString& name)
{
    QString tag = name;
    tag.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (QChar& c : tag)
        if (!isNameChar(c))
            c = QLatin1Char('_');
    // "2 Night/Sky" has become "2_Night_Sky" by now and gets a leading underscore, because a name
    // cannot start with a digit; an empty name gives "_". Different names can share one tag, as "A
    // B" and "A/B" do, so the tag does not identify a preset.
    if (tag.isEmpty() || !isNameStart(tag.front()))
        tag.prepend(QLatin1Char('_'));
    return tag;
}

void PresetItem::writeAttributesNew(QXmlStreamWriter* w) const
{
    // The writer escapes attribute values, so the texts may hold quotes or angle brackets.
    w->writeAttribute(QStringLiteral("NAME"), name_);
    w->writeAttribute(QStringLiteral("AUTHOR"), author_);
    w->writeAttribute(QStringLiteral("AuthorID"), authorId_);
    w->writeAttribute(QStringLiteral("WEBURL"), webUrl_);
    w->writeAttribute(QStringLiteral("DESCRIPTION"), description_);
    w->writeAttribute(QStringLiteral("SEQNUM"), QString::number(seqNum_));
    // Written as 1 whatever modifiable_ holds, so a saved preset reads back as modifiable.
    w->writeAttribute(QStringLiteral("Mod"), QStringLiteral("1"));
    w->writeAttribute(QStringLiteral("THUMBURL"), QString());
    w->writeAttribute(QStringLiteral("CreationDate"), createDate_);
    w->writeAttribute(QStringLiteral("GoodFor"), goodFor_);
    w->writeAttribute(QStringLiteral("AlsoGoodFor"), alsoGoodFor_);
    w->writeAttribute(QStringLiteral("MyRating"), QString::number(myRating_));
    w->writeAttribute(QStringLiteral("SharedRating"), QString::number(sharedRating_));
    w->writeAttribute(QStringLiteral("CATEGORY"), category_);
    w->writeAttribute(QStringLiteral("CAMERA"), camera_);
    w->writeAttribute(QStringLiteral("ISO"), iso_);
    w->writeAttribute(QStringLiteral("IMAGETYPE"), imageType_);
}

void PresetItem::writeParameters(QXmlStreamWriter* w) const
{
    // Opens a child element, after which the writer takes no more attributes for the preset
    // element; writeAttributesNew must come first.
    w->writeStartElement(QStringLiteral("Parameters"));
    writeParams(w, params_, false);
    w->writeEndElement();
}

void PresetItem::readAttributesNew(const QXmlStreamAttributes& a)
{
    // An attribute missing from the file reads as empty text or 0 and replaces what the item held,
    // here and in the lines below.
    name_ = textAttribute(a, "NAME");
    author_ = textAttribute(a, "AUTHOR");
    authorId_ = textAttribute(a, "AuthorID");
    webUrl_ = textAttribute(a, "WEBURL");
    description_ = textAttribute(a, "DESCRIPTION");
    seqNum_ = intAttribute(a, "SEQNUM");
    modifiable_ = intAttribute(a, "Mod") != 0;
    thumbUrl_ = textAttribute(a, "THUMBURL");
    createDate_ = textAttribute(a, "CreationDate");
    myRating_ = intAttribute(a, "MyRating");
    sharedRating_ = intAttribute(a, "SharedRating");
    category_ = textAttribute(a, "CATEGORY");
    camera_ = textAttribute(a, "CAMERA");
    iso_ = textAttribute(a, "ISO");
    imageType_ = textAttribute(a, "IMAGETYPE");
}

void PresetItem::readParameters(const QXmlStreamAttributes& attributes)
{
    readParams(attributes, false, &params_);
}

// The name is not among these attributes and readAttributes does not set name_, so the caller has
// to carry it separately.
void PresetItem::writeAttributes(QXmlStreamWriter* w) const
{
    w->writeAttribute(QStringLiteral("AUTHOR"), author_);
    w->writeAttribute(QStringLiteral("DESCRIPTION"), description_);
    w->writeAttribute(QStringLiteral("Mod"), QStringLiteral("1"));
    w->writeAttribute(QStringLiteral("Disp"), QStringLiteral("1"));
    writeParams(w, params_, true);
}

void PresetItem::readAttributes(const QXmlStreamAttributes& a)
{
    author_ = textAttribute(a, "AUTHOR");
    description_ = textAttribute(a, "DESCRIPTION");
    modifiable_ = intAttribute(a, "Mod") != 0;
    readParams(a, true, &params_);
}
