/*
 * Writes one preset as an XML document through a temporary file that takes the target's place only
 * on commit. writeXmlFile opens the outer elements, writeQuillexPluginElement nests the versioned
 * plug-in element and the preset inside them, and both use the same stream writer.
 */
#include "presets/PresetWriter.h"

#include "presets/PresetItem.h"

#include <QSaveFile>

#include <cstdio>

void PresetWriter::reportWriteError(const QString& path, const QString& error)
{
    std::fprintf(stderr, "Error: Cannot write file %s: %s\n", qPrintable(path), qPrintable(error));
}

QString PresetWriter::formatVersion()
{
    return QStringLiteral("%1.%2.%3").arg(5).arg(0).arg(1);
}

PresetWriter::PresetWriter(QxPresets* panel) : panel_(panel) {}

bool PresetWriter::writeXmlFile(const QString& path, PresetItem* item)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        reportWriteError(path, file.errorString());
        return false;
    }
    xml_.setDevice(&file);
    xml_.setAutoFormatting(true);
    xml_.setAutoFormattingIndent(4);
    xml_.writeStartDocument();
    xml_.writeStartElement(QStringLiteral("root"));
    xml_.writeStartElement(QStringLiteral("QuillexLabs"));
    writeQuillexPluginElement(item);
    // Also closes the two outer elements, which are still open here.
    xml_.writeEndDocument();
    const bool written = !xml_.hasError();
    // The writer is a member and outlives the local file, so it must let go of it.
    xml_.setDevice(nullptr);
    if (!written) {
        file.cancelWriting();
        reportWriteError(path, file.errorString());
        return false;
    }
    if (!file.commit()) {
        reportWriteError(path, file.errorString());
        return false;
    }
    return true;
}

void PresetWriter::writeQuillexPluginElement(PresetItem* item)
{
    xml_.writeStartElement(QStringLiteral("QuillexHushmark"));
    xml_.writeAttribute(QStringLiteral("Version"), formatVersion());
    xml_.writeStartElement(PresetItem::elementName(item->name()));
    // Attributes go first: the stream writer accepts them only directly after a start element.
    item->writeAttributesNew(&xml_);
    item->writeParameters(&xml_);
    xml_.writeEndElement();
    xml_.writeEndElement();
}
