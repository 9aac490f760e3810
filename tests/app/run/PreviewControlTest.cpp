// Steering the preview from the keyboard, the mouse and the space bar, the
// side panels and the snapshots, in the dialog under the program's own
// application object.
#include "DialogFixture.h"

#include "dialog/QxHeaderButton.h"
#include "startup/QXApp.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>

namespace {

// Tests call start() once and then steer the dialog through key(), mouse events or its buttons.
// shown() reads the view from the image data, so it can be compared with what the dialog and its
// buttons say.
class PreviewControl : public DialogFixture
{
protected:
    // Shown, pre-processed, and known to the application object.
    MyMainWindow* start(int w = 1200, int h = 900)
    {
        MyMainWindow* d = makeShown(w, h);
        // Shortcuts act in the active window only.
        d->activateWindow();
        // An EXPECT and not an ASSERT, since ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        d->doPreProcessing(false);
        app()->setMainWindow(d);
        return d;
    }
    void TearDown() override
    {
        // The application object gets its window taken away first, so it holds no pointer to the
        // dialog while the fixture is taken down.
        app()->setMainWindow(nullptr);
        DialogFixture::TearDown();
    }
    // The static cast is unchecked: this executable has to create a QXApp as its application
    // object.
    static QXApp* app() { return static_cast<QXApp*>(QCoreApplication::instance()); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(m_dialog.get(), Qt::Key(k), mods);
    }
    // The image data's view mode: what the canvas shows (0 original, 1 preview).
    int shown() const { return m_dialog->getImageData()->viewMode(); }
};

} // namespace

TEST_F(PreviewControl, ZoomKeysStepLikeTheButtons)
{
    MyMainWindow* d = start();
    QxImage* c = d->canvas();
    c->setZoom(0);
    d->zoomChanged();
    // From 0 the first press gives 1.0, then the zoom rises in whole steps; the fifth press finds
    // 4.0 as the upper end and changes nothing.
    for (double expected : {1.0, 2.0, 3.0, 4.0, 4.0}) {
        key(Qt::Key_Plus);
        EXPECT_DOUBLE_EQ(c->getZoom(), expected);
    }
    key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(c->getZoom(), 3.0);
    // Equal zooms in like Plus, which shares its key on many keyboards and needs Shift there.
    key(Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(c->getZoom(), 4.0);
    EXPECT_EQ(child<QLabel>("zoomLabel")->text(), QString("400.0%"));
    // From 4.0 three presses lead to 1.0, and the fourth has to leave it there.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(c->getZoom(), 1.0) << "never below 100 % from above";
    // With Ctrl the keys belong to the shortcuts, not to the single-key table.
    key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(c->getZoom(), 1.0);
}

TEST_F(PreviewControl, EveryWayOfSwitchingEndsInTheSameView)
{
    start(400, 300);
    auto* original = child<QToolButton>("originalButton");
    auto* preview = child<QToolButton>("previewButton");
    struct Way {
        const char* name;
        std::function<void()> toOriginal, toPreview;
    };
    // The order within a pair matters: the mouse shows the original only while pressed, so its
    // toPreview is the release that belongs to the press in toOriginal. Each way ends in the
    // preview, from which the next one starts.
    const Way ways[] = {
        {"buttons", [&] { QTest::mouseClick(original, Qt::LeftButton); },
         [&] { QTest::mouseClick(preview, Qt::LeftButton); }},
        {"keys", [&] { key(Qt::Key_1); }, [&] { key(Qt::Key_2); }},
        // A button's shortcut clicks it after a short animation.
        {"shortcuts",
         [&] {
             // Sent to the window and not to a widget, so that the key arrives the way the window
             // system would deliver it.
             QTest::keyClick(m_dialog->windowHandle(), Qt::Key_1, Qt::ControlModifier);
             waitFor([&] { return shown() == 0; });
         },
         [&] {
             QTest::keyClick(m_dialog->windowHandle(), Qt::Key_2, Qt::ControlModifier);
             waitFor([&] { return shown() == 1; });
         }},
        {"mouse on the canvas", [&] { QTest::mousePress(m_dialog->canvas(), Qt::LeftButton); },
         [&] { QTest::mouseRelease(m_dialog->canvas(), Qt::LeftButton); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        w.toOriginal();
        // The dialog's mode, the image data's mode and the checked button are three separate
        // states that have to agree after every switch.
        EXPECT_EQ(m_dialog->viewModeNow(), 0);
        EXPECT_EQ(shown(), 0);
        EXPECT_TRUE(original->isChecked());
        w.toPreview();
        EXPECT_EQ(m_dialog->viewModeNow(), 1);
        EXPECT_EQ(shown(), 1);
        EXPECT_TRUE(preview->isChecked());
    }
}

TEST_F(PreviewControl, SpaceBarShowsTheOriginalWhileHeldWhereverTheFocusIs)
{
    start(400, 300);
    // A text field is the hardest place for the focus, because it would normally take the space as
    // input. It is emptied so that a single space getting through would show.
    QLineEdit* field = m_dialog->slider("MST")->editField();
    field->setFocus();
    field->setText(QString());

    QTest::keyPress(field, Qt::Key_Space);
    EXPECT_EQ(shown(), 0);
    // The repeats of a held bar change nothing and reach nobody.
    for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
        // A held key arrives as release and press pairs marked as repeats, which is the last
        // argument here. Taking such a release for a real one would make the view flicker to the
        // preview.
        QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        EXPECT_TRUE(QCoreApplication::sendEvent(field, &repeat));
        EXPECT_EQ(shown(), 0);
    }
    QTest::keyRelease(field, Qt::Key_Space);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(field->text(), QString()) << "the field never saw a space";

    // While the mouse holds the original, releasing it does not switch back
    // as long as the bar is down.
    QTest::keyPress(field, Qt::Key_Space);
    QTest::mousePress(m_dialog->canvas(), Qt::LeftButton);
    QTest::mouseRelease(m_dialog->canvas(), Qt::LeftButton);
    // Bar and mouse both hold the original, and only when the last of them lets go does the
    // preview return.
    EXPECT_EQ(shown(), 0);
    QTest::keyRelease(field, Qt::Key_Space);
    EXPECT_EQ(shown(), 1);

    // Switched off (the preset panel's save dialog): spaces are typed.
    m_dialog->setHandleSpaceKey(false);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), QString(" "));
    EXPECT_EQ(shown(), 1);
}

TEST_F(PreviewControl, LetterKeysChooseModesFoldGroupsAndSnap)
{
    MyMainWindow* d = start(400, 300);
    SignalLog modes(d, &MyMainWindow::previewModeChanged);
    // The keys act one after another on the same dialog, so each row gives the state after all
    // keys so far. Z, Y and X change only the brightness and leave the mode: B sets mode 4, which
    // stays through Z and Y until A sets 0, and A in turn keeps brightness 1.
    const struct {
        int key, mode, brightness;
    } cases[] = {{Qt::Key_L, 1, 0}, {Qt::Key_L, 1, 0}, {Qt::Key_C, 2, 0}, {Qt::Key_R, 3, 0},
                 {Qt::Key_B, 4, 0}, {Qt::Key_Z, 4, 2}, {Qt::Key_Y, 4, 1}, {Qt::Key_A, 0, 1},
                 {Qt::Key_X, 0, 0}};
    for (const auto& c : cases) {
        key(c.key);
        EXPECT_EQ(d->previewMode(), c.mode) << c.key;
        EXPECT_EQ(d->autoBrightness(), c.brightness) << c.key;
    }
    // Nine keys less the repeated L make 8, so the three brightness keys send the signal as well.
    EXPECT_EQ(modes.count(), 8) << "the second L sends nothing";

    QxHeaderButton* const headers[3] = {child<QxHeaderButton>("header1"), child<QxHeaderButton>("header2"),
                                        child<QxHeaderButton>("header3")};
    const int keys[3] = {Qt::Key_N, Qt::Key_D, Qt::Key_G};
    for (int g = 0; g < 3; ++g) {
        // Read before the key is pressed, so the test holds whether a group starts open or folded.
        const bool open = headers[g]->isChecked();
        key(keys[g]);
        EXPECT_NE(headers[g]->isChecked(), open) << g;
    }
    key(Qt::Key_S);
    EXPECT_EQ(d->snapshotList().size(), 1);
}

TEST_F(PreviewControl, SidePanelsFoldAwayAndComeBack)
{
    MyMainWindow* d = start(400, 300);
    auto* splitter = child<QSplitter>("splitter");
    struct Side {
        const char* toggle;
        int index;
        Qt::ArrowType shownArrow, hiddenArrow;
        std::function<bool()> hidden;
    };
    // The arrow points outwards while the panel is shown and inwards when it is hidden, so the two
    // sides are mirror images. Index 1 of the splitter lies between the panels.
    const Side sides[] = {{"leftToggle", 0, Qt::LeftArrow, Qt::RightArrow, [d] { return d->leftPanelIsHidden(); }},
                          {"rightToggle", 2, Qt::RightArrow, Qt::LeftArrow, [d] { return d->rightPanelIsHidden(); }}};
    for (const Side& s : sides) {
        SCOPED_TRACE(s.toggle);
        auto* toggle = child<QToolButton>(s.toggle);
        // Both widths are taken before the click, as a hidden panel no longer shows what it
        // occupied.
        const int canvasWidth = d->canvas()->parentWidget()->width();
        const int panelWidth = splitter->widget(s.index)->width();
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(s.hidden());
        EXPECT_FALSE(splitter->widget(s.index)->isVisible());
        EXPECT_EQ(toggle->arrowType(), s.hiddenArrow);
        // At least the panel's width has to be gained; the splitter handle beside it may add a few
        // pixels.
        EXPECT_GE(d->canvas()->parentWidget()->width(), canvasWidth + panelWidth);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(s.hidden());
        EXPECT_TRUE(splitter->widget(s.index)->isVisible());
        EXPECT_EQ(toggle->arrowType(), s.shownArrow);
    }
}

TEST_F(PreviewControl, SnapshotsRecallTheirParametersUpToNinetyNine)
{
    MyMainWindow* d = start(400, 300);
    auto* snap = child<QToolButton>("snapButton");
    auto* prev = child<QToolButton>("prevButton");
    auto* next = child<QToolButton>("nextButton");

    // One snapshot: Prev re-applies it and leaves the buttons alone.
    enter("MST", "0.25");
    QTest::mouseClick(snap, Qt::LeftButton);
    EXPECT_EQ(snap->text(), QString("Snap-1"));
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    enter("MST", "0.75");
    // A recalled snapshot does not leave the Original view.
    QTest::mouseClick(child<QToolButton>("originalButton"), Qt::LeftButton);
    // Taken after the switch to the original, so that the one entry added below comes from the
    // recall alone.
    const int depth = historyDepth();
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(d->getParams().MST, 0.25);
    EXPECT_DOUBLE_EQ(d->params().value("MST"), 0.25);
    EXPECT_EQ(d->viewModeNow(), 0);
    EXPECT_EQ(historyDepth(), depth + 1);
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(snap->text(), QString("Snap-1"));

    // 98 more, each with its own strength: then the Snap button is off.
    for (int i = 2; i <= 99; ++i) {
        // Snapshot i gets strength i / 100, so a recalled value tells which snapshot it came from.
        // The first keeps 0.25, which number 25 has too; there the button's text tells them apart.
        piParam p = d->getParams();
        p.MST = i / 100.0;
        d->setParams(&p);
        snap->click();
    }
    EXPECT_FALSE(snap->isEnabled());
    EXPECT_EQ(snap->text(), QString("Snap-99"));
    // 98 steps back from Snap-99 end at Snap-1.
    for (int i = 98; i >= 1; --i)
        prev->click();
    EXPECT_EQ(snap->text(), QString("Snap-1"));
    // With several snapshots Prev goes off at the first one, unlike above, where the only snapshot
    // could be applied again.
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_DOUBLE_EQ(d->getParams().MST, 0.25);
    next->click();
    next->click();
    EXPECT_EQ(snap->text(), QString("Snap-3"));
    // Two steps on from the first is the third snapshot, made with 3 / 100.
    EXPECT_DOUBLE_EQ(d->getParams().MST, 0.03);
    EXPECT_TRUE(prev->isEnabled());
}
