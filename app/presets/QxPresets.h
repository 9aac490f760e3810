// The preset panel at the side of the filter dialog: lists the installed
// presets, shows the details of the preset under the pointer, applies a
// preset when it is clicked, and saves, imports, exports and deletes presets.
// Everything runs on the GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class PresetItem;
class PresetThumb;
class QAction;
class QFrame;
class QImage;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTextEdit;
class QxImageData;
class QxPresetLink;
class QxSavePresetDialog;

class QxPresets : public QWidget {
    Q_OBJECT
public:
    // The image argument is not used.
    QxPresets(QImage* image, QWidget* parent);
    ~QxPresets() override;

    void setMainWindow(QxPresetLink* window) { link_ = window; }
    void setImageData(QxImageData* data) { imageData_ = data; }
    QListWidget* presetList_p() const { return list_; }

    // Reads every "*.qpp" file of the folder, which becomes the folder that
    // saved and imported presets go into. Returns the number of presets read.
    int loadPresets(QString folder, QString pluginName);
    // Reads the factory presets of a read-only folder.
    int loadFactoryPresets(const QString& folder, const QString& pluginName);
    // The factory presets, then the user's own presets.
    int loadInstalledPresets(const QString& pluginName);
    QString presetFolder() const { return folder_; }

    // An optional frame that shows the thumbnail of the preset under the pointer.
    void setThumbFrame(PresetThumb* frame) { thumbFrame_ = frame; }

    void createActions();
    void createMenu();

    // Runs the save dialog; replaceable so that tests can fill it in.
    using SaveDialogRunner = std::function<int(QxSavePresetDialog&)>;
    void setSaveDialogRunner(SaveDialogRunner runner) { runSaveDialog_ = std::move(runner); }

    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QLabel* infoValue(int row) const { return infoValues_[row]; }
    QTextEdit* descriptionBox() const { return descBox_; }

signals:
    void preProcDone();

public slots:
    virtual void updatePresets(bool showProgress);
    virtual void setupInfoBox();
    virtual void clearInfoBox();
    virtual void displayPresetInfo(PresetItem* preset);

    void popupPresetMenu();
    void doSavePreset();
    void doDeletePreset();
    void doToggle();
    void doImportPreset();
    void doImportFromInternet();
    void doExportPreset();
    void doPresetClicked(QListWidgetItem* presetItem);
    void doPresetEntered(QListWidgetItem* presetItem);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    void setupConnections();
    int readFolder(const QString& folder, const QString& pluginName);
    PresetItem* currentPreset() const;
    void removeEntriesOf(const QString& path);

    QListWidget* list_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QLabel* infoTitle_ = nullptr;
    QFrame* infoFrame_ = nullptr;
    QLabel* infoCaptions_[5] = {};
    QLabel* infoValues_[5] = {};
    QLabel* descCaption_ = nullptr;
    QTextEdit* descBox_ = nullptr;
    QLabel* presetsLabel_ = nullptr;
    QxPresetLink* link_ = nullptr;
    QxImageData* imageData_ = nullptr;
    QString folder_;
    QStringList fileNames_;
    PresetThumb* thumbFrame_ = nullptr;
    QMenu* menu_ = nullptr;
    QWidget* menuAnchor_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    SaveDialogRunner runSaveDialog_;
};
