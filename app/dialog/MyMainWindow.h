#pragma once

#include "dialog/QxImage.h"
#include "presets/QxPresetLink.h"
#include "support/QxDialogLink.h"
#include "support/piParam.h"

#include <qxihushmark50.h>

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QRect>
#include <QString>
#include <QVector>

#include <memory>

class ImageView;
class MyImageData;
class NavView;
class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QxHeaderButton;
class QxSlider;
class QxPresets;
class QxUpdateManager;

// The filter's one window: the preset panel on the left, the preview canvas in
// the middle, navigator, preview modes, snapshots and the parameter sliders on
// the right, OK and Cancel below. It keeps the current parameters twice, as a
// code-to-value map for the sliders and as the record the image data renders
// with, and drives the image data through signals.
class MyMainWindow : public QDialog, public QxDialogLink, public QxPresetLink
{
    Q_OBJECT

public:
    // displayData: the 32-bit display image of the whole picture; outData: the
    // host rows (pixelType 1: 8 bits, 3: 16 bits per channel), processed in
    // place on OK; startParams is read, not kept.
    MyMainWindow(int width, int height, unsigned char* displayData, int displayRowBytes,
                 unsigned char* outData, int outRowBytes, int pixelType, piParam* startParams);
    ~MyMainWindow() override;

    static constexpr int kMaxSnapshots = 99;

    // The slider codes in the order the dialog walks them.
    static const QStringList& sliderCodes();
    // A host's record as the dialog starts and runs with it: every slider's
    // value brought into the slider's range, one that is not a finite number
    // set to the slider's default; a mode other than 1 (relative) is
    // absolute, and debanding bits beyond 0 to 3, which no box shows, are off.
    // The noise slots of a relative record are ratios to the noise estimate
    // and are left to the conversion that makes them absolute.
    static piParam withinSliderRanges(const piParam& p);
    struct SliderRange {
        double min, max, def;
    };
    // The range and default of the slider that shows `code`; false for a code
    // no slider shows (the mode and the debanding bits).
    static bool sliderRange(const QString& code, SliderRange* range);
    // A record as the engine can run it, whatever a preset, a snapshot or an
    // edit made of it: a value that is no number takes its slider's default;
    // one that is infinite or too large for the engine's argument, and the
    // values that feed a level the engine would refuse (not finite or beyond
    // its limit), are brought into their sliders' ranges. Every other value,
    // in range or not, is kept. The noise slots of a relative record are
    // ratios and are left alone.
    static piParam withinEngineLimits(const piParam& p);

    // Run and result: the noise estimate and first preview before the window
    // shows (always true), the final render on OK, and whether the dialog may
    // close now (not while an update downloads, unless the user agrees).
    bool doPreProcessing(bool interactive);
    bool isOKToExit();

    int erroCode() const { return resultCode; }
    piParam* getParamsPtr() override { return &curParams; }
    piParam getParams() const { return curParams; }
    QXHM4NoiseProfile* getNoiseProfile() override { return &noiseProfile; }
    void setHandleSpaceKey(bool on) override { handleSpaceKey = on; }
    // Every press and release of the space bar, wherever the focus is: while
    // the dialog takes it, the original shows as long as the bar is down.
    // True when the dialog took the key.
    bool spaceKey(bool pressed);
    bool handlesSpaceKey() const { return handleSpaceKey; }

    int previewMode() override;
    int autoBrightness() override;
    bool needsPostProcess() override;

    void setProgressMsgText(QString msg) override;
    void doProgressProc(long current, long total) override;
    int doProgressDlgProc(long current, long total, bool finalStage) override;
    QWidget* dialogWidget() override { return this; }

    // Parameter editing.
    void setParams(piParam* p) override;
    void initWithParameters(piParam* p);
    void initWithDefaultParams();
    void updateSliders();
    void loadParams();
    void randParams(piParam* p);
    // A preset's record: versions 4.0 and 4.1 carry no black level and no
    // debanding, a relative record is made absolute against this image's
    // noise estimate; then it is applied like any edit.
    void applyPresetParams(const piParam& preset, int versionMajor, int versionMinor);

    void setMouseMode(QxImage::MMODE mode);
    void zoomChanged();
    void updateButtonsEnable();

    MyImageData* getImageData() const { return imageData.get(); }
    QxImage* canvas() const;
    NavView* navigator() const { return navView; }
    QxSlider* slider(const QString& code) const { return sliders.value(code); }
    QMenu* menu() const { return mainMenu; }
    int viewModeNow() const { return viewMode; }
    const QMap<QString, double>& params() const { return paramMap; }
    const QVector<piParam>& snapshotList() const { return snapshots; }
    QxUpdateManager* updater() const { return updateManager.get(); }
    bool leftPanelIsHidden() const { return leftPanelHidden; }
    bool rightPanelIsHidden() const { return rightPanelHidden; }

signals:
    void modeChange(QRect& rect, int mode);
    void requestUpdate(QRect& rect);
    void requestUndoRedo(int cmd);
    void paramsChanged(piParam* param);
    void previewModeChanged(QRect& rect, int mode, int brightness);
    // OK or Cancel closed the dialog: the run is over.
    void runEnded();

public slots:
    void setEnableUndoReDo(int histStatus);
    void applyPreset(QListWidgetItem* item) override;
    void doViewChanged();
    void okClicked();
    void cancelClicked() override;

private slots:
    void doPreferences();
    void checkForUpdate();
    void getUserGuide();
    void goToSupportUrl();
    void goToProductUrl();
    void goToGalleryUrl();
    void goToForumUrl();
    void goToTutorialUrl();
    void doAbout();
    void selectToolButtonClicked();
    void handToolButtonClicked();
    void undoToolButtonClicked();
    void redoToolButtonClicked();
    void captureSnapshot();
    void gotoPrevSnap();
    void gotoNextSnap();
    void previewButtonClicked(int id);
    void displayOriginal();
    void computeClicked();
    void zoomIn();
    void zoomOut();
    void zoom100();
    void zoomFit();
    void handleResizeTimerEvent();
    void doSliderChange(QxSlider* slider);
    void doResetAll();
    void doRandParams();
    void doBrightnessChange(int idx);
    void doModeChange(int id);
    void doDMDChange(int id);
    void moveLeftSplitter();
    void moveRightSplitter();
    void doDisplayOriginal(bool mousePressed);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUI(QImage* viewImage, QImage* image);
    void createViews(QImage* viewImage, QImage* image);
    void createDialogButtons();
    QHBoxLayout* createLogo();
    void createBottomBar();
    void createViewButtons();
    void buildCentrePanel(QHBoxLayout* logoLayout);
    void buildLeftPanel();
    void createSliderArea();
    QHBoxLayout* createResetAllButton();
    void buildRightPanel(QHBoxLayout* resetRow);
    void buildSplitter();
    void createSliderGroups();
    void createPreviewModeButtonGroup();
    void createZoomButtons();
    void createSnapToolButtons();
    QToolButton* createUndoButton();
    QToolButton* createRedoButton();
    QToolButton* createHandToolButton();
    QToolButton* createSelectToolButton();
    void createActions();
    void createMenu();
    void setupConnections();
    void readSettings();
    void writeSettings();
    void applySteps();
    void applySnapshot(int index);
    void setSnapText();
    void togglePanel(int index, bool& hidden, QToolButton* toggle, Qt::ArrowType shownArrow);
    void changePreviewMode(int mode, int brightness);
    QToolButton* makeSnapButton(const QString& text, const QString& icon, const QString& tip,
                                const QString& shortcut);
    QToolButton* makeToolButton(const QString& icon, const QString& tip, const QString& shortcut,
                                const QString& whatsThis);

    // State, in the order the dialog's lifecycle uses it.
    int resultCode = -1;
    bool progressFlag = false;
    bool handleSpaceKey = true;
    bool preProcessed = false;
    bool spaceDown = false;
    bool originalByMouse = false;
    bool previewActive = true;
    int histStatus = 0;
    int mouseMode = QxImage::MMODE_PAN;
    int viewMode = 1;
    bool closeAllowed = false;
    std::unique_ptr<MyImageData> imageData;
    unsigned char* outData;
    int outRowBytes;
    int pixelType;
    piParam curParams;
    QMap<QString, double> paramMap;
    QVector<piParam> snapshots;
    int snapIndex = 0;
    QTimer* resizeTimer = nullptr;
    int curPreviewMode = 0;
    int curBrightness = 0;
    QXHM4NoiseProfile noiseProfile{};
    std::unique_ptr<QxUpdateManager> updateManager;
    QProgressDialog* progressDialog = nullptr;
    QString progressMsg;
    bool rightPanelHidden = false;
    bool leftPanelHidden = false;
    bool sliderTracking = false;
    bool interactiveRun = true; // false: the window is never shown

    // Widgets, owned through Qt parenthood.
    ImageView* imageView = nullptr;
    NavView* navView = nullptr;
    QxPresets* presetPanel = nullptr;
    QListWidget* presetList = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QToolButton* menuButton = nullptr;
    QLabel* logoLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    QFrame* bottomBar = nullptr;
    QToolButton* originalButton = nullptr;
    QToolButton* previewButton = nullptr;
    QButtonGroup* viewGroup = nullptr;
    QFrame* leftPanel = nullptr;
    QFrame* centrePanel = nullptr;
    QFrame* rightPanel = nullptr;
    QScrollArea* sliderArea = nullptr;
    QPushButton* resetAllButton = nullptr;
    QSplitter* splitter = nullptr;
    QToolButton* leftToggle = nullptr;
    QToolButton* rightToggle = nullptr;

    QFrame* sliderGroups[3] = {};
    QxHeaderButton* headers[3] = {};
    QHash<QString, QxSlider*> sliders;
    QCheckBox* horizontalBox = nullptr;
    QCheckBox* verticalBox = nullptr;
    QButtonGroup* dmdGroup = nullptr;

    QGroupBox* previewModeBox = nullptr;
    QButtonGroup* previewModeGroup = nullptr;
    QGroupBox* brightnessBox = nullptr;
    QButtonGroup* brightnessGroup = nullptr;

    QFrame* zoomFrame = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoom100Button = nullptr;
    QLabel* zoomLabel = nullptr;

    QGroupBox* snapBox = nullptr;
    QToolButton* undoButton = nullptr;
    QToolButton* redoButton = nullptr;
    QToolButton* snapButton = nullptr;
    QToolButton* prevButton = nullptr;
    QToolButton* nextButton = nullptr;

    QMenu* mainMenu = nullptr;
    QAction* preferencesAct = nullptr;
    QAction* checkUpdateAct = nullptr;
    QAction* whatsThisAct = nullptr;
    QAction* userGuideAct = nullptr;
    QAction* supportAct = nullptr;
    QAction* productAct = nullptr;
    QAction* forumAct = nullptr;
    QAction* tutorialAct = nullptr;
    QAction* aboutAct = nullptr;
};
