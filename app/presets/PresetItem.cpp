#include "presets/PresetItem.h"

#include "presets/QxSavePresetDialog.h"

#include <QIcon>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

namespace {

// One parameter attribute: its names in the current and the older attribute
// set (none: not in the older set), its slot and what the dialog accepts.
struct ParamAttribute {
    const char* name;
    const char* oldName;
    int slot;
    bool integer;
    double lo;
    double hi;
};

// In file order.
constexpr ParamAttribute kParams[] = {
    {"Overall_Strength", "MST", 1, false, 0.0, 1.0},
    {"Reduce_Blur", "MDB", 9, false, 0.0, 1.0},
    {"Recover_Detail", "MAG", 8, false, 0.0, 1.0},
    {"Mode", "RMD", 0, true, 0.0, 1.0},
    {"Adjust_Shadow", "ASN", 4, false, -1.0, 1.0},
    {"Adjust_Highlight", "AHN", 5, false, -1.0, 1.0},
    {"Adjust_Red", "NRB", 2, false, -1.0, 1.0},
    {"Adjust_Blue", "NGD", 3, false, -1.0, 1.0},
    {"Add_Grain", "AAG", 10, false, 0.0, 1.0},
    {"Clean_Color", "ACC", 6, false, 0.0, 1.0},
    {"Correct_Black_Level", nullptr, 7, false, 0.0, 4.0},
    {"Debanding_Mode", nullptr, 11, true, 0.0, 3.0},
    {"Banding_Width", nullptr, 12, false, 5.0, 35.0},
};

// In relative mode these slots hold ratios to the noise estimate, which are
// not bounded by the sliders (the conversion back clamps them).
bool isNoiseSlot(int slot)
{
    return slot >= 1 && slot <= 5;
}

// Files store thousandths as 32-bit integers. Rounding (not truncation) keeps
// 2.01 as 2010 rather than 2009.
QString encodeReal(double value)
{
    const double scaled = std::round(value * 1000.0);
    const double lo = std::numeric_limits<int32_t>::min();
    const double hi = std::numeric_limits<int32_t>::max();
    const double clamped = std::isfinite(scaled) ? std::fmin(std::fmax(scaled, lo), hi) : 0.0;
    return QString::number(qint64(clamped));
}

QString encodeInteger(double value)
{
    return QString::number(qint64(value) * 1000);
}

bool decode(const ParamAttribute& attribute, QStringView text, double* value)
{
    bool ok = false;
    if (attribute.integer) {
        const int v = text.trimmed().toInt(&ok);
        *value = v / 1000; // integer division, truncating toward zero
    } else {
        *value = text.trimmed().toDouble(&ok) / 1000.0;
    }
    return ok && std::isfinite(*value);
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

// Reads the named attributes into a copy of the record and stores it only
// when every value is acceptable.
bool readParams(const QXmlStreamAttributes& attributes, bool oldNames, piParam* params, QString* error)
{
    piParam result = *params;
    for (const ParamAttribute& a : kParams) {
        const char* name = oldNames ? a.oldName : a.name;
        if (!name || !attributes.hasAttribute(QString::fromLatin1(name)))
            continue;
        const QStringView text = attributes.value(QString::fromLatin1(name));
        if (text.trimmed().isEmpty())
            continue;
        double v = 0.0;
        if (!decode(a, text, &v)) {
            if (error)
                *error = QStringLiteral("%1 is not a number").arg(QString::fromLatin1(name));
            return false;
        }
        qxparam::setValue(result, a.slot, v);
    }
    const bool relative = result.RMD == 1;
    for (const ParamAttribute& a : kParams) {
        const double v = qxparam::value(result, a.slot);
        const bool inRange = relative && isNoiseSlot(a.slot) ? v >= 0.0 : v >= a.lo - 1e-9 && v <= a.hi + 1e-9;
        if (!inRange) {
            if (error)
                *error = QStringLiteral("%1 is out of range").arg(QString::fromLatin1(oldNames && a.oldName ? a.oldName : a.name));
            return false;
        }
    }
    *params = result;
    return true;
}

int intAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QString::fromLatin1(name)).toInt();
}

QString textAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QString::fromLatin1(name)).toString();
}

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
        || c == QLatin1Char('.');
}

} // namespace

PresetItem::PresetItem(QListWidget* list, int type) : QListWidgetItem(list, type), params_(qxparam::defaults())
{
    setIcon(QIcon(QStringLiteral(":/resources/document.png")));
}

void PresetItem::setDataFromDlg(const QxSavePresetDialog* dialog)
{
    author_ = dialog->author().simplified();
    authorId_ = dialog->quillexId();
    description_ = dialog->descText();
    goodFor_ = dialog->goodForText();
    camera_ = dialog->camera();
    iso_ = dialog->iso();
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
    if (tag.isEmpty() || !isNameStart(tag.front()))
        tag.prepend(QLatin1Char('_'));
    return tag;
}

void PresetItem::writeAttributesNew(QXmlStreamWriter* w) const
{
    w->writeAttribute(QStringLiteral("NAME"), name_);
    w->writeAttribute(QStringLiteral("AUTHOR"), author_);
    w->writeAttribute(QStringLiteral("AuthorID"), authorId_);
    w->writeAttribute(QStringLiteral("WEBURL"), webUrl_);
    w->writeAttribute(QStringLiteral("DESCRIPTION"), description_);
    w->writeAttribute(QStringLiteral("SEQNUM"), QString::number(seqNum_));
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
    w->writeStartElement(QStringLiteral("Parameters"));
    writeParams(w, params_, false);
    w->writeEndElement();
}

void PresetItem::readAttributesNew(const QXmlStreamAttributes& a)
{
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

bool PresetItem::readParameters(const QXmlStreamAttributes& attributes, QString* error)
{
    return readParams(attributes, false, &params_, error);
}

void PresetItem::writeAttributes(QXmlStreamWriter* w) const
{
    w->writeAttribute(QStringLiteral("AUTHOR"), author_);
    w->writeAttribute(QStringLiteral("DESCRIPTION"), description_);
    w->writeAttribute(QStringLiteral("Mod"), QStringLiteral("1"));
    w->writeAttribute(QStringLiteral("Disp"), QStringLiteral("1"));
    writeParams(w, params_, true);
}

bool PresetItem::readAttributes(const QXmlStreamAttributes& a, QString* error)
{
    author_ = textAttribute(a, "AUTHOR");
    description_ = textAttribute(a, "DESCRIPTION");
    modifiable_ = intAttribute(a, "Mod") != 0;
    return readParams(a, true, &params_, error);
}
