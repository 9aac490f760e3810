// A preset: a named parameter record with descriptive attributes, which is at
// the same time the entry of the preset list. Reads and writes its own
// attributes in the preset file format (current and older attribute sets).
#pragma once

#include "support/piParam.h"

#include <QListWidgetItem>
#include <QString>
#include <QXmlStreamAttributes>

class QPixmap;
class QXmlStreamWriter;
class QxSavePresetDialog;

class PresetItem : public QListWidgetItem {
public:
    // The item type that the reader and the save path use.
    static constexpr int kType = 32;
    // The format version of presets this program creates.
    static constexpr int kVersionMajor = 5;
    static constexpr int kVersionMinor = 0;

    explicit PresetItem(QListWidget* list = nullptr, int type = kType);

    piParam params() const { return params_; }
    void setParams(const piParam* p) { params_ = *p; }
    QPixmap* getThumbPixmap() const { return thumbnail_; }
    void setThumbnail(QPixmap* pixmap) { thumbnail_ = pixmap; }
    int versionMajor() const { return versionMajor_; }
    int versionMinor() const { return versionMinor_; }
    void setVersion(int major, int minor)
    {
        versionMajor_ = major;
        versionMinor_ = minor;
    }
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QString author() const { return author_; }
    void setAuthor(const QString& author) { author_ = author; }
    void setAuthorId(const QString& id) { authorId_ = id; }
    void setWebUrl(const QString& url) { webUrl_ = url; }
    QString description() const { return description_; }
    void setDesc(const QString& text) { description_ = text; }
    bool isModifiable() const { return modifiable_; }
    void setModifiable(bool on) { modifiable_ = on; }
    void setCreateDate(const QString& date) { createDate_ = date; }
    void setGoodFor(const QString& text) { goodFor_ = text; }
    void setMyRating(int rating) { myRating_ = rating; }
    void setRating(int rating) { sharedRating_ = rating; }
    void setCategory(const QString& category) { category_ = category; }
    QString camera() const { return camera_; }
    void setCamera(const QString& camera) { camera_ = camera; }
    QString iso() const { return iso_; }
    void setISO(const QString& iso) { iso_ = iso; }
    QString imageType() const { return imageType_; }
    void setImageType(const QString& type) { imageType_ = type; }
    int presetMode() const { return presetMode_; }
    void setPresetMode(int mode) { presetMode_ = mode; }
    QString fileName() const { return fileName_; }
    void setFileName(const QString& path) { fileName_ = path; }

    void setDataFromDlg(const QxSavePresetDialog* dialog);

    void writeAttributesNew(QXmlStreamWriter* writer) const;
    void writeParameters(QXmlStreamWriter* writer) const;
    void readAttributesNew(const QXmlStreamAttributes& attributes);
    // Reads the parameter attributes into the record; one that is missing,
    // does not parse or is not finite reads as 0.
    void readParameters(const QXmlStreamAttributes& attributes);

    // The older set: parameters on the preset element with three-letter names.
    void writeAttributes(QXmlStreamWriter* writer) const;
    void readAttributes(const QXmlStreamAttributes& attributes);
    void readAttributesOld(const QXmlStreamAttributes&) {}

    // The element name a preset is written under: the name with spaces as
    // "_", made a valid XML name whatever the name holds.
    static QString elementName(const QString& name);

private:
    piParam params_;
    QPixmap* thumbnail_ = nullptr;
    int versionMajor_ = kVersionMajor;
    int versionMinor_ = kVersionMinor;
    QString name_;
    QString author_;
    QString authorId_;
    QString webUrl_;
    QString description_;
    int seqNum_ = 0;
    bool modifiable_ = false;
    QString thumbUrl_;
    QString createDate_;
    QString goodFor_;
    QString alsoGoodFor_;
    int myRating_ = 0;
    int sharedRating_ = 0;
    QString category_;
    QString camera_;
    QString iso_;
    QString imageType_;
    int presetMode_ = 0;
    QString fileName_;
};
