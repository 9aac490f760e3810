/*
 * Operates the whole main window through its widgets and compares the parameter record, the state
 * of the controls and the calls recorded by the engine double. A test builds its dialog with make,
 * or with makeShown where it clicks or checks visibility, finds controls by object name through
 * child and types values with enter. An edit travels from the control into the record, adds a
 * history entry and renders a preview, which appears as one more qxDenoiseHm4 call. Recorded calls
 * pile up, so tests clear the log right before the action they measure.
 */
#include "dialog/MyMainWindow.h"
#include "dialog/NavView.h"
#include "dialog/QxHeaderButton.h"
#include "dialog/QxImage.h"
#include "dialog/QxSlider.h"
#include "imagedata/MyImageData.h"
#include "imagedata/ParamHistory.h"
#include "support/failure.h"

#include "DialogFixture.h"
#include "ErrorBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// The colour expected on the canvas after a render: the engine double returns the negative of the
// image, so rendered and original pixels are easy to tell apart.
QColor inverted(QColor c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

class DialogTest : public DialogFixture
{
};

} // namespace

// ---------------------------------------------------------------- construction

TEST_F(DialogTest, StartsAtFitZoomWithPreviewAndDefaultsSelected)
{
    // The image is large enough for a fit zoom below 1. Otherwise the zoom in and 100 % checks
    // below would start from another state.
    MyMainWindow* d = make(2400, 1800);
    QxImage* c = d->canvas();
    EXPECT_DOUBLE_EQ(c->getZoom(), c->getFitZoom());
    ASSERT_LT(c->getZoom(), 1.0);

    EXPECT_FALSE(child<QToolButton>("undoButton")->isEnabled());
    EXPECT_FALSE(child<QToolButton>("redoButton")->isEnabled());
    EXPECT_FALSE(child<QToolButton>("prevButton")->isEnabled());
    EXPECT_FALSE(child<QToolButton>("nextButton")->isEnabled());
    EXPECT_TRUE(child<QToolButton>("snapButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("zoomOutButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("zoomInButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("zoom100Button")->isEnabled());

    EXPECT_TRUE(child<QToolButton>("previewButton")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("previewModeBox_0")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("brightnessBox_0")->isChecked());
    EXPECT_EQ(d->previewMode(), 0);
    EXPECT_EQ(d->autoBrightness(), 0);
    EXPECT_FALSE(d->needsPostProcess());
    EXPECT_EQ(c->mouseMode(), QxImage::MMODE_PAN);

    // Without settings only the first group is open.
    EXPECT_FALSE(child<QFrame>("sliderGroup1")->isHidden());
    // isHidden reads the widget's own flag, so it works although this window was never shown;
    // isVisible would be false for every child here.
    EXPECT_TRUE(child<QFrame>("sliderGroup2")->isHidden());
    EXPECT_TRUE(child<QFrame>("sliderGroup3")->isHidden());
    EXPECT_EQ(child<QxHeaderButton>("header1")->arrowType(), Qt::DownArrow);

    EXPECT_EQ(d->windowTitle(), QString("Quillex Hushmark 5"));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(historyDepth(), 1) << "the starting parameters are the first entry";
}

TEST_F(DialogTest, GroupsAndBrightnessFollowTheSettings)
{
    {
        // The settings have to be written before the dialog is built, because it takes its open
        // groups and the brightness choice from them at construction.
        QSettings s;
        s.setValue("tab1Sliders", false);
        s.setValue("tab2Sliders", true);
        s.setValue("tab3Sliders", true);
        s.setValue("AutoBrightness", 2);
    }
    MyMainWindow* d = make(300, 200);
    EXPECT_TRUE(child<QFrame>("sliderGroup1")->isHidden());
    EXPECT_FALSE(child<QFrame>("sliderGroup2")->isHidden());
    EXPECT_FALSE(child<QFrame>("sliderGroup3")->isHidden());
    EXPECT_TRUE(child<QRadioButton>("brightnessBox_2")->isChecked());
    EXPECT_EQ(d->autoBrightness(), 2);
    // A brightness choice other than 0 is enough to ask for post-processing, without any change of
    // the preview mode.
    EXPECT_TRUE(d->needsPostProcess());
}

TEST_F(DialogTest, HeaderClicksFoldAndUnfoldTheirGroup)
{
    // The window must be on screen: isVisible is true only when all parents are shown as well.
    makeShown(300, 200);
    auto* header = child<QxHeaderButton>("header2");
    QFrame* group = child<QFrame>("sliderGroup2");
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(group->isVisible());
    EXPECT_EQ(header->arrowType(), Qt::DownArrow);
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_FALSE(group->isVisible());
    EXPECT_EQ(header->arrowType(), Qt::RightArrow);
}

TEST_F(DialogTest, MenuHoldsTheTenEntriesInOrder)
{
    MyMainWindow* d = make(300, 200);
    const QList<QAction*> actions = d->menu()->actions();
    ASSERT_EQ(actions.size(), 10);
    // An empty text marks an entry whose wording is not compared. Those two are recognised below
    // by being a separator and by their shortcut.
    const char* texts[] = {"Preferences...", "Check for Update...", "", "",
                           "Users Guide...", "Tech Support...", "Product Info...",
                           "MyQuillex ...", "Tutorials ...", "About..."};
    for (int i = 0; i < 10; ++i) {
        if (*texts[i]) {
            EXPECT_EQ(actions[i]->text(), QString(texts[i])) << i;
        }
    }
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1)) << "What's This";
    EXPECT_EQ(child<QToolButton>("menuButton")->menu(), d->menu());
}

TEST_F(DialogTest, SlidersAreBuiltWithTheirRangesAndDefaults)
{
    struct Row {
        const char* code;
        double min, max, def;
    } const rows[] = {{"MST", 0, 1, 0},  {"ASN", -1, 1, 0}, {"AHN", -1, 1, 0}, {"NRB", -1, 1, 0},
                      {"NGD", -1, 1, 0}, {"ACC", 0, 1, 0},  {"NCB", 0, 4, 1},  {"MAG", 0, 1, 0},
                      {"MDB", 0, 1, 0},  {"AAG", 0, 1, 0},  {"DSS", 5, 35, 20}};
    MyMainWindow* d = make(300, 200);
    for (const auto& r : rows) {
        QxSlider* s = d->slider(r.code);
        ASSERT_NE(s, nullptr) << r.code;
        EXPECT_EQ(s->minimum(), r.min) << r.code;
        EXPECT_EQ(s->maximum(), r.max) << r.code;
        EXPECT_EQ(s->defaultValue(), r.def) << r.code;
        EXPECT_EQ(s->value(), r.def) << r.code;
        // Without tracking a QSlider reports its value when the handle is released, so a drag does
        // not start a render for every position it passes.
        EXPECT_FALSE(s->slider()->hasTracking());
    }
    // The band width is shown as a whole number, the other sliders with two decimals.
    EXPECT_EQ(d->slider("DSS")->editField()->text(), QString("20"));
    EXPECT_EQ(d->slider("NCB")->editField()->text(), QString("1.00"));
    EXPECT_FALSE(d->slider("DSS")->isEnabled()) << "debanding starts off";
}

// ---------------------------------------------------------------- parameter editing

TEST_F(DialogTest, SliderChangesReachTheEngineAsTheNoiseProfile)
{
    makeShown(300, 200);
    // Only the first group is open at the start. The other two are unfolded so that their fields
    // are on screen when values are typed into them.
    for (auto* h : {child<QxHeaderButton>("header2"), child<QxHeaderButton>("header3")})
        QTest::mouseClick(h, Qt::LeftButton);
    log->clear();

    enter("MST", "0.6");
    ASSERT_EQ(callsOf("qxDenoiseHm4").size(), 1u);
    // The strength slider is scaled by 0.15, so 0.6 gives 0.09. The levels checked further down
    // are this value times the factor of their own slider.
    EXPECT_FLOAT_EQ(callsOf("qxDenoiseHm4")[0].profile[0], 0.09f);

    enter("NGD", "0.5");   // blue difference: adjFunc(0.5, 4) = 2.5
    enter("NRB", "-0.5");  // red difference: adjFunc(-0.5, 4) = 0.5
    enter("ASN", "0.5");   // shadow: adjFunc(0.5, 8) = 4.5
    enter("AHN", "-0.25"); // highlight: 0.75
    enter("MAG", "0.4");
    enter("MDB", "0.3");
    enter("AAG", "1");
    enter("NCB", "2.5");
    enter("ACC", "0.5");
    const auto calls = callsOf("qxDenoiseHm4");
    // Ten edits give ten renders. None is skipped and none is doubled, so the last call holds the
    // sum of all edits.
    ASSERT_EQ(calls.size(), 10u);
    const StandinCall& last = calls.back();
    EXPECT_FLOAT_EQ(last.profile[0], 0.09f);
    EXPECT_FLOAT_EQ(last.profile[1], 0.09f * 2.5f);
    EXPECT_FLOAT_EQ(last.profile[2], 0.09f * 0.5f);
    EXPECT_FLOAT_EQ(last.profile[3], 0.09f * 4.5f);
    EXPECT_FLOAT_EQ(last.profile[4], 0.09f * 0.75f);
    // 0.4 * 1.5 = 0.6. Unlike the levels before it, this one is not multiplied by the strength.
    EXPECT_FLOAT_EQ(last.profile[5], 0.6f);
    EXPECT_FLOAT_EQ(last.deblur, 0.3f);
    EXPECT_FLOAT_EQ(last.grain, 0.015f);
    EXPECT_FLOAT_EQ(last.blackLevel, 2.5f);
    EXPECT_EQ(last.chromaLevel, 2);

    const piParam* p = m_dialog->getParamsPtr();
    EXPECT_DOUBLE_EQ(p->MST, 0.6);
    EXPECT_DOUBLE_EQ(p->AHN, -0.25);
    EXPECT_DOUBLE_EQ(m_dialog->params().value("NCB"), 2.5);
    // The starting entry plus one for each of the ten edits.
    EXPECT_EQ(historyDepth(), 11);
    EXPECT_TRUE(child<QToolButton>("undoButton")->isEnabled());
}

TEST_F(DialogTest, AnEditInTheOriginalViewShowsTheRenderedPreview)
{
    MyMainWindow* d = makeShown(400, 300);
    const QPoint redPoint(50, 50);
    const QColor red = kQuadrant[0];
    EXPECT_EQ(canvasPixelAt(redPoint), red) << "nothing rendered yet";

    QTest::mouseClick(child<QToolButton>("originalButton"), Qt::LeftButton);
    EXPECT_EQ(d->viewModeNow(), 0);
    EXPECT_FALSE(child<QToolButton>("undoButton")->isEnabled());
    log->clear();

    enter("MST", "0.5");
    // The edit also switches the view back to the preview. The switch and the changed value must
    // share one render instead of starting one each.
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u) << "rendered once";
    EXPECT_EQ(d->viewModeNow(), 1);
    EXPECT_TRUE(child<QToolButton>("previewButton")->isChecked());
    EXPECT_EQ(canvasPixelAt(redPoint), inverted(red));

    QTest::mouseClick(child<QToolButton>("originalButton"), Qt::LeftButton);
    EXPECT_EQ(canvasPixelAt(redPoint), red);
    QTest::mouseClick(child<QToolButton>("previewButton"), Qt::LeftButton);
    EXPECT_EQ(canvasPixelAt(redPoint), inverted(red));
    // The count is unchanged after going to the original and back, as switching views without an
    // edit needs no new render.
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u) << "the rendered preview is reused";
}

TEST_F(DialogTest, DebandingBoxesSetTheModeBits)
{
    MyMainWindow* d = makeShown(300, 200);
    QTest::mouseClick(child<QxHeaderButton>("header3"), Qt::LeftButton);
    auto* h = child<QCheckBox>("horizontalBox");
    auto* v = child<QCheckBox>("verticalBox");
    QxSlider* width = d->slider("DSS");
    const int depth = historyDepth();

    QTest::mouseClick(h, Qt::LeftButton);
    // Horizontal is bit 1 and vertical is bit 2, so the clicks lead through 1, 3, 2 and 0. The
    // width slider stays enabled as long as either bit is set.
    EXPECT_EQ(d->getParamsPtr()->DMD, 1);
    EXPECT_TRUE(width->isEnabled());
    QTest::mouseClick(v, Qt::LeftButton);
    EXPECT_EQ(d->getParamsPtr()->DMD, 3);
    EXPECT_DOUBLE_EQ(d->params().value("DMD"), 3.0);
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_EQ(d->getParamsPtr()->DMD, 2);
    QTest::mouseClick(v, Qt::LeftButton);
    EXPECT_EQ(d->getParamsPtr()->DMD, 0);
    EXPECT_FALSE(width->isEnabled());
    // Each click on a box is an edit of its own and can be undone alone.
    EXPECT_EQ(historyDepth(), depth + 4);

    // The width reaches the banding estimate when debanding is on.
    QTest::mouseClick(v, Qt::LeftButton);
    log->clear();
    enter("DSS", "12");
    const auto est = callsOf("qxBandingEst");
    ASSERT_EQ(est.size(), 1u);
    // The direction is the mode value itself, here 2 for vertical alone.
    EXPECT_EQ(est[0].direction, 2);
    EXPECT_EQ(est[0].bandWidth, 12);
}

TEST_F(DialogTest, HostRecordSetsBoxesWithoutClicks)
{
    struct Case {
        int dmd;
        bool h, v, widthEnabled;
        // A mode with unknown bits is dropped as a whole, not masked: 7 becomes 0 and not 3, and
        // both boxes stay off.
        int kept;
    } const cases[] = {{0, false, false, false, 0}, {1, true, false, true, 1}, {2, false, true, true, 2},
                       {3, true, true, true, 3},    {7, false, false, false, 0}};
    for (const auto& k : cases) {
        piParam p = qxparam::defaults();
        p.DMD = k.dmd;
        MyMainWindow* d = make(300, 200, &p);
        SCOPED_TRACE(k.dmd);
        EXPECT_EQ(child<QCheckBox>("horizontalBox")->isChecked(), k.h);
        EXPECT_EQ(child<QCheckBox>("verticalBox")->isChecked(), k.v);
        EXPECT_EQ(d->slider("DSS")->isEnabled(), k.widthEnabled);
        EXPECT_EQ(d->getParamsPtr()->DMD, k.kept) << "bits that no box shows are off";
    }
}

// A host's values start within the sliders' ranges; a preset's are kept as
// they are, and only the slider stops at its end.
TEST_F(DialogTest, OutOfRangePresetValuesAreKeptButTheSliderStopsAtItsEnd)
{
    piParam p = qxparam::defaults();
    p.MST = 1.5;
    p.ASN = -3.0;
    p.DSS = 20.9;
    MyMainWindow* d = make(300, 200, &p);
    // Values given at construction are limited in the record too, 1.5 to 1.0 and -3 to -1, not
    // just on the slider.
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, 1.0);
    EXPECT_DOUBLE_EQ(d->params().value("ASN"), -1.0);
    EXPECT_EQ(d->slider("MST")->editField()->text(), QString("1.00"));

    d->applyPresetParams(p, 5, 0);
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, 1.5);
    EXPECT_DOUBLE_EQ(d->params().value("ASN"), -3.0);
    // After a preset the three places differ on purpose: the record and the text keep 1.5, while
    // the slider can go no further than 1.0.
    EXPECT_DOUBLE_EQ(d->slider("MST")->value(), 1.0);
    EXPECT_EQ(d->slider("MST")->editField()->text(), QString("1.50"));
    // The inner QSlider counts in hundredths, so its lower end -1 is -100.
    EXPECT_EQ(d->slider("ASN")->slider()->value(), -100);
    // The fraction of 20.9 is cut off in the text, not rounded up.
    EXPECT_EQ(d->slider("DSS")->editField()->text(), QString("20"));
}

// A preset value the engine would refuse, alone or with the values beside it,
// is brought into its slider's range (no number: to its default) where it
// enters the dialog; one the engine runs with is kept. The preview renders
// either way.
TEST_F(DialogTest, PresetValuesTheEngineWouldRefuseAreBroughtIntoRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double sent[] = {1e9, -1e9, nan, inf};
    struct Case {
        const char* code;
        // The columns follow the order of the values in sent. A huge negative NRB, NGD, ASN or AHN
        // is kept because its factor curve is 0 from -1 down, so the engine still gets a usable
        // level. A value that is not a number turns into the default, and infinity into the upper
        // end.
        double applied[4]; // for each value sent
    } const cases[] = {
        {"MST", {1, 0, 0, 1}},      {"NRB", {1, -1e9, 0, 1}}, {"NGD", {1, -1e9, 0, 1}},
        {"ASN", {1, -1e9, 0, 1}},   {"AHN", {1, -1e9, 0, 1}}, {"ACC", {1, 0, 0, 1}},
        {"NCB", {1e9, -1e9, 1, 4}}, {"MAG", {1, 0, 0, 1}},    {"MDB", {1, 0, 0, 1}},
        {"AAG", {1, 0, 0, 1}},      {"DSS", {1e9, -1e9, 20, 35}},
    };
    ErrorBoxWatcher boxes;
    MyMainWindow* d = makeShown(120, 90);
    d->doPreProcessing(true);
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(c.code) + " " + std::to_string(sent[i]));
            piParam preset = qxparam::defaults();
            // A strength above zero and both debanding bits make the other values count. With
            // strength 0 the products with the four factors would be 0 whatever the factor.
            preset.MST = 0.5;
            preset.DMD = 3;
            qxparam::setValue(preset, c.code, sent[i]);
            // The expected record differs from the preset in the tested field alone, so the byte
            // comparison also shows that no neighbouring value was changed.
            piParam expected = preset;
            qxparam::setValue(expected, c.code, c.applied[i]);
            log->clear();
            d->applyPresetParams(preset, 5, 0);
            EXPECT_EQ(std::memcmp(d->getParamsPtr(), &expected, sizeof(piParam)), 0);
            EXPECT_DOUBLE_EQ(d->params().value(c.code), c.applied[i]);
            EXPECT_FALSE(qx::hasPendingFailure());
            EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u) << "the preview";
        }
    }

    // Processed alone, a strength beyond the slider's end is kept; an edit
    // that would make it too strong for the engine brings it into range.
    piParam strong = qxparam::defaults();
    // Alone this is a luma level of 50 * 0.15 = 7.5. NGD at 1 multiplies it by 4, which gives 30
    // for that channel, and this product is what the engine would refuse.
    strong.MST = 50;
    d->applyPresetParams(strong, 5, 0);
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, 50.0);
    enter("NGD", "1");
    // The strength gives way and the value just typed stays. The text follows the record this time
    // and shows the corrected number.
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, 1.0);
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->NGD, 1.0);
    EXPECT_EQ(d->slider("MST")->editField()->text(), QString("1.00"));
    EXPECT_FALSE(qx::hasPendingFailure());
    EXPECT_TRUE(boxes.boxes.empty());
    // A pending failure is kept outside the dialog, so it is cleared here to keep it from reaching
    // the next test.
    qx::clearPendingFailure();
}

TEST_F(DialogTest, ResetAllRestoresDefaultsWithOneHistoryEntry)
{
    piParam p = qxparam::defaults();
    p.MST = 0.7;
    p.NCB = 3.0;
    p.DMD = 3;
    p.DSS = 30;
    p.AAG = 0.4;
    MyMainWindow* d = makeShown(300, 200, &p);
    // The depth is read after construction, so the starting entry does not count as part of the
    // reset.
    const int depth = historyDepth();
    log->clear();

    QTest::mouseClick(child<QPushButton>("resetAllButton"), Qt::LeftButton);
    for (const QString& code : MyMainWindow::sliderCodes())
        EXPECT_DOUBLE_EQ(d->slider(code)->value(), d->slider(code)->defaultValue()) << code.toStdString();
    EXPECT_FALSE(child<QCheckBox>("horizontalBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("verticalBox")->isChecked());
    EXPECT_FALSE(d->slider("DSS")->isEnabled());
    const piParam defaults = qxparam::defaults();
    EXPECT_EQ(std::memcmp(d->getParamsPtr(), &defaults, sizeof(piParam)), 0);
    // The reset changes many controls but counts as one edit: one history entry, so one undo
    // brings everything back, and one render.
    EXPECT_EQ(historyDepth(), depth + 1);
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u);
}

TEST_F(DialogTest, UndoAndRedoRestoreSlidersWithoutNewEntries)
{
    MyMainWindow* d = makeShown(300, 200);
    auto* undo = child<QToolButton>("undoButton");
    auto* redo = child<QToolButton>("redoButton");
    EXPECT_FALSE(undo->isEnabled()) << "a single entry";

    enter("MST", "0.4");
    enter("NCB", "2");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    log->clear();

    QTest::mouseClick(undo, Qt::LeftButton);
    // The undo goes back to the entry made by the MST edit, so NCB returns to its default while
    // MST keeps 0.4.
    EXPECT_DOUBLE_EQ(d->slider("NCB")->value(), 1.0);
    EXPECT_EQ(d->slider("NCB")->editField()->text(), QString("1.00"));
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->NCB, 1.0);
    EXPECT_DOUBLE_EQ(d->slider("MST")->value(), 0.4);
    // Three entries had been made: the start, MST and NCB. The one stepped back from no longer
    // counts in the depth but can still be redone.
    EXPECT_EQ(historyDepth(), 2);
    EXPECT_TRUE(redo->isEnabled());
    ASSERT_EQ(callsOf("qxDenoiseHm4").size(), 1u) << "undo re-renders";
    EXPECT_FLOAT_EQ(callsOf("qxDenoiseHm4")[0].blackLevel, 1.0f);

    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(d->slider("MST")->value(), 0.0);
    // The starting parameters are the last entry to return to, so nothing is left to undo.
    EXPECT_FALSE(undo->isEnabled());

    QTest::mouseClick(redo, Qt::LeftButton);
    QTest::mouseClick(redo, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(d->slider("NCB")->value(), 2.0);
    EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, 0.4);
    EXPECT_FALSE(redo->isEnabled());

    // A new edit after an undo discards what could be redone.
    QTest::mouseClick(undo, Qt::LeftButton);
    enter("MDB", "0.2");
    EXPECT_FALSE(redo->isEnabled());

    // The shortcuts reach the same buttons (a text field keeps Ctrl+Z for
    // its own text).
    d->slider("MST")->slider()->setFocus();
    d->activateWindow();
    // Shortcuts go to the active window, so the key is sent after the activation has taken effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // A shortcut animates the button's click.
    QTest::keyClick(d->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    // The value changes some time after the key press, so the check waits for it instead of
    // reading it at once.
    EXPECT_TRUE(waitFor([&] { return d->slider("MDB")->value() == 0.0; }));
    QTest::keyClick(d->windowHandle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return d->slider("MDB")->value() == 0.2; }));
}

TEST_F(DialogTest, PresetsApplyByFormatVersionAndNoiseEstimate)
{
    MyMainWindow* d = make(300, 200);
    piParam preset = qxparam::defaults();
    preset.MST = 0.5;
    preset.NCB = 3.0;
    preset.DMD = 3;
    preset.DSS = 30.0;

    struct Case {
        int major, minor;
        double ncb;
        int dmd;
        // Presets before 4.2 give only their MST here; NCB, DMD and DSS fall back to the defaults
        // 1, 0 and 20 even though the record holds other values. From 4.2 on they are taken as
        // they are.
        double dss;
    } const cases[] = {{4, 0, 1.0, 0, 20.0}, {4, 1, 1.0, 0, 20.0}, {4, 2, 3.0, 3, 30.0},
                       {5, 0, 3.0, 3, 30.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.major * 10 + k.minor);
        const int depth = historyDepth();
        d->applyPresetParams(preset, k.major, k.minor);
        const piParam* p = d->getParamsPtr();
        EXPECT_DOUBLE_EQ(p->MST, 0.5);
        EXPECT_DOUBLE_EQ(p->NCB, k.ncb);
        EXPECT_EQ(p->DMD, k.dmd);
        EXPECT_DOUBLE_EQ(p->DSS, k.dss);
        EXPECT_DOUBLE_EQ(d->slider("NCB")->value(), k.ncb);
        // A preset adds one history entry, however many of its values differ from the current
        // ones.
        EXPECT_EQ(historyDepth(), depth + 1);
    }

    // A relative preset means "this much for this image's noise".
    piParam relative = qxparam::defaults();
    relative.RMD = 1;
    relative.MST = 1.2;
    double strength[2];
    // The same preset is applied under two noise estimates. The estimate is written through the
    // dialog's own pointer before each call, since the conversion uses whatever it holds at that
    // moment.
    const float luma[2] = {0.02f, 0.05f};
    for (int i = 0; i < 2; ++i) {
        *d->getNoiseProfile() = QXHM4NoiseProfile{luma[i], luma[i], luma[i], luma[i], luma[i], 0.3f};
        d->applyPresetParams(relative, 5, 0);
        // The record kept by the dialog is absolute again; the relative form does not survive the
        // conversion.
        EXPECT_EQ(d->getParamsPtr()->RMD, 0);
        strength[i] = d->slider("MST")->value();
    }
    EXPECT_NEAR(strength[0], 1.2 * (0.02 + 1e-4) / 0.15, 1e-4);
    // 1.2 * (0.05 + 1e-4) / 0.15 = 0.4008. The noisier estimate gives the higher slider position
    // for the same preset.
    EXPECT_NEAR(strength[1], 0.4008, 1e-4);
}

// ---------------------------------------------------------------- zoom

TEST_F(DialogTest, ZoomStepsFromFitToFourAndBack)
{
    MyMainWindow* d = makeShown(3000, 2400);
    QxImage* c = d->canvas();
    c->setZoom(0);
    auto* in = child<QPushButton>("zoomInButton");
    auto* out = child<QPushButton>("zoomOutButton");
    auto* one = child<QPushButton>("zoom100Button");
    auto* label = child<QLabel>("zoomLabel");
    const double fit = c->getFitZoom();
    // A fit zoom below 0.5 keeps 0.6 and the step to 100 % clearly apart from it in the checks
    // that follow.
    ASSERT_LT(fit, 0.5);

    // The first step from the fit zoom goes to exactly 1.0, not to the fit zoom plus one. After
    // that each step adds 1 up to 4, where the button turns off.
    for (double expected : {1.0, 2.0, 3.0, 4.0}) {
        QTest::mouseClick(in, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(c->getZoom(), expected);
    }
    EXPECT_EQ(label->text(), QString("400.0%"));
    EXPECT_FALSE(in->isEnabled());
    EXPECT_TRUE(out->isEnabled());

    c->setZoom(3.5);
    // Each step takes off 1 and keeps the fraction, but it does not jump past 100 %: from 1.5 it
    // stops at 1.0 instead of 0.5.
    for (double expected : {2.5, 1.5, 1.0}) {
        QTest::mouseClick(out, Qt::LeftButton);
        EXPECT_DOUBLE_EQ(c->getZoom(), expected);
    }
    EXPECT_FALSE(out->isEnabled());
    EXPECT_FALSE(one->isEnabled());
    EXPECT_EQ(label->text(), QString("100.0%"));

    // From between the fit zoom and 100 % zooming out reaches the fit zoom.
    c->setZoom(0.6);
    // The zoom was set on the canvas directly, so the dialog is told to bring its buttons and
    // label up to date.
    d->zoomChanged();
    EXPECT_FALSE(out->isEnabled()) << "off at 100 % and below";
    // The button is disabled at this zoom and would ignore a click, so the slot is called by name.
    QMetaObject::invokeMethod(d, "zoomOut");
    EXPECT_DOUBLE_EQ(c->getZoom(), fit);

    c->setZoom(0.253);
    d->zoomChanged();
    // The number is padded to five characters, which gives 25.3 a leading space and keeps the
    // label as wide as at 100.0.
    EXPECT_EQ(label->text(), QString(" 25.3%"));
    QTest::mouseClick(one, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(c->getZoom(), 1.0);

    // The navigator's frame shows what the canvas shows, also after a pan.
    NavView* nav = d->navigator();
    EXPECT_EQ(nav->viewRect(), nav->transformImageToDevice(c->getViewImageRect()));
    QPoint offset(-500, -300);
    c->updateOrigPositionWithOffset(offset);
    // Nothing is called on the navigator here; the frame has to follow the canvas by itself.
    EXPECT_EQ(nav->viewRect(), nav->transformImageToDevice(c->getViewImageRect()));
}

TEST_F(DialogTest, Zoom100AndFitRenderOnlyWhenTheZoomChanges)
{
    MyMainWindow* d = makeShown(3000, 2400);
    d->doPreProcessing(false);
    QxImage* c = d->canvas();
    const double fit = c->getFitZoom();
    ASSERT_LT(fit, 0.5);
    const struct {
        const char* slot;
        double from, to;
        size_t renders;
    } cases[] = {{"zoom100", 1.0, 1.0, 0}, {"zoomFit", fit, fit, 0}, {"zoom100", fit, 1.0, 1}, {"zoomFit", 2.0, fit, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.slot) + " from " + std::to_string(k.from));
        c->setZoom(k.from);
        // Cleared after the canvas has its starting zoom, so just the renders caused by the slot
        // are counted.
        log->clear();
        QMetaObject::invokeMethod(d, k.slot);
        EXPECT_DOUBLE_EQ(c->getZoom(), k.to);
        EXPECT_EQ(callsOf("qxDenoiseHm4").size(), k.renders);
    }
}

TEST_F(DialogTest, WholeImageAtFullSizeKeepsZoomOutAnd100Off)
{
    MyMainWindow* d = makeShown(200, 150);
    // The image is smaller than the canvas, and the fit zoom never goes above 1, so the fit and
    // 100 % are the same and there is nothing to zoom out to.
    EXPECT_DOUBLE_EQ(d->canvas()->getZoom(), 1.0);
    d->zoomChanged();
    EXPECT_FALSE(child<QPushButton>("zoomOutButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("zoom100Button")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("zoomInButton")->isEnabled());
}

TEST_F(DialogTest, PreviewModeAndBrightnessAreSentOncePerChange)
{
    MyMainWindow* d = makeShown(300, 200);
    SignalLog modes(d, &MyMainWindow::previewModeChanged);
    auto* luma = child<QRadioButton>("previewModeBox_1");
    QTest::mouseClick(luma, Qt::LeftButton);
    // The second click hits a radio button that is already checked. The choice does not change, so
    // no second signal may come.
    QTest::mouseClick(luma, Qt::LeftButton);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(std::get<1>(modes.last()), 1);
    EXPECT_EQ(std::get<2>(modes.last()), 0);
    QTest::mouseClick(child<QRadioButton>("brightnessBox_1"), Qt::LeftButton);
    ASSERT_EQ(modes.count(), 2);
    // The signal carries both choices, so a change of brightness still reports the preview mode
    // chosen before.
    EXPECT_EQ(std::get<1>(modes.last()), 1);
    EXPECT_EQ(std::get<2>(modes.last()), 1);
    EXPECT_EQ(d->previewMode(), 1);
    EXPECT_EQ(d->autoBrightness(), 1);
    EXPECT_TRUE(d->needsPostProcess());
}

TEST_F(DialogTest, InlineProgressShowsTheMessageUntilDone)
{
    MyMainWindow* d = makeShown(300, 200);
    auto* bar = child<QProgressBar>("progressBar");
    auto* label = child<QLabel>("progressLabel");
    d->setProgressMsgText("processing...");
    d->doProgressProc(30, 100);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(label->text(), QString("processing..."));
    // Reaching the total is what ends the display; the bar and the message disappear together.
    d->doProgressProc(100, 100);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(label->isVisible());
}

TEST_F(DialogTest, ModalProgressRestartsPerStageAndReportsCancel)
{
    MyMainWindow* d = make(300, 200);
    // Three stages, each counting to its own total.
    for (long total : {100L, 40L, 7L}) {
        // The answer 1 tells the caller to go on. The division drops fractions, so the stage of 7
        // is shown at 3.
        EXPECT_EQ(d->doProgressDlgProc(total / 2, total, true), 1);
        QProgressDialog* p = shownProgressDialog();
        ASSERT_NE(p, nullptr) << total;
        // The maximum must follow the new stage. If the 100 of the first stage stayed, the later
        // ones would never appear complete.
        EXPECT_EQ(p->maximum(), total);
        EXPECT_EQ(p->value(), total / 2);
        EXPECT_EQ(p->windowTitle(), QString("Progress"));
        EXPECT_EQ(d->doProgressDlgProc(total, total, true), 1);
        // A finished stage takes its dialog away, so the next stage starts with a fresh one.
        EXPECT_EQ(shownProgressDialog(), nullptr);
    }
    EXPECT_EQ(d->doProgressDlgProc(1, 10, true), 1);
    ASSERT_NE(shownProgressDialog(), nullptr);
    shownProgressDialog()->cancel();
    // The cancel is reported by the next progress call, which answers 0 and removes the dialog.
    // The work stops when its caller sees that answer.
    EXPECT_EQ(d->doProgressDlgProc(2, 10, true), 0);
    EXPECT_EQ(shownProgressDialog(), nullptr);
}

TEST_F(DialogTest, TooltipsFollowTheSetting)
{
    makeShown(300, 200);
    auto* ok = child<QPushButton>("okButton");
    // Each hover uses its own text, so a tooltip left over from an earlier hover cannot pass for
    // the new one.
    EXPECT_EQ(hoverTooltip(ok, "first"), QString("first"));
    // The setting is changed while the dialog is open and must work at the next hover, without
    // building a new dialog.
    QSettings().setValue("ENABLE_TOOLTIP", 0);
    EXPECT_NE(hoverTooltip(ok, "second"), QString("second"));
    QSettings().setValue("ENABLE_TOOLTIP", 1);
    EXPECT_EQ(hoverTooltip(ok, "third"), QString("third"));
    // A tooltip belongs to the whole application, so it is hidden here and does not stay up for
    // the next test.
    QToolTip::hideText();
}
