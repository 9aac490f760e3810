/*
 * Builds the dialog's widgets, connects them to the image data and checks the parameters that come
 * in. The constructor sets up the image data first, then the layout, the menu, the connections,
 * the saved settings and the start parameters, and later steps use what earlier ones made. One
 * table of slider rows drives the sliders, their ranges and both parameter checks. Afterwards
 * control runs through signals: the controls call slots of the dialog, the dialog signals the
 * image data, and the image data signals the canvas. A request to close is refused until
 * closeAllowed is set.
 */
#include "dialog/MyMainWindow.h"

#include "dialog/ImageView.h"
#include "dialog/NavView.h"
#include "dialog/QxHeaderButton.h"
#include "dialog/QxImage.h"
#include "dialog/QxPreferencesDialog.h"
#include "dialog/QxSlider.h"
#include "dialog/dialogFonts.h"
#include "dialog/helpLinks.h"
#include "imagedata/MyImageData.h"
#include "presets/QxPresets.h"
#include "support/QxTrace.h"
#include "support/japaneseLocale.h"
#include "update/QxUpdateManager.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <cmath>
#include <limits>

// The resources live in the program's static library; the linker keeps them
// only when something names them.
static void initDialogResources()
{
    // The macro declares an external function, so it has to be used outside any namespace; that is
    // why this helper stands apart from the anonymous namespace below.
    Q_INIT_RESOURCE(dialog);
}

namespace {

const QString kTraceCtor = QStringLiteral("WQ-MainWindow::MainWindow()");
const QString kTraceSetupUi = QStringLiteral("WQ-MainWindow::setupUI()");

// One slider: the group it belongs to, the parameter slot it edits, its limits and its texts. The
// group is an index from 0 to 2 into sliderGroups, headers and kGroupOpenKeys alike.
struct SliderRow {
    int group;
    // Key of the parameter slot for qxparam::value and setValue, and also the key under which
    // setupConnections looks the slider up.
    const char* code;
    // The texts are only marked for translation in the table; tr runs when the slider is created,
    // since a static table is filled before a translator can be installed.
    const char* label;
    double min, max, def;
    const char* format;
    const char* tooltip;
};

// The rows stand in the order of the groups' layouts.
const SliderRow kSliderRows[] = {
    {0, "MST", QT_TRANSLATE_NOOP("MyMainWindow", "Overall Strength"), 0, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Reduces overall image noise. Affects both luminance and "
                                       "color\nin all image areas.\n")},
    {0, "ASN", QT_TRANSLATE_NOOP("MyMainWindow", "Adjust Shadow"), -1, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow",
                       "Adjusts shadow noise reduction relative to \"Overlall Strength\".")},
    {0, "AHN", QT_TRANSLATE_NOOP("MyMainWindow", "Adjust Highlight"), -1, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow",
                       "Adjusts highlight noise reduction relative to \"Overall Strength\".")},
    {0, "NRB", QT_TRANSLATE_NOOP("MyMainWindow", "Adjust Color - Red"), -1, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow",
                       "Adjusts red color noise reduction relative to \"Overall Strength\"")},
    {0, "NGD", QT_TRANSLATE_NOOP("MyMainWindow", "Adjust Color - Blue"), -1, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow",
                       "Adjusts blue color noise reduction relative to \"Overall Strength\"")},
    {0, "ACC", QT_TRANSLATE_NOOP("MyMainWindow", "Clean Color"), 0, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Clean color noise residue.\nUseful for reducing big "
                                       "clumps of color noise residue.")},
    {0, "NCB", QT_TRANSLATE_NOOP("MyMainWindow", "Correct Black Level"), 0, 4, 1, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Automatically correct black Level to its true value.")},
    {1, "MAG", QT_TRANSLATE_NOOP("MyMainWindow", "Recover Detail"), 0, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Brings original details and texture back.")},
    {1, "MDB", QT_TRANSLATE_NOOP("MyMainWindow", "Reduce Blur"), 0, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Corrects blurry or soft edges after removing noise.")},
    {1, "AAG", QT_TRANSLATE_NOOP("MyMainWindow", "Add Grain"), 0, 1, 0, "%5.2f",
     QT_TRANSLATE_NOOP("MyMainWindow", "Adds fine monochrome grain to the image. May make "
                                       "produce more natural looking result")},
    {2, "DSS", QT_TRANSLATE_NOOP("MyMainWindow", "Banding Width"), 5, 35, 20, "%5.0d",
     QT_TRANSLATE_NOOP("MyMainWindow",
                       "Sets the width (in pixels) of the banding noise to be suppressed")},
};

// The settings that keep which slider groups were open.
const char* const kGroupOpenKeys[3] = {"tab1Sliders", "tab2Sliders", "tab3Sliders"};

// The index is the slider group. The ampersand marks the letter that works with Alt, so the three
// marked letters N, D and G must stay different from each other, in translations too.
const char* const kHeaderTexts[3] = {QT_TRANSLATE_NOOP("MyMainWindow", "&Noise Reduction"),
                                     QT_TRANSLATE_NOOP("MyMainWindow", "&Detail Recovery"),
                                     QT_TRANSLATE_NOOP("MyMainWindow", "Debandin&g")};

} // namespace

// Must hold the same codes as kSliderRows, in whatever order: setupConnections connects the
// sliders by this list, so a slider whose code is left out would appear in the dialog but its
// changes would reach nobody.
const QStringList& MyMainWindow::sliderCodes()
{
    static const QStringList codes = {"MST", "MDB", "MAG", "ASN", "AHN", "NRB",
                                      "NGD", "AAG", "ACC", "NCB", "DSS"};
    return codes;
}

// Searches the table row by row. An unknown code returns false and leaves the range as it was, so
// a caller that ignores the result must be sure of its code.
bool MyMainWindow::sliderRange(const QString& code, SliderRange* range)
{
    for (const SliderRow& row : kSliderRows)
        if (code == QLatin1String(row.code)) {
            *range = {row.min, row.max, row.def};
            return true;
        }
    return false;
}

// Brings parameters to what the controls can show, for values from outside the dialog. It is
// stricter than withinEngineLimits, which leaves a value beyond the slider alone as long as the
// engine can take it.
piParam MyMainWindow::withinSliderRanges(const piParam& p)
{
    piParam r = p;
    r.RMD = p.RMD == 1 ? 1 : 0;
    // Modes 0 to 3 are kept and everything else falls back to 0; a mode of 4 is not cut to 3.
    r.DMD = p.DMD >= 0 && p.DMD <= 3 ? p.DMD : 0;
    // Read from the corrected copy, so an RMD of 2, which has just become 0, counts as absolute
    // here and its noise slots are limited too.
    const bool relative = r.RMD == 1;
    for (const SliderRow& row : kSliderRows) {
        const QString code = QString::fromLatin1(row.code);
        // In relative mode these slots hold ratios to the measured noise, not slider positions. A
        // ratio of 1.5 is a normal value there, and cutting it to the slider's 1 would change the
        // result.
        if (relative && qxparam::isNoiseSlot(code))
            continue;
        const double v = qxparam::value(p, code);
        // Clamping would let a NaN through, because every comparison with it is false, so
        // non-finite values take the default first. MST 1.7 becomes 1, while an infinite DSS
        // becomes 20 and not 35.
        qxparam::setValue(r, code, std::isfinite(v) ? std::clamp(v, row.min, row.max) : row.def);
    }
    return r;
}

// Changes only those values that the engine could not take and keeps the others, even outside
// their slider's range. The first pass checks single slots, the second the levels computed from
// them; the second relies on the first having removed values that do not fit the engine's number
// types.
piParam MyMainWindow::withinEngineLimits(const piParam& p)
{
    piParam r = p;
    // Any RMD other than 0 counts as relative here, as it does in piParamRelative2Abs;
    // withinSliderRanges accepts only 1.
    const bool relative = p.RMD != 0;
    // Works on r by reference, so the levels computed further down already see the corrected
    // slots. The result of sliderRange is not checked, so only codes from kSliderRows may be
    // passed in.
    const auto intoRange = [&r](const char* code) {
        const QString c = QString::fromLatin1(code);
        SliderRange range;
        sliderRange(c, &range);
        const double v = qxparam::value(r, c);
        // NaN has no nearest limit and takes the default, while an infinity goes to the end it
        // points to: a DSS of plus infinity becomes 35, a NaN becomes 20.
        qxparam::setValue(r, c, std::isnan(v) ? range.def : std::clamp(v, range.min, range.max));
    };

    // The engine takes single-precision levels and an integer banding width;
    // a value beyond what they hold reaches it as no number at all.
    for (const SliderRow& row : kSliderRows) {
        const QString code = QString::fromLatin1(row.code);
        if (relative && qxparam::isNoiseSlot(code))
            continue;
        // DSS is limited by the largest int, the other slots by the largest float. A DSS of
        // 3000000000 is above 2147483647 and so goes to 35, while a DSS of 50 stays although the
        // slider ends at 35.
        const double limit = code == QLatin1String("DSS") ? double(std::numeric_limits<int>::max())
                                                          : double(std::numeric_limits<float>::max());
        // Written as a negated comparison on purpose: NaN fails every comparison, so it lands in
        // this branch, which a plain greater-than test would miss.
        if (!(std::fabs(qxparam::value(r, code)) <= limit))
            intoRange(row.code);
    }

    // Each level and the slots it is made of. In range, every slot gives a
    // level the engine takes, so one pass is enough.
    const MyImageData::EngineLevels l = MyImageData::engineLevels(r);
    // Several levels are products, as QxImProc::piParam2NsProfile shows: cb is the luma from MST
    // times a factor from NGD. Two slots that each fit a float can therefore still overflow
    // together, and both are named so that both get corrected.
    const struct {
        float level;
        // Marks the levels that come from the noise slots; these are passed over in relative mode.
        bool noise;
        // A level made of a single slot has a null second entry, which the loop below skips.
        const char* codes[2];
    } levels[] = {
        {l.profile.luma, true, {"MST", nullptr}},
        {l.profile.cb, true, {"MST", "NGD"}},
        {l.profile.cr, true, {"MST", "NRB"}},
        {l.profile.shadow, true, {"MST", "ASN"}},
        {l.profile.highlight, true, {"MST", "AHN"}},
        {l.profile.detail, false, {"MAG", nullptr}},
        {l.deblur, false, {"MDB", nullptr}},
        {l.chromaSmooth, false, {"ACC", nullptr}},
        {l.grain, false, {"AAG", nullptr}},
    };
    for (const auto& level : levels) {
        // In relative mode the noise slots are still ratios, so levels computed from them say
        // nothing about what the engine will finally get.
        if (MyImageData::engineTakes(level.level) || (relative && level.noise))
            continue;
        for (const char* code : level.codes)
            if (code)
                intoRange(code);
    }
    return r;
}

// ---------------------------------------------------------------- construction

MyMainWindow::MyMainWindow(int width, int height, unsigned char* displayData, int displayRowBytes,
                           unsigned char* outData, int outRowBytes, int pixelType,
                           piParam* startParams)
    : QDialog(nullptr, Qt::WindowFlags()), outData(outData), outRowBytes(outRowBytes),
      pixelType(pixelType), curParams(qxparam::defaults())
{
    // Has to come before the first icon or pixmap is loaded; a resource path that is not
    // registered yet gives an empty picture without any error.
    initDialogResources();
    qxTrace(kTraceCtor, "begin");

    imageData = std::make_unique<MyImageData>(this);
    // The image data must be set up before setupUI, because the canvas, the navigator and the
    // preset panel are built on the images it hands out.
    imageData->setup(width, height, displayData, displayRowBytes, outData, outRowBytes, pixelType);

    resizeTimer = new QTimer(this);
    // Each start gives one timeout, which setupConnections leads to handleResizeTimerEvent. The
    // timer must exist before the connections are made.
    resizeTimer->setSingleShot(true);

    setupUI(imageData->getViewImagePtr(), imageData->getImagePtr());
    // The actions come before the menu that lists them, and both come after setupUI, which creates
    // the button that the menu hangs on.
    createActions();
    createMenu();

    qxTrace(kTraceCtor, "Setup Connections begin");
    // Connects widgets, the timer and the image data, so all of them must exist by now. It also
    // comes before the start parameters are set, so signals sent from then on find their
    // receivers.
    setupConnections();
    qxTrace(kTraceCtor, "Setup Connections end");

    // Customised hints leave the title bar without a close button, in line with closeEvent, which
    // turns away a close that was not allowed beforehand. Changing the flags hides a visible
    // window, which does not matter before the first show.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle(tr("Quillex Hushmark 5"));

    // Comes after the widgets and their connections, because it restores the saved state by
    // clicking headers and calling the panel slots.
    readSettings();

    // A new dialog has no history yet. From here on the image data reports through
    // historyStatusChange, which leads to setEnableUndoReDo.
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    setMouseMode(QxImage::MMODE_PAN);
    // The same number as the button id of Preview in viewGroup, which createViewButtons has
    // checked.
    viewMode = 1;
    canvas()->setMyCursor(QxImage::MMODE_PAN, -1);

    // What the host sent may lie outside what the sliders can show, or be no
    // number at all: the dialog starts, and a run without it runs, with what
    // the sliders show.
    piParam start = withinSliderRanges(startParams ? *startParams : qxparam::defaults());
    initWithParameters(&start);

    canvas()->setZoom(0);
    zoomChanged();

    // The factory presets and then the user's own.
    presetPanel->setMainWindow(this);
    // The panel was created in createViews without the window and the image data; it gets both
    // before the presets are loaded.
    presetPanel->setImageData(imageData.get());
    presetPanel->loadInstalledPresets(QStringLiteral("QuillexHushmark"));

    updateManager = std::make_unique<QxUpdateManager>(this);

    qxTrace(QStringLiteral("WQ-MainWindow::mainWindow()  - end"), static_cast<const void*>(this));
}

// The widgets are not deleted here. They are children of the dialog, and the base class destructor
// deletes them after this body has run and the members are gone.
MyMainWindow::~MyMainWindow()
{
    // The children outlive this part of the object: a slider field that
    // loses the focus while they go must not call back into it.
    for (QxSlider* s : std::as_const(sliders))
        disconnect(s, nullptr, this, nullptr);
    // The image data and the update manager point back at this dialog; they
    // go first.
    updateManager.reset();
    imageData.reset();
}

// Usable only after createViews has made imageView, which it does not check.
QxImage* MyMainWindow::canvas() const
{
    return imageView->getImageViewPtr();
}

// Keeps the dialog's copy and the canvas in step; setting only one of them would leave the tool
// shown and the tool in effect apart.
void MyMainWindow::setMouseMode(QxImage::MMODE mode)
{
    mouseMode = mode;
    canvas()->setMouseMode(mode);
}

// ---------------------------------------------------------------- layout

void MyMainWindow::setupUI(QImage* viewImage, QImage* image)
{
    qxTrace(kTraceSetupUi, "begin");
    // The builders run in this order because it is the order of the focus
    // chain: each creates its widgets in the order a user tabs through them.
    createViews(viewImage, image);
    // Apart from the focus order, later builders put the widgets of earlier ones into their
    // layouts. The bottom bar needs these buttons, the right panel needs the zoom frame, the boxes
    // and the slider area, and the splitter needs all three panels, so a builder cannot move ahead
    // of its parts.
    createDialogButtons();
    // The layout has no parent until buildCentrePanel adds it to its top row; the reset row
    // further down is handed to buildRightPanel in the same way.
    QHBoxLayout* logoLayout = createLogo();
    createBottomBar();
    createSnapToolButtons();
    createZoomButtons();
    createViewButtons();
    buildCentrePanel(logoLayout);
    buildLeftPanel();
    createPreviewModeButtonGroup();
    createSliderGroups();
    createSliderArea();
    QHBoxLayout* resetRow = createResetAllButton();
    buildRightPanel(resetRow);
    buildSplitter();
    qxTrace(kTraceSetupUi, "end");
}

// The preview canvas, the navigator and the preset list.
void MyMainWindow::createViews(QImage* viewImage, QImage* image)
{
    // The canvas and the preset panel work on the view image, the navigator on the other image, so
    // the two arguments must not be swapped.
    imageView = new ImageView(viewImage, this);
    imageView->setWhatsThis(
        tr("The Preview area displays the original and processed preview of the image. The view "
           "tabs offer multiple ways to view your image in the Preview area."));

    navView = new NavView(image, this);
    // Lets eventFilter hold back the tooltip. A widget that has a tooltip but not this filter
    // shows it whatever the preference says.
    navView->installEventFilter(this);
    navView->setToolTip(tr("Preview Navigator"));
    navView->setWhatsThis(
        tr("The Preview Navigator displays the region of the preview currently being focused on, "
           "and it is used to pan the preview image by moving the red navigation rectangle."));

    presetPanel = new QxPresets(viewImage, this);
    // The list belongs to the panel; the dialog keeps a pointer to it only to name and describe
    // it.
    presetList = presetPanel->presetList_p();
    presetList->setObjectName(QStringLiteral("presetList"));
    presetList->setWhatsThis(tr("The Presets displays a list of pre-defined parameter settings "
                                "that can be easily recalled and applied."));
    presetList->setBackgroundRole(QPalette::Window);
}

// OK, Cancel and the menu button of the bottom bar.
void MyMainWindow::createDialogButtons()
{
    okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->installEventFilter(this);
    okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    okButton->setFixedSize(92, 27);
    okButton->setIcon(QIcon(QStringLiteral(":/resources/ok.png")));
    okButton->setToolTip(tr("(Ctrl-Enter) Close Quillex plug-in and apply the result."));
    okButton->setShortcut(QKeySequence(tr("Ctrl+Return")));
    // A push button in a dialog is an auto default button unless told otherwise, and Enter in a
    // field could then press it. Here OK needs a click or Ctrl+Return.
    okButton->setAutoDefault(false);

    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->installEventFilter(this);
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setFixedSize(92, 27);
    cancelButton->setToolTip(tr("(Esc) Cancel Quillex plug-in and do not save changes."));
    // As the button's shortcut, Esc runs cancelClicked. Without it the key would reach QDialog,
    // whose own handling rejects the dialog without going through that slot.
    cancelButton->setShortcut(QKeySequence(tr("Esc")));
    cancelButton->setIcon(QIcon(QStringLiteral(":/resources/cancel.png")));
    cancelButton->setAutoDefault(false);

    menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    menuButton->setText(tr("Menu..."));
    menuButton->installEventFilter(this);
    menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menuButton->setFixedSize(92, 25);
    menuButton->setToolTip(tr("More options"));
    menuButton->setShortcut(QKeySequence(tr("O")));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton->setIcon(QIcon(QStringLiteral(":/resources/menu.png")));
    // The menu opens as soon as the button is pressed, so the button needs no click slot. The menu
    // itself is attached later, in createMenu.
    menuButton->setPopupMode(QToolButton::InstantPopup);
}

// Returns a layout without a parent. The caller has to add it to another layout, which then owns
// it.
QHBoxLayout* MyMainWindow::createLogo()
{
    logoLabel = new QLabel(this);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    logoLabel->setMaximumSize(60, 24);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/resources/qxlogo.png")));
    auto* logoLayout = new QHBoxLayout;
    logoLayout->setContentsMargins(0, 0, 1, 2);
    logoLayout->addWidget(logoLabel, 0, Qt::AlignRight);
    return logoLayout;
}

// The bottom bar: the menu button, the progress of a run, Cancel and OK.
void MyMainWindow::createBottomBar()
{
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMinimumWidth(200);
    // The bar and its label stay hidden until they are needed. Hidden widgets take no room in a
    // layout, so the two stretches then simply push the menu button and the closing buttons apart.
    progressBar->hide();
    progressLabel = new QLabel(this);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->hide();

    bottomBar = new QFrame(this);
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setFrameShape(QFrame::StyledPanel);
    bottomBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bottomLayout = new QHBoxLayout(bottomBar);
    bottomLayout->setContentsMargins(12, 3, 12, 3);
    // Adding a widget to this layout also makes it a child of the bar, although the dialog was its
    // first parent.
    bottomLayout->addWidget(menuButton);
    bottomLayout->addStretch();
    bottomLayout->addWidget(progressBar);
    bottomLayout->addWidget(progressLabel);
    bottomLayout->addStretch();
    bottomLayout->addWidget(cancelButton);
    bottomLayout->addWidget(okButton);
}

// The Original and Preview view buttons, one of them checked at a time.
void MyMainWindow::createViewButtons()
{
    // The buttons have a fixed width, which must fit the caption. Japanese gets 110 and 92 pixels
    // where other languages get 72.
    const bool ja = isJapaneseLocale();
    auto viewButton = [this](const QString& name, const QString& text, const QString& tip,
                             const QString& whatsThis, const QString& shortcut,
                             const QString& icon, QSize size) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->installEventFilter(this);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setToolTip(tip);
        b->setWhatsThis(whatsThis);
        // Must follow setText, which replaces the shortcut with the one marked in the text, or
        // clears it when the text marks none.
        b->setShortcut(QKeySequence(shortcut));
        b->setIcon(QIcon(icon));
        b->setFixedSize(size);
        return b;
    };
    originalButton = viewButton(QStringLiteral("originalButton"), tr("Original"),
                                tr("(1) Original image view."), tr("Displays the original image"),
                                tr("Ctrl+1"), QStringLiteral(":resources/Original.png"),
                                QSize(ja ? 110 : 72, 24));
    previewButton = viewButton(QStringLiteral("previewButton"), tr("Preview"),
                               tr("(2) Preview of the processed result."),
                               tr("Displays the preview of the processed images"), tr("Ctrl+2"),
                               QStringLiteral(":resources/Preview.png"), QSize(ja ? 92 : 72, 24));
    previewButton->setChecked(true);
    viewGroup = new QButtonGroup(this);
    // The group keeps one view checked. Its ids, 0 for Original and 1 for Preview, are what
    // previewButtonClicked receives, so they must agree with the values of viewMode.
    viewGroup->setExclusive(true);
    viewGroup->addButton(originalButton, 0);
    viewGroup->addButton(previewButton, 1);
}

// The view buttons and the logo above the canvas.
void MyMainWindow::buildCentrePanel(QHBoxLayout* logoLayout)
{
    auto* viewRow = new QHBoxLayout;
    viewRow->setSpacing(0);
    viewRow->addWidget(originalButton, 0, Qt::AlignLeft);
    viewRow->addWidget(previewButton, 0, Qt::AlignLeft);
    auto* topRow = new QHBoxLayout;
    topRow->addLayout(viewRow);
    // The stretch takes up the spare width and keeps the view buttons at the left edge and the
    // logo at the right.
    topRow->addStretch();
    topRow->addLayout(logoLayout);
    auto* canvasFrame = new QFrame(this);
    canvasFrame->setFrameShape(QFrame::StyledPanel);
    auto* canvasLayout = new QVBoxLayout(canvasFrame);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    // The canvas view moves from the dialog into this frame, which draws the border around it.
    canvasLayout->addWidget(imageView);
    centrePanel = new QFrame(this);
    centrePanel->setObjectName(QStringLiteral("centrePanel"));
    auto* centreLayout = new QVBoxLayout(centrePanel);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    centreLayout->addLayout(topRow);
    centreLayout->addWidget(canvasFrame);
}

void MyMainWindow::buildLeftPanel()
{
    leftPanel = new QFrame(this);
    leftPanel->setObjectName(QStringLiteral("leftPanel"));
    leftPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    leftPanel->setFrameShape(QFrame::StyledPanel);
    // Caps the width when the user drags the splitter; the room gained by a larger window goes to
    // the centre panel through the stretch factors.
    leftPanel->setMaximumWidth(264);
    auto* leftLayout = new QVBoxLayout(leftPanel);
    leftLayout->setContentsMargins(9, 7, 9, 0);
    // The preset list needs no entry of its own here, since the panel brings it along.
    leftLayout->addWidget(presetPanel);
}

// The three slider groups under their headers, in a scroll area.
void MyMainWindow::createSliderArea()
{
    sliderArea = new QScrollArea(this);
    sliderArea->setObjectName(QStringLiteral("sliderArea"));
    sliderArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the width left for the groups does not change when one opens. The
    // area is 240 pixels wide and a group 205, which leaves 35 for the bar and the margins.
    sliderArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sliderArea->setFixedWidth(240);
    sliderArea->setWhatsThis(tr("Displays the parameter controls that users can use to adjust "
                                "the various effects."));
    auto* sliderPanel = new QWidget;
    sliderPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* sliderLayout = new QVBoxLayout(sliderPanel);
    // The scroll area does not resize its content by default, so the layout has to do it. This
    // constraint makes the panel grow and shrink as groups are shown and hidden; without it an
    // opened group could be squeezed or cut off.
    sliderLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // Each group follows its own header, so both arrays must have been filled by
    // createSliderGroups before this runs.
    for (int g = 0; g < 3; ++g) {
        sliderLayout->addWidget(headers[g]);
        sliderLayout->addWidget(sliderGroups[g]);
    }
    sliderLayout->addStretch();
    // The panel was created without a parent and now belongs to the scroll area. Its layout has to
    // be set before this call, or the panel would not become visible.
    sliderArea->setWidget(sliderPanel);
}

QHBoxLayout* MyMainWindow::createResetAllButton()
{
    resetAllButton = new QPushButton(tr("Reset All"), this);
    resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
    resetAllButton->setFont(panelFont(10));
    resetAllButton->installEventFilter(this);
    resetAllButton->setFixedHeight(25);
    resetAllButton->setToolTip(tr("(Ctrl-Alt-R) Reset all parameters to their default values."));
    resetAllButton->setShortcut(QKeySequence(tr("Ctrl+Alt+R")));
    resetAllButton->setIcon(QIcon(QStringLiteral(":/resources/resetall.png")));
    // As with OK and Cancel, Enter in a field must not press this button, which would discard
    // every setting.
    resetAllButton->setAutoDefault(false);
    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(0, 3, 0, 3);
    resetRow->addWidget(resetAllButton);
    return resetRow;
}

// The navigator with the zoom buttons, the preview modes, the brightness,
// the snapshots, the sliders and Reset All.
void MyMainWindow::buildRightPanel(QHBoxLayout* resetRow)
{
    rightPanel = new QFrame(this);
    rightPanel->setObjectName(QStringLiteral("rightPanel"));
    rightPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    rightPanel->setFrameShape(QFrame::StyledPanel);
    // The boxes inside are 240 pixels wide and the side margins take 9 each, 258 in all, so the
    // limit leaves only a few pixels for the frame. A wider box needs a higher limit.
    rightPanel->setMaximumWidth(262);
    auto* rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(9, 7, 9, 0);
    auto* navLayout = new QVBoxLayout;
    navLayout->setSpacing(0);
    // The zoom frame sits directly under the navigator, which is why the two share an inner layout
    // with no spacing.
    navLayout->addWidget(navView);
    navLayout->addWidget(zoomFrame);
    rightLayout->addLayout(navLayout);
    rightLayout->addSpacing(5);
    rightLayout->addWidget(previewModeBox);
    rightLayout->addSpacing(5);
    rightLayout->addWidget(brightnessBox);
    rightLayout->addSpacing(5);
    rightLayout->addWidget(snapBox);
    rightLayout->addSpacing(7);
    rightLayout->addWidget(sliderArea);
    rightLayout->setSpacing(1);
    rightLayout->addLayout(resetRow);
}

// The three panels in a splitter between their hide toggles, over the bottom
// bar.
void MyMainWindow::buildSplitter()
{
    splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("splitter"));
    // The order of these calls gives the panels their index, 0 to 2 from left to right, which the
    // stretch factors below refer to.
    splitter->addWidget(leftPanel);
    splitter->addWidget(centrePanel);
    splitter->addWidget(rightPanel);
    splitter->setStretchFactor(0, 0);
    // Only the centre panel takes part in growth, so a larger window means a larger preview.
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);

    // The toggles stand outside the splitter; a hidden panel therefore does not take along the
    // button that brings it back.
    auto toggle = [this](const QString& name, Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setMaximumWidth(12);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setArrowType(arrow);
        return b;
    };
    leftToggle = toggle(QStringLiteral("leftToggle"), Qt::LeftArrow);
    rightToggle = toggle(QStringLiteral("rightToggle"), Qt::RightArrow);
    auto* splitRow = new QHBoxLayout;
    splitRow->setSpacing(2);
    splitRow->addWidget(leftToggle);
    splitRow->addWidget(splitter);
    splitRow->addWidget(rightToggle);

    // Built with the dialog as its parent, this becomes the dialog's own layout, and a widget can
    // have only one.
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(2);
    main->addLayout(splitRow);
    main->addWidget(bottomBar);
}

// Makes the empty frames first, then fills them from the table and last adds the headers that open
// them. The sliders and the debanding boxes need the frames to exist, and each header is connected
// to its frame.
void MyMainWindow::createSliderGroups()
{
    for (int g = 0; g < 3; ++g) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("sliderGroup%1").arg(g + 1));
        frame->setBackgroundRole(QPalette::Light);
        frame->setAutoFillBackground(true);
        frame->setFixedWidth(205);
        frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(7, 14, 7, 14);
        layout->setSpacing(2);
        // Starts closed, matching the unchecked header made below. readSettings opens groups by
        // clicking headers, which only works while the two agree.
        frame->hide();
        sliderGroups[g] = frame;
    }

    // Debanding: the two direction boxes come first in their group.
    horizontalBox = new QCheckBox(tr("Horizontal"), sliderGroups[2]);
    horizontalBox->setObjectName(QStringLiteral("horizontalBox"));
    horizontalBox->setToolTip(tr("Enable/disable the horizontal banding noise suppression"));
    horizontalBox->setFont(panelFont(11));
    verticalBox = new QCheckBox(tr("Vertical"), sliderGroups[2]);
    verticalBox->setObjectName(QStringLiteral("verticalBox"));
    verticalBox->setToolTip(tr("Enable/disable the vertical banding noise suppression"));
    verticalBox->setFont(panelFont(11));
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(horizontalBox);
    boxes->addWidget(verticalBox);
    // The cast relies on the QVBoxLayout that the loop above gives to every group; addLayout and
    // addSpacing are not available through the plain QLayout pointer.
    auto* debandLayout = static_cast<QVBoxLayout*>(sliderGroups[2]->layout());
    // Added before the sliders are, which puts the boxes above the Banding Width slider.
    debandLayout->addLayout(boxes);
    debandLayout->addSpacing(5);
    dmdGroup = new QButtonGroup(this);
    // Not exclusive, because both directions may be on at once, or neither. The ids 0 for
    // horizontal and 1 for vertical are what doDMDChange receives.
    dmdGroup->setExclusive(false);
    dmdGroup->addButton(horizontalBox, 0);
    dmdGroup->addButton(verticalBox, 1);

    for (const SliderRow& row : kSliderRows) {
        // The group number is used as an index without a check, so a row in the table must name a
        // group from 0 to 2.
        QFrame* frame = sliderGroups[row.group];
        auto* s = new QxSlider(frame, tr(row.label), QString::fromLatin1(row.code), row.min,
                               row.max, row.def, QString::fromLatin1(row.format), sliderTracking);
        s->setObjectName(QStringLiteral("slider_%1").arg(QLatin1String(row.code)));
        s->setToolTip(tr(row.tooltip));
        // Sliders are appended as the table is read, so moving a row within its group moves the
        // slider on screen.
        frame->layout()->addWidget(s);
        // The key is the id that the slider reports, and setupConnections looks it up by the codes
        // of sliderCodes, so the two have to be equal.
        sliders.insert(s->paramId(), s);
    }

    for (int g = 0; g < 3; ++g) {
        auto* h = new QxHeaderButton(this);
        h->setObjectName(QStringLiteral("header%1").arg(g + 1));
        h->setText(tr(kHeaderTexts[g]));
        h->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        h->setArrowType(Qt::RightArrow);
        h->setFont(panelFont(11));
        h->setIconSize(QSize(10, 10));
        h->setFixedWidth(205);
        h->setFixedHeight(28);
        h->setCheckable(true);
        h->setChecked(false);
        h->setToolTip(tr("Click to expand/collapse the parameter view under the header."));
        // The clicked signal carries the new checked state, which setVisible takes as its
        // argument, so a checked header means an open group. Calling setChecked from code sends no
        // clicked signal and would leave the group as it was.
        connect(h, &QxHeaderButton::clicked, sliderGroups[g], &QWidget::setVisible);
        connect(h, &QxHeaderButton::clicked, h, &QxHeaderButton::doClicked);
        headers[g] = h;
    }
}

void MyMainWindow::createPreviewModeButtonGroup()
{
    // Builds a titled row of radio buttons and numbers them from 0 in list order. The group is
    // passed as a reference to a pointer, so the helper fills the member named by the caller.
    auto makeBox = [this](const QString& name, const QString& title, QButtonGroup*& group,
                          const QMargins& margins,
                          std::initializer_list<std::pair<QString, QString>> buttons) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(name);
        box->setFixedWidth(240);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(margins);
        layout->setSpacing(0); // five captions share 240 pixels
        group = new QButtonGroup(this);
        int id = 0;
        for (const auto& [text, tip] : buttons) {
            auto* radio = new QRadioButton(text, box);
            radio->setObjectName(QStringLiteral("%1_%2").arg(name).arg(id));
            radio->setFont(panelFont(9));
            radio->setToolTip(tip);
            layout->addWidget(radio);
            // The id is the number that doModeChange or doBrightnessChange receives, and the
            // brightness id is also saved in the settings. Reordering the captions would therefore
            // change what a saved number means.
            group->addButton(radio, id++);
        }
        // Every box starts with its first choice. Checking a button from code does not send
        // idClicked, so no slot runs here.
        group->button(0)->setChecked(true);
        return box;
    };
    previewModeBox = makeBox(QStringLiteral("previewModeBox"), tr("Preview Mode"),
                             previewModeGroup, QMargins(2, 1, 0, 2),
                             {{tr("RGB"), tr("(A) Preview displays in normal RGB mode.")},
                              {tr("Luma"), tr("(L) Preview displays luminance only.")},
                              {tr("Color"), tr("(C) Preview displays color only.")},
                              {tr("Red"), tr("(R) Preview displays red channel only.")},
                              {tr("Blue"), tr("(B) Preview displays blue channel only.")}});
    brightnessBox = makeBox(QStringLiteral("brightnessBox"), tr("Auto Brightness"),
                            brightnessGroup, QMargins(3, 1, 3, 2),
                            {{tr("Off"), tr("(X) Auto brightness off")},
                             {tr("Normal"), tr("(Y) Normal auto brightness level")},
                             {tr("Strong"), tr("(Z) Strong auto brightness level")}});
    // Covers the title and the gaps; each radio button has a tooltip of its own, which wins over
    // this one.
    brightnessBox->setToolTip(tr("Automatically adjust the brightness of the preview.  \nIt does "
                                 "not affect final result, only affects preview."));
}

void MyMainWindow::createZoomButtons()
{
    auto zoomButton = [this](const QString& name, const QString& icon, const QString& tip,
                             const QString& shortcut) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->installEventFilter(this);
        b->setEnabled(false);
        b->setFixedSize(24, 24);
        b->setIconSize(QSize(22, 22));
        b->setIcon(QIcon(icon));
        b->setToolTip(tip);
        b->setShortcut(QKeySequence(shortcut));
        // Enter in a field must not zoom the preview, so these buttons opt out of being auto
        // default as well.
        b->setAutoDefault(false);
        return b;
    };
    zoomOutButton = zoomButton(QStringLiteral("zoomOutButton"), QStringLiteral(":/resources/zoomout.png"),
                               tr("(-) Zoom out of the image."), tr("Ctrl+-"));
    zoomInButton = zoomButton(QStringLiteral("zoomInButton"), QStringLiteral(":/resources/zoomin.png"),
                              tr("(+) Zoom into the image."), tr("Ctrl+="));
    zoom100Button = zoomButton(QStringLiteral("zoom100Button"), QStringLiteral(":/resources/zoom11.png"),
                               tr("(Ctrl-Alt-0) Zoom to 100%"), tr("Ctrl+Alt+0"));
    zoomLabel = new QLabel(this);
    zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel->setFont(panelFont(9));

    zoomFrame = new QFrame(this);
    // The frame takes the same 240 pixels as the boxes under it, so the navigator column lines up.
    zoomFrame->setObjectName(QStringLiteral("zoomFrame"));
    zoomFrame->setFrameShape(QFrame::NoFrame);
    zoomFrame->setFixedSize(240, 24);
    zoomFrame->setWhatsThis(tr("The Zoom tools allow you to zoom in and out of specific areas of "
                               "your image to allow for more precise selections."));
    auto* layout = new QHBoxLayout(zoomFrame);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(zoomOutButton);
    layout->addWidget(zoomInButton);
    layout->addWidget(zoom100Button);
    layout->addWidget(zoomLabel);
}

QToolButton* MyMainWindow::makeSnapButton(const QString& text, const QString& icon,
                                          const QString& tip, const QString& shortcut)
{
    auto* b = new QToolButton(this);
    b->setText(text);
    b->installEventFilter(this);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(20, 16));
    b->setToolTip(tip);
    // An empty text means that the button gets no shortcut, as for Snap. The shortcut is set after
    // the text, since setText would clear it.
    if (!shortcut.isEmpty())
        b->setShortcut(QKeySequence(shortcut));
    b->setAutoRaise(true);
    return b;
}

// Makes the row of undo, redo and snapshot buttons. The names are set here and not in
// makeSnapButton, which does not know which button it is making.
void MyMainWindow::createSnapToolButtons()
{
    // The row below puts every button's text under its icon.
    undoButton = createUndoButton();
    undoButton->setObjectName(QStringLiteral("undoButton"));
    redoButton = createRedoButton();
    redoButton->setObjectName(QStringLiteral("redoButton"));
    snapButton = makeSnapButton(tr("Snap"), QStringLiteral(":/resources/camera.png"),
                                tr("(S) Capture a snapshot of the current settings."), QString());
    snapButton->setObjectName(QStringLiteral("snapButton"));
    prevButton = makeSnapButton(tr("Prev"), QStringLiteral(":/resources/camera_undo.png"),
                                tr("(Ctrl-Shift-P) Recall previous snapshot."), tr("Ctrl+Shift+P"));
    prevButton->setObjectName(QStringLiteral("prevButton"));
    // There is no snapshot to go back or forward to at the start, so both recall buttons begin
    // disabled.
    prevButton->setEnabled(false);
    nextButton = makeSnapButton(tr("Next"), QStringLiteral(":/resources/camera_redo.png"),
                                tr("(Ctrl-Shift-N) Recall next snapshot."), tr("Ctrl+Shift+N"));
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setEnabled(false);

    snapBox = new QGroupBox(this);
    snapBox->setObjectName(QStringLiteral("snapBox"));
    snapBox->setFixedSize(240, 44);
    auto* layout = new QHBoxLayout(snapBox);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order of this list is the order on screen from left to right. The style set here
    // replaces the one that createUndoButton and createRedoButton chose for their own button.
    for (QToolButton* b : {undoButton, redoButton, snapButton, prevButton, nextButton}) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        layout->addWidget(b);
    }
}

QToolButton* MyMainWindow::createUndoButton()
{
    auto* b = makeSnapButton(tr("Undo"), QStringLiteral(":/resources/undo.png"),
                             tr("(Ctrl-Z) Undo"), tr("Ctrl+Z"));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

QToolButton* MyMainWindow::createRedoButton()
{
    auto* b = makeSnapButton(tr("Redo"), QStringLiteral(":/resources/redo.png"),
                             tr("(Ctrl-Shift-Z) Redo"), tr("Ctrl+Shift+Z"));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

// A checkable, icon-only tool of the preview.
QToolButton* MyMainWindow::makeToolButton(const QString& icon, const QString& tip, const QString& shortcut,
                                          const QString& whatsThis)
{
    auto* b = new QToolButton(this);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(20, 16));
    b->setFixedSize(32, 32);
    b->setToolTip(tip);
    b->setShortcut(QKeySequence(shortcut));
    b->setWhatsThis(whatsThis);
    return b;
}

// The button has the dialog as its parent but stands in no layout yet; whoever calls this has to
// place it. The same holds for createSelectToolButton.
QToolButton* MyMainWindow::createHandToolButton()
{
    return makeToolButton(QStringLiteral(":/resources/hand_point.png"), tr("(H) Pan the image"), tr("H"),
                          tr("The Hand tool allows you to pan the preview image. You can also pan the "
                             "preview image by holding down the spacebar key and moving your mouse, or "
                             "by using the preview navigator."));
}

QToolButton* MyMainWindow::createSelectToolButton()
{
    return makeToolButton(QStringLiteral(":/resources/selection.png"), tr("(M) Select an area of interest"), tr("M"),
                          tr("The Selection tool allows you to select a region of interest to isoloate "
                             "your work area to the selected area only. This can speed up the "
                             "refinement process"));
}

void MyMainWindow::createActions()
{
    // Takes a pointer to a slot without arguments; the checked flag that triggered sends is
    // dropped by the connection. The actions belong to the dialog.
    auto action = [this](const QString& text, void (MyMainWindow::*slot)()) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    preferencesAct = action(tr("Preferences..."), &MyMainWindow::doPreferences);
    checkUpdateAct = action(tr("Check for Update..."), &MyMainWindow::checkForUpdate);
    userGuideAct = action(tr("Users Guide..."), &MyMainWindow::getUserGuide);
    supportAct = action(tr("Tech Support..."), &MyMainWindow::goToSupportUrl);
    productAct = action(tr("Product Info..."), &MyMainWindow::goToProductUrl);
    forumAct = action(tr("MyQuillex ..."), &MyMainWindow::goToForumUrl);
    tutorialAct = action(tr("Tutorials ..."), &MyMainWindow::goToTutorialUrl);
    aboutAct = action(tr("About..."), &MyMainWindow::doAbout);
}

// Fills the menu in display order and hangs it on the menu button, so createActions and
// createDialogButtons must both have run.
void MyMainWindow::createMenu()
{
    mainMenu = new QMenu(this);
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    mainMenu->addAction(preferencesAct);
    mainMenu->addAction(checkUpdateAct);
    mainMenu->addSeparator();
    // Choosing this entry turns the pointer into a question mark, and the next click shows the
    // text given to that widget with setWhatsThis.
    whatsThisAct = QWhatsThis::createAction(this);
    mainMenu->addAction(whatsThisAct);
    mainMenu->addAction(userGuideAct);
    mainMenu->addAction(supportAct);
    mainMenu->addAction(productAct);
    mainMenu->addAction(forumAct);
    mainMenu->addAction(tutorialAct);
    mainMenu->addAction(aboutAct);
    // The button does not take ownership of the menu, which stays a child of the dialog.
    menuButton->setMenu(mainMenu);
}

// All lasting links between the controls, the dialog and the image data are made here once; only
// the headers and the menu actions are connected where they are created. Calling it twice would
// run every slot twice.
void MyMainWindow::setupConnections()
{
    QxImage* image = canvas();
    MyImageData* data = imageData.get();

    connect(okButton, &QPushButton::clicked, this, &MyMainWindow::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &MyMainWindow::cancelClicked);
    // The idClicked signal comes from clicks only, so slots may check a button from code without
    // setting off another round. The same goes for the mode, brightness and debanding groups.
    connect(viewGroup, &QButtonGroup::idClicked, this, &MyMainWindow::previewButtonClicked);
    connect(undoButton, &QToolButton::clicked, this, &MyMainWindow::undoToolButtonClicked);
    connect(redoButton, &QToolButton::clicked, this, &MyMainWindow::redoToolButtonClicked);
    connect(snapButton, &QToolButton::clicked, this, &MyMainWindow::captureSnapshot);
    connect(prevButton, &QToolButton::clicked, this, &MyMainWindow::gotoPrevSnap);
    connect(nextButton, &QToolButton::clicked, this, &MyMainWindow::gotoNextSnap);
    connect(imageView, &ImageView::requestUpdate, data, &QxImageData::requestUpdate);
    // The region goes both to the data and to the navigator, so the two work from the same
    // rectangle. The visible rectangle below is shared in the same way.
    connect(image, &QxImage::setRoi, data, &QxImageData::setRoi);
    connect(image, &QxImage::setRoi, navView, &NavView::setRoi);
    connect(image, &QxImage::viewRectChanged, navView, &NavView::displayImageRect);
    connect(image, &QxImage::viewRectChanged, data, &QxImageData::setInRectDec);
    // The way back from the data to the screen: it announces a change and the canvas takes it up.
    connect(data, &QxImageData::updateView, image, &QxImage::updateView);
    connect(this, &MyMainWindow::requestUpdate, data, &QxImageData::requestUpdate);
    connect(this, &MyMainWindow::modeChange, data, &QxImageData::modeChange);
    // The opposite direction to viewRectChanged: here the navigator moves the canvas.
    connect(navView, &NavView::moveOrig, image, &QxImage::updateOrigPositionWithOffset);
    connect(zoomInButton, &QPushButton::clicked, this, &MyMainWindow::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &MyMainWindow::zoomOut);
    connect(zoom100Button, &QPushButton::clicked, this, &MyMainWindow::zoom100);
    // Undo works in two halves. The dialog asks for a step with requestUndoRedo, and the image
    // data, which keeps the history, answers which buttons may be enabled.
    connect(data, &QxImageData::historyStatusChange, this, &MyMainWindow::setEnableUndoReDo);
    connect(this, &MyMainWindow::requestUndoRedo, data, &QxImageData::historyRequest);
    connect(previewModeGroup, &QButtonGroup::idClicked, this, &MyMainWindow::doModeChange);
    // All sliders share one slot. A code without a slider would give a null pointer here and the
    // connection would fail with only a warning at run time.
    for (const QString& code : sliderCodes())
        connect(sliders.value(code), &QxSlider::sliderChanged, this, &MyMainWindow::doSliderChange);
    connect(brightnessGroup, &QButtonGroup::idClicked, this, &MyMainWindow::doBrightnessChange);
    connect(dmdGroup, &QButtonGroup::idClicked, this, &MyMainWindow::doDMDChange);
    // A parameter change takes two steps: the control's slot in the dialog runs first, and the
    // dialog then tells the image data through this signal.
    connect(this, &MyMainWindow::paramsChanged, data, &QxImageData::doParamChanged);
    // Panning in the navigator and moving the view on the canvas end in the same slot, so both are
    // followed up alike.
    connect(navView, &NavView::panningCompleted, this, &MyMainWindow::doViewChanged);
    connect(image, &QxImage::viewChanged, this, &MyMainWindow::doViewChanged);
    connect(resetAllButton, &QPushButton::clicked, this, &MyMainWindow::doResetAll);
    connect(leftToggle, &QToolButton::clicked, this, &MyMainWindow::moveLeftSplitter);
    connect(rightToggle, &QToolButton::clicked, this, &MyMainWindow::moveRightSplitter);
    connect(resizeTimer, &QTimer::timeout, this, &MyMainWindow::handleResizeTimerEvent);
    connect(image, &QxImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
    connect(this, &MyMainWindow::previewModeChanged, data, &QxImageData::doPreviewModeChanged);
    connect(image, &QxImage::smallMouseMovement, data, &QxImageData::setNeedsUpd);
}

// ---------------------------------------------------------------- settings

void MyMainWindow::readSettings()
{
    // Without arguments QSettings uses the organisation and application names of the running
    // application, so these must be set before the dialog is created.
    QSettings settings;
    // On a first start the value is an empty array, which restoreGeometry turns down, and the
    // window keeps its default size.
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());

    // Until something has been saved, only the first group, Noise Reduction, is open.
    const bool tabDefaults[3] = {true, false, false};
    // Uses click and not setChecked, because only a click also shows the group and runs doClicked.
    // It toggles, so the headers have to be unchecked at this point; a second call would close the
    // groups again.
    for (int g = 0; g < 3; ++g)
        if (settings.value(QLatin1String(kGroupOpenKeys[g]), tabDefaults[g]).toBool())
            headers[g]->click();

    curBrightness = settings.value(QStringLiteral("AutoBrightness"), 0).toInt();
    // A stored number that belongs to no button gives a null pointer, and Off stays checked.
    if (QAbstractButton* b = brightnessGroup->button(curBrightness))
        b->setChecked(true);

    // Calls the same slots as the two toggle buttons, so a restored panel state goes through the
    // same steps as a click.
    if (settings.value(QStringLiteral("rightPanelHidden"), false).toBool())
        moveRightSplitter();
    if (settings.value(QStringLiteral("leftPanelHidden"), false).toBool())
        moveLeftSplitter();
}

// Saves under the same keys that readSettings reads. A renamed key must change in both places, or
// the user's choice falls back to its default at the next start.
void MyMainWindow::writeSettings()
{
    QSettings settings;
    // A window that never showed has no geometry of its own: the one the
    // user last left stays.
    if (interactiveRun)
        settings.setValue(QStringLiteral("geometry"), saveGeometry());
    // The checked header stands for the open group, as a click changes both together.
    for (int g = 0; g < 3; ++g)
        settings.setValue(QLatin1String(kGroupOpenKeys[g]), headers[g]->isChecked());
    settings.setValue(QStringLiteral("AutoBrightness"), brightnessGroup->checkedId());
    settings.setValue(QStringLiteral("rightPanelHidden"), rightPanelHidden);
    settings.setValue(QStringLiteral("leftPanelHidden"), leftPanelHidden);
}

// Swallows tooltip events while the user has tooltips switched off. Returning true stops the event
// before the widget sees it; all other events go the normal way.
bool MyMainWindow::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::ToolTip &&
        !QxPreferencesDialog::tooltipsEnabled())
        return true;
    return QDialog::eventFilter(obj, event);
}

bool MyMainWindow::event(QEvent* event)
{
    return QDialog::event(event);
}

void MyMainWindow::checkForUpdate()
{
    updateManager->doUpdate(false);
}

// ---------------------------------------------------------------- menu

void MyMainWindow::doPreferences()
{
    // Every reader reads the settings when it needs them: nothing to apply.
    QxPreferencesDialog preferences;
    // Blocks until the preferences window is closed; the window lives on the stack and is gone
    // when this slot returns.
    preferences.exec();
}

void MyMainWindow::doAbout()
{
    // The version is filled in after tr, so the text to translate keeps its %1 and stays the same
    // from one version to the next.
    QMessageBox::about(this, tr("About Quillex Hushmark"),
                       tr("<h3>Quillex Hushmark V%1</h3>"
                          "<p>Photo noise reduction.</p>"
                          "<p>Copyright Quillex Labs.</p>")
                           .arg(QStringLiteral(QX_APP_VERSION)));
}

void MyMainWindow::getUserGuide()
{
    // The system locale name, such as de_DE, selects the guide, and the desktop opens it in the
    // program registered for such links.
    QDesktopServices::openUrl(qxhelp::userGuide(QLocale::system().name()));
}

void MyMainWindow::goToSupportUrl()
{
    QDesktopServices::openUrl(qxhelp::supportPage(QLocale::system().name()));
}

void MyMainWindow::goToProductUrl()
{
    // QStringLiteral accepts only a literal, so the macro must expand to a quoted string at build
    // time.
    QDesktopServices::openUrl(QUrl(QStringLiteral(QX_URL_PRODUCT)));
}

void MyMainWindow::goToGalleryUrl()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(QX_URL_GALLERY)));
}

void MyMainWindow::goToForumUrl()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(QX_URL_FORUM)));
}

void MyMainWindow::goToTutorialUrl()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(QX_URL_TUTORIALS)));
}

void MyMainWindow::closeEvent(QCloseEvent* event)
{
    // Only OK and Cancel may close the window.
    if (closeAllowed) {
        event->accept();
        // Sent while the close event is still being handled, so directly connected receivers run
        // before close returns. It is tied to an accepted close; a refused one leaves the window
        // open and signals nothing.
        emit runEnded();
    } else {
        event->ignore();
    }
}
