/*
 * Parses a preset file as an XML stream into PresetItem objects. readFile opens the path and
 * passes it to readDevice, which looks for an element named after the plug-in, checks its version
 * and has readQuillexPresetElement make the items. These wait in pending_, which owns them until
 * the outcome is known. A successful read moves them to the list, or leaves them for takeEntries
 * when keepEntries_ is set or there is no list; a parse or device error deletes them.
 */
#include "presets/PresetReader.h"

#include "presets/PresetItem.h"
#include "presets/QxPresets.h"
#include "presets/prompts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>

#include <cstdio>

namespace {

// The version text gives the major number in its first character and the
// minor one in its second ("5.0.1": 5 and 0; "41": 4 and 1).
int digitAt(QStringView text, int index)
{
    // A missing character or a non-digit counts as 0: the dot in "5.0.1" gives minor 0, and an
    // absent version gives major 0.
    return index < text.size() && text[index].isDigit() ? text[index].digitValue() : 0;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("PresetReader", text);
}

} // namespace

void PresetReader::reportReadError(const QString& path, const QString& error)
{
    std::fprintf(stderr, "Error: Cannot read file %s: %s\n", qPrintable(path), qPrintable(error));
}

PresetReader::PresetReader(const QString& pluginName, QxPresets* panel)
    : list_(panel ? panel->presetList_p() : nullptr), panel_(panel), pluginName_(pluginName)
{
}

PresetReader::PresetReader(const QString& pluginName, QListWidget* list)
    : list_(list), panel_(nullptr), pluginName_(pluginName)
{
}

PresetReader::~PresetReader()
{
    discardPending();
}

QList<PresetItem*> PresetReader::takeEntries()
{
    // The swap leaves pending_ empty, so neither the destructor nor the next read deletes items
    // the caller now owns.
    QList<PresetItem*> entries;
    entries.swap(pending_);
    return entries;
}

void PresetReader::discardPending()
{
    qDeleteAll(pending_);
    pending_.clear();
}

void PresetReader::refuse(const QString& path, const QString& why)
{
    lastError_ = why;
    discardPending();
    std::fprintf(stderr, "Error: Failed to parse file %s: %s\n", qPrintable(path), qPrintable(why));
    // The message is HTML, so the file name and the reason are escaped. Both go into one arg call,
    // which keeps a "%2" inside a file name from being taken for a placeholder.
    qxprompt::tell(tr("<p>Cannot import preset. \nThe preset file %1 is damaged: %2")
                       .arg(QFileInfo(path).fileName().toHtmlEscaped(), why.toHtmlEscaped()));
}

int PresetReader::readFile(const QString& path)
{
    discardPending();
    lastError_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lastError_ = file.errorString();
        reportReadError(path, file.errorString());
        return 0;
    }
    return readDevice(&file, path);
}

int PresetReader::readDevice(QIODevice* device, const QString& path)
{
    discardPending();
    lastError_.clear();
    if (device->size() > kMaxFileBytes) {
        refuse(path, tr("the file is too large for a preset file"));
        return 0;
    }
    clear();
    setDevice(device);

    int count = 0;
    while (!atEnd()) {
        readNext();
        // Only the start of the name is compared, so a tag with something after the plug-in name
        // is accepted too.
        if (!isStartElement() || !name().startsWith(pluginName_))
            continue;
        const QStringView version = attributes().value(QStringLiteral("Version"));
        const int major = digitAt(version, 0);
        const int minor = digitAt(version, 1);
        // Major 4 is the lowest one accepted. An element without a version reads as 0 and is
        // refused here as well.
        if (major <= 3) {
            setDevice(nullptr);
            lastError_ = tr("the preset format is not compatible");
            // The presets read before the refused element stay.
            deliverPending();
            qxprompt::tell(tr("<p>Cannot import preset. \nThe preset format is not compatible with the plug-in."));
            return 0;
        }
        count += readQuillexPresetElement(path, major, minor);
    }
    // The error flag and text are copied out first, because setDevice resets the parser and would
    // lose them.
    const bool parsed = !hasError();
    const QString parseError = errorString();
    setDevice(nullptr);
    if (!parsed) {
        refuse(path, parseError);
        return 0;
    }
    // A file that failed while being read counts as unread even if the parser found no error.
    // Devices that are not files skip this test.
    if (auto* file = qobject_cast<QFileDevice*>(device); file && file->error() != QFileDevice::NoError) {
        lastError_ = file->errorString();
        discardPending();
        reportReadError(path, file->errorString());
        return 0;
    }
    deliverPending();
    return count;
}

void PresetReader::deliverPending()
{
    // addItem passes ownership to the list widget, so takeEntries empties pending_ before the
    // items are added.
    if (!keepEntries_ && list_) {
        for (PresetItem* item : takeEntries())
            list_->addItem(item);
    }
}

int PresetReader::readQuillexPresetElement(const QString& path, int major, int minor)
{
    int count = 0;
    while (!atEnd()) {
        readNext();
        if (!isStartElement())
            continue;
        // Tested before an item is made, so exactly kMaxPresetsPerFile presets pass. One more
        // raises a parser error, and readDevice then discards them all.
        if (pending_.size() >= kMaxPresetsPerFile) {
            raiseError(tr("more than %1 presets in one file").arg(kMaxPresetsPerFile));
            break;
        }
        // Made without a list, so nothing shows up before the file has been read, and put into
        // pending_ at once so that a later error frees it.
        auto* item = new PresetItem(nullptr, PresetItem::kType);
        pending_.append(item);
        if (major > 3) {
            item->readAttributesNew(attributes());
            item->setText(item->name());
            // Comes after the attributes are read, because it advances the stream and attributes()
            // belongs to the current token.
            readQuillexPresetParamElement(item);
        } else {
            const QString presetName = name().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
            item->setText(presetName);
            item->setName(presetName);
            if (major >= 1)
                item->readAttributes(attributes());
            else
                item->readAttributesOld(attributes());
        }
        item->setVersion(major, minor);
        item->setFileName(path);
        ++count;
    }
    return count;
}

void PresetReader::readQuillexPresetParamElement(PresetItem* item)
{
    while (!atEnd()) {
        readNext();
        // Stops at the first end tag. With a Parameters child that is the child's own, and the
        // caller skips the preset's end tag; without one it is the preset's, and the item keeps
        // its default record.
        if (isEndElement())
            break;
        if (isStartElement() && name() == QLatin1String("Parameters"))
            item->readParameters(attributes());
    }
}
