// Reads a preset file and adds one list entry per preset element. A file is
// taken whole or not at all: a damaged, oversized or out-of-range file adds
// nothing and is reported.
#pragma once

#include <QList>
#include <QString>
#include <QXmlStreamReader>

class PresetItem;
class QIODevice;
class QListWidget;
class QxPresets;

class PresetReader : public QXmlStreamReader {
public:
    // Preset files are small; anything larger is not one.
    static constexpr qint64 kMaxFileBytes = 1 << 20;
    static constexpr int kMaxPresetsPerFile = 1000;
    // The line on standard error for a preset file that could not be read.
    static void reportReadError(const QString& path, const QString& error);

    PresetReader(const QString& pluginName, QxPresets* panel);
    PresetReader(const QString& pluginName, QListWidget* list);
    ~PresetReader();

    // Returns the number of presets added to the list (0 when the file cannot
    // be opened or is refused).
    int readFile(const QString& path);
    // Reads a preset file from a device; path names it in messages and
    // becomes the entries' file name.
    int readDevice(QIODevice* device, const QString& path);
    int readQuillexPresetElement(const QString& path, int major, int minor);
    void readQuillexPresetParamElement(PresetItem* item);

    // Why the last file was refused (empty when it was read).
    QString lastError() const { return lastError_; }
    // Entries read from the last file, not yet in any list.
    QList<PresetItem*> takeEntries();
    // Read into pending entries only; the caller takes them (import).
    void setKeepEntries(bool keep) { keepEntries_ = keep; }

private:
    void refuse(const QString& path, const QString& why);
    void discardPending();
    // Hands the pending entries to the list, unless the caller takes them.
    void deliverPending();

    QListWidget* list_;
    QxPresets* panel_;
    QString pluginName_;
    QList<PresetItem*> pending_;
    QString lastError_;
    bool keepEntries_ = false;
};
