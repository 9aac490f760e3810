// Writes one preset into a preset file (".qpp", XML).
#pragma once

#include <QString>
#include <QXmlStreamWriter>

class PresetItem;
class QxPresets;

class PresetWriter {
public:
    // The version the plug-in element carries.
    static QString formatVersion();
    // The line on standard error for a preset file that could not be written.
    static void reportWriteError(const QString& path, const QString& error);

    explicit PresetWriter(QxPresets* panel);

    // Replaces the file as a whole: on any failure an existing file stays as
    // it was. Reports failures on standard error.
    bool writeXmlFile(const QString& path, PresetItem* item);
    void writeQuillexPluginElement(PresetItem* item);

private:
    QxPresets* panel_;
    QXmlStreamWriter xml_;
};
