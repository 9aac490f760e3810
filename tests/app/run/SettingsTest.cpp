// What the dialog remembers between runs, the preferences, the help entries,
// and the application object's switches: tooltips, failures in handlers,
// the dark palette.
#include "DialogFixture.h"
#include "UrlCatcher.h"

#include "dialog/QxHeaderButton.h"
#include "dialog/QxPreferencesDialog.h"
#include "dialog/helpLinks.h"
#include "startup/QXApp.h"
#include "startup/QxStyle.h"
#include "support/failure.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>

#include <stdexcept>

namespace {

// Reads the dialog's state through its widgets or its public accessors, so a test compares what
// the user would see and not the stored keys.
class Settings : public DialogFixture
{
protected:
    bool headerOpen(int g) const
    {
        // Group g counts from zero while the object names count from one: headerOpen(1) reads
        // "header2".
        return child<QxHeaderButton>(QStringLiteral("header%1").arg(g + 1).toLatin1().constData())->isChecked();
    }
    int brightness() const { return m_dialog->autoBrightness(); }
};

// An object whose event handler fails.
class Failing : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // Only the user event throws. Other events take the QObject path, so a queued call that
        // has this object as its context can still be delivered.
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

} // namespace

TEST_F(Settings, FirstRunDefaultsThenTheNextRunReopensAsLeft)
{
    MyMainWindow* d = makeShown(400, 300);
    EXPECT_TRUE(headerOpen(0));
    EXPECT_FALSE(headerOpen(1));
    EXPECT_FALSE(headerOpen(2));
    EXPECT_EQ(brightness(), 0);
    EXPECT_FALSE(d->leftPanelIsHidden());
    EXPECT_FALSE(d->rightPanelIsHidden());

    // The user opens Detail Recovery, picks Strong, hides the right panel,
    // resizes the window and leaves with Cancel.
    QTest::mouseClick(child<QxHeaderButton>("header2"), Qt::LeftButton);
    // The number at the end of the object name is the value that autoBrightness() has to give in
    // the second run, here 2.
    QTest::mouseClick(child<QRadioButton>("brightnessBox_2"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("rightToggle"), Qt::LeftButton);
    d->resize(1000, 700);
    // Leaving with Cancel has to store the state too, since the second dialog below is checked
    // against what was set here.
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);

    d = make(400, 300);
    EXPECT_TRUE(headerOpen(0));
    EXPECT_TRUE(headerOpen(1));
    EXPECT_FALSE(headerOpen(2));
    EXPECT_EQ(brightness(), 2);
    EXPECT_TRUE(d->rightPanelIsHidden());
    EXPECT_FALSE(d->leftPanelIsHidden());
    // The window as it was left (the layout may widen it by a few pixels).
    EXPECT_EQ(d->height(), 700);
    EXPECT_NEAR(d->width(), 1000, 40);
    EXPECT_EQ(d->previewMode(), 0) << "the preview mode always starts at RGB";
}

TEST_F(Settings, ARunWithoutWindowKeepsTheWindowGeometry)
{
    MyMainWindow* d = makeShown(400, 300);
    d->resize(1000, 700);
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    // The bytes stored by the first run are the reference. They must not be empty, or the
    // comparison at the end would also hold if no run had ever stored a geometry.
    const QByteArray geometry = QSettings().value("geometry").toByteArray();
    ASSERT_FALSE(geometry.isEmpty());
    d = make(400, 300);
    // The second run goes from make() straight through processing to OK, without makeShown().
    // Writing the geometry of a window that was never laid out for the user would replace the size
    // left by the first run.
    d->doPreProcessing(false);
    d->okClicked();
    EXPECT_EQ(QSettings().value("geometry").toByteArray(), geometry);
}

TEST_F(Settings, PreferencesShowTheSettingsAndOnlyOkStoresThem)
{
    {
        // The block destroys the dialog before the keys are looked at, so a store on destruction
        // would be noticed as well as one on Cancel.
        QxPreferencesDialog first;
        EXPECT_EQ(first.windowTitle(), QString("Preferences"));
        EXPECT_TRUE(first.absoluteButton()->isChecked());
        EXPECT_TRUE(first.tooltipBox()->isChecked());
        // Off until switched on: what the update manager does without the key.
        EXPECT_FALSE(first.autoUpdateBox()->isChecked());
        first.relativeButton()->setChecked(true);
        first.tooltipBox()->setChecked(false);
        first.autoUpdateBox()->setChecked(true);
        first.buttons()->button(QDialogButtonBox::Cancel)->click();
    }
    QSettings settings;
    // The test is for missing keys, not for default values: a Cancel that wrote the defaults back
    // would otherwise go unnoticed.
    EXPECT_FALSE(settings.contains("STARTUP_MODE"));
    EXPECT_FALSE(settings.contains("ENABLE_TOOLTIP"));
    EXPECT_FALSE(settings.contains("ENABLE_AUTOUPD"));
    {
        QxPreferencesDialog second;
        // All three switches are set to the opposite of what the first dialog showed, so neither
        // the stored values nor the third dialog can match by falling back to a default.
        second.relativeButton()->setChecked(true);
        second.tooltipBox()->setChecked(false);
        second.autoUpdateBox()->setChecked(true);
        second.buttons()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(second.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings.value("STARTUP_MODE").toInt(), 1);
    EXPECT_EQ(settings.value("ENABLE_TOOLTIP").toInt(), 0);
    EXPECT_EQ(settings.value("ENABLE_AUTOUPD").toInt(), 1);
    QxPreferencesDialog third;
    EXPECT_TRUE(third.relativeButton()->isChecked());
    EXPECT_FALSE(third.tooltipBox()->isChecked());
    EXPECT_TRUE(third.autoUpdateBox()->isChecked());
}

TEST_F(Settings, HelpEntriesOpenTheirPagesAndTheGuideOfTheLocale)
{
    MyMainWindow* d = make(120, 90);
    UrlCatcher catcher;
    const QList<QAction*> actions = d->menu()->actions();
    // The entries are picked by their position in the menu, so inserting or moving an action
    // shifts them. The catcher keeps the order of the triggers: opened[0] comes from entry 4, the
    // guide, and opened[1] to opened[4] from entries 5 to 8, the web pages.
    for (int i : {4, 5, 6, 7, 8})
        actions[i]->trigger();
    ASSERT_EQ(catcher.opened.size(), 5);
    EXPECT_TRUE(catcher.opened[0].isLocalFile());
    // Either file name is accepted because the menu entry follows the locale of the machine that
    // runs the test. The calls with explicit locales below pin down which name belongs to which.
    EXPECT_TRUE(catcher.opened[0].path().endsWith("/UsersGuide.pdf") ||
                catcher.opened[0].path().endsWith("/UsersGuide_jp.pdf"));
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(catcher.opened[i].scheme(), QString("https")) << i;

    EXPECT_TRUE(qxhelp::userGuide("ja_JP").path().endsWith("/UsersGuide_jp.pdf"));
    EXPECT_TRUE(qxhelp::userGuide("en_US").path().endsWith("/UsersGuide.pdf"));
    // With the file name removed both URLs must be the same folder: the locale changes the name of
    // the guide, not its place.
    EXPECT_EQ(qxhelp::userGuide("ja_JP").adjusted(QUrl::RemoveFilename),
              qxhelp::userGuide("de_DE").adjusted(QUrl::RemoveFilename));
    EXPECT_NE(qxhelp::supportPage("ja_JP"), qxhelp::supportPage("en_GB"));
}

TEST_F(Settings, TooltipsSwitchedOffAreSwallowedForEveryWidget)
{
    // The cast relies on main.cpp, which runs the tests with QXApp as the application class.
    auto* app = static_cast<QXApp*>(QCoreApplication::instance());
    MyMainWindow* d = makeShown(300, 200);
    app->setMainWindow(d);
    QWidget* slider = d->slider("MST"); // no event filter of the dialog on it
    EXPECT_EQ(hoverTooltip(slider, "shown"), QString("shown"));
    // Written while the window is open: the switch has to act on the next hover, without a new
    // dialog or a restart.
    QSettings().setValue("ENABLE_TOOLTIP", 0);
    // Only the new text is ruled out, because what the helper returns when no tooltip comes up
    // does not matter here.
    EXPECT_NE(hoverTooltip(slider, "swallowed"), QString("swallowed"));
    QSettings().setValue("ENABLE_TOOLTIP", 1);
    EXPECT_EQ(hoverTooltip(slider, "again"), QString("again"));
    QToolTip::hideText();
    // The application object outlives this test, so it must not keep a pointer to the test's
    // dialog.
    app->setMainWindow(nullptr);
}

TEST(Application, AFailureInAHandlerIsKeptAndLeavesTheEventLoop)
{
    Failing failing;
    // The event is posted from a zero timer so that it is delivered while exec() runs. The
    // exception then has to end the loop with -1, whereas the fallback timer below would end it
    // with 7, and the two outcomes cannot be confused.
    QTimer::singleShot(0, &failing, [&failing] { QCoreApplication::postEvent(&failing, new QEvent(QEvent::User)); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); }); // a stuck loop ends the test anyway
    EXPECT_EQ(QCoreApplication::exec(), -1);
    EXPECT_TRUE(qx::hasPendingFailure());
    // Rethrowing also uses up the stored failure, so the check after it finds none pending.
    EXPECT_THROW(qx::rethrowPendingFailure(), std::runtime_error);
    EXPECT_FALSE(qx::hasPendingFailure());
}

TEST(Application, DarkPaletteFromTheStyle)
{
    QxStyle style;
    QPalette p;
    style.polish(p);
    // The colours are compared in each group because QPalette stores them per group: setting only
    // the active one would leave inactive windows and disabled widgets with other colours.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(group, QPalette::Base), QColor(88, 88, 88));
        EXPECT_EQ(p.color(group, QPalette::Light), QColor(88, 88, 88));
        EXPECT_EQ(p.color(group, QPalette::Highlight), QColor(66, 128, 255));
        EXPECT_EQ(p.color(group, QPalette::Window), QColor(50, 50, 50));
    }
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Button), QColor(50, 50, 50));
}

