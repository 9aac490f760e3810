// One run of the dialog: what happens before it shows, the final render on
// OK, Cancel, and the result and parameters the program reads back.
#include "DialogFixture.h"
#include "TestEnvironment.h"

#include "binding/QxImProc.h"
#include "presets/presetFolders.h"
#include "update/QxUpdateManager.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class RunResult : public DialogFixture
{
protected:
    // The engine's result for the final render.
    void engineAnswers(int rc) { log->denoiseResult = rc; }

    // The host rows as they were made by make(): the stand-in inverts them.
    bool hostInverted(const std::vector<unsigned char>& before) const
    {
        // A byte never equals 255 minus itself, so rows left untouched cannot pass for inverted
        // ones.
        for (size_t i = 0; i < before.size(); ++i)
            if (m_host[i] != 255 - before[i])
                return false;
        return true;
    }
};

} // namespace

TEST_F(RunResult, PreProcessingEstimatesConvertsARelativeRecordAndRendersTheFirstPreview)
{
    piParam start = qxparam::defaults();
    // RMD 1 marks a relative record, whose strength is a ratio to the estimated noise; after
    // pre-processing it has to be 0.
    start.RMD = 1;
    start.MST = 1.0; // the estimate's own strength
    MyMainWindow* d = makeShown(900, 700, &start);
    const int undo = historyDepth();
    // Drops whatever was recorded while the dialog was made and shown, so that the single estimate
    // counted below belongs to pre-processing.
    log->clear();
    EXPECT_TRUE(d->doPreProcessing(true));
    ASSERT_EQ(callsOf("qxHm4NoiseEst").size(), 1u);
    EXPECT_EQ(callsOf("qxHm4NoiseEst")[0].width, 900);
    EXPECT_FLOAT_EQ(d->getNoiseProfile()->luma, 0.05f); // what the stand-in estimates

    // Shown absolute, without a new history entry.
    piParam expected;
    // The expected strength comes from the same conversion with the dialog's own profile, so the
    // test does not repeat the formula as a fixed number.
    QxImProc::piParamRelative2Abs(&start, &expected, d->getNoiseProfile());
    EXPECT_EQ(d->getParams().RMD, 0);
    EXPECT_DOUBLE_EQ(d->getParams().MST, expected.MST);
    EXPECT_NEAR(d->slider("MST")->value(), expected.MST, 1e-9);
    EXPECT_EQ(historyDepth(), undo);

    EXPECT_DOUBLE_EQ(d->canvas()->getZoom(), 2.0);
    EXPECT_EQ(child<QLabel>("zoomLabel")->text(), QString("200.0%"));
    EXPECT_FALSE(callsOf("qxDenoiseHm4").empty()) << "the first preview is rendered";
}

TEST_F(RunResult, OkRendersTheWholeImageInPlaceAndSetsTheResult)
{
    // The engine's answer and the run's result count differently: 1 from the engine is success and
    // becomes 0, 0 becomes 1 as for Cancel, and a negative answer becomes -1.
    struct Case {
        int engine, result;
    } cases[] = {{1, 0}, {0, 1}, {-7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        log->clear(); // the preview succeeds
        MyMainWindow* d = makeShown(120, 90);
        d->doPreProcessing(true);
        // A copy, because the final render writes into the host's rows themselves.
        const std::vector<unsigned char> before = m_host;
        log->clear();
        // Set only after the preview has been rendered and the log cleared, so that it applies to
        // the final render alone.
        engineAnswers(c.engine);
        QSignalSpy ended(d, &MyMainWindow::runEnded);
        QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
        EXPECT_EQ(d->erroCode(), c.result);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(ended.count(), 1);
        const auto runs = callsOf("qxDenoiseHm4");
        // One call for the whole image at full size: the log was cleared after the preview, so its
        // calls are not counted here.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].width, 120);
        EXPECT_EQ(runs[0].height, 90);
        EXPECT_EQ(runs[0].decimation, 1);
        EXPECT_TRUE(runs[0].hadCallback);
        // Compares two truth values: the rows have to be inverted for answer 1 and must not be for
        // 0 and -7.
        EXPECT_EQ(hostInverted(before), c.engine == 1);
    }
}

TEST_F(RunResult, CancelInTheProgressWindowEndsTheRunAsCancelled)
{
    MyMainWindow* d = make(120, 90);
    d->doPreProcessing(false);
    // The user presses Cancel while a stage runs; the next report notices it.
    d->doProgressDlgProc(1, 10, true);
    QProgressDialog* progress = shownProgressDialog();
    ASSERT_NE(progress, nullptr);
    // This only marks the progress window as cancelled; the run itself starts with okClicked() and
    // learns of it at its next progress report.
    progress->cancel();
    d->okClicked();
    EXPECT_EQ(d->erroCode(), 1);
    // The callback handed 0 back to the engine, which is its request to stop.
    EXPECT_EQ(log->progressResultSeen, 0);
}

TEST_F(RunResult, StartupModeChoosesTheFormOfTheParametersHandedBack)
{
    // All four combinations run, to show that the setting alone decides the form handed back,
    // whatever form the host sent.
    for (int mode : {0, 1}) {
        for (int sentRelative : {0, 1}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(sentRelative));
            // Written before the dialog is made, so it is in place for the whole run.
            QSettings().setValue("STARTUP_MODE", mode);
            piParam start = qxparam::defaults();
            start.RMD = sentRelative;
            // 1.5 is a ratio to the estimate, 0.4 a strength as the slider shows it.
            start.MST = sentRelative ? 1.5 : 0.4;
            MyMainWindow* d = make(120, 90, &start);
            d->doPreProcessing(false);
            // Taken before OK, which may turn the dialog's record into the relative form.
            const piParam shown = d->getParams();
            d->okClicked();
            ASSERT_EQ(d->erroCode(), 0);
            EXPECT_EQ(d->getParamsPtr()->RMD, mode);
            if (mode == 1) {
                piParam back;
                // Ratios cannot be compared with the shown strength directly, so the result is
                // converted back with the same profile. The tolerance covers the rounding on the
                // way there and back.
                QxImProc::piParamRelative2Abs(d->getParamsPtr(), &back, d->getNoiseProfile());
                EXPECT_NEAR(back.MST, shown.MST, 1e-4);
            } else {
                EXPECT_DOUBLE_EQ(d->getParamsPtr()->MST, shown.MST);
            }
        }
    }
}

// A host may send values the sliders cannot show, or no number at all. The
// dialog starts with each brought into its slider's range (a non-finite one
// at its default) and runs exactly as with that in-range record.
TEST_F(RunResult, HostValuesBeyondTheSlidersRunAsTheSlidersShowThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // sent goes into the host's record; shown is what the dialog has to make of it.
    struct Slot {
        const char* code;
        double sent, shown;
    };
    // Numbers beyond a range go to its nearer end, so DSS 99 becomes 35 and -1 becomes 5, while an
    // infinite or NaN DSS takes the default 20. The choices work otherwise: RMD 5 and -1 both
    // count as 0, and so do DMD 7 and -2, whereas DMD 1, 2 and 3 are kept.
    const std::vector<std::vector<Slot>> records = {
        {{"RMD", 5, 0}, {"ACC", 7, 1}, {"NCB", 9, 4}, {"MAG", 2, 1}, {"MDB", 5, 1}, {"AAG", 3, 1}, {"DMD", 7, 0},
         {"DSS", 99, 35}},
        {{"RMD", 1, 1}, {"ACC", 7, 1}, {"DMD", 3, 3}, {"DSS", -inf, 20}},
        {{"MST", 1000, 1}, {"NRB", 2, 1}, {"NGD", 2, 1}, {"ASN", 3, 1}, {"AHN", 3, 1}, {"DMD", 1, 1}},
        {{"RMD", -1, 0}, {"MST", -5, 0}, {"NRB", -2, -1}, {"NGD", -2, -1}, {"ASN", -3, -1}, {"AHN", -3, -1},
         {"ACC", -1, 0}, {"NCB", -1, 0}, {"MAG", -1, 0}, {"MDB", -1, 0}, {"AAG", -1, 0}, {"DMD", -2, 0},
         {"DSS", -1, 5}},
        {{"MST", nan, 0}, {"NRB", inf, 0}, {"NGD", -inf, 0}, {"ASN", nan, 0}, {"AHN", nan, 0}, {"ACC", inf, 0},
         {"NCB", nan, 1}, {"MAG", nan, 0}, {"MDB", inf, 0}, {"AAG", -inf, 0}, {"DMD", 2, 2}, {"DSS", nan, 20}},
    };
    struct Run {
        piParam shown;
        StandinCall call;
    };
    // One complete run: the parameters are noted after pre-processing, then OK is pressed and the
    // last engine call is kept. Everything is returned by value, so two runs can be compared
    // although each makes its own dialog.
    const auto runWith = [this](const piParam& start) {
        MyMainWindow* d = make(120, 90, &start);
        d->doPreProcessing(false);
        Run r{d->getParams(), {}};
        // The fields show rounded text, hence the wide tolerance; the exact comparison is made on
        // the records below.
        for (const QString& code : MyMainWindow::sliderCodes())
            EXPECT_NEAR(d->slider(code)->editField()->text().toDouble(), qxparam::value(r.shown, code), 0.01)
                << code.toStdString();
        log->clear();
        d->okClicked();
        EXPECT_EQ(d->erroCode(), 0);
        const auto calls = callsOf("qxDenoiseHm4");
        // Without an engine call r.call stays zeroed.
        if (!calls.empty())
            r.call = calls.back();
        return r;
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.front().code + std::to_string(record.front().sent));
        piParam sent = qxparam::defaults(), inRange = qxparam::defaults();
        // Gives the first two records a strength to work with; the other three replace it with an
        // MST of their own.
        sent.MST = inRange.MST = 0.4;
        for (const Slot& s : record) {
            qxparam::setValue(sent, QString::fromLatin1(s.code), s.sent);
            qxparam::setValue(inRange, QString::fromLatin1(s.code), s.shown);
        }
        const Run a = runWith(sent), b = runWith(inRange);
        // Compared byte by byte, which is stricter than ==: even 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(std::memcmp(&a.shown, &b.shown, sizeof(piParam)), 0);
        EXPECT_EQ(std::memcmp(a.call.profile, b.call.profile, sizeof a.call.profile), 0);
        EXPECT_EQ(a.call.deblur, b.call.deblur);
        EXPECT_EQ(a.call.grain, b.call.grain);
        EXPECT_EQ(a.call.blackLevel, b.call.blackLevel);
        EXPECT_EQ(a.call.chromaSmooth, b.call.chromaSmooth);
        EXPECT_EQ(a.call.chromaLevel, b.call.chromaLevel);
        EXPECT_EQ(a.call.rowBanding, b.call.rowBanding);
        EXPECT_EQ(a.call.colBanding, b.call.colBanding);
    }

    // A relative record whose ratio is no number: the strength made absolute
    // is none either, and takes its default.
    piParam relative = qxparam::defaults();
    relative.RMD = 1;
    relative.MST = nan;
    // Finite as a double but far beyond the range of a float. If it reached the engine's float
    // profile unclamped, it would turn up there as infinity.
    relative.NRB = 1e300;
    const Run r = runWith(relative);
    EXPECT_EQ(r.shown.RMD, 0);
    EXPECT_EQ(r.shown.MST, 0.0);
    for (float v : r.call.profile)
        EXPECT_TRUE(std::isfinite(v));
}

// A relative host record is shown made absolute and within the sliders'
// ranges. Undo back to the start brings exactly that back, in the fields and
// in what the engine renders, and OK then hands back what it hands back
// without the edit.
TEST_F(RunResult, UndoToTheStartShowsAndRendersWhatTheRelativeRecordOpenedAs)
{
    // An ordinary ratio, one that is no number, and one that is finite but far too large.
    const double ratios[] = {3.0, std::numeric_limits<double>::quiet_NaN(), 1e300};
    for (const double ratio : ratios) {
        SCOPED_TRACE(ratio);
        piParam start = qxparam::defaults();
        start.RMD = 1;
        start.MST = ratio;

        // The reference run: the same record, confirmed without an edit.
        MyMainWindow* plain = make(120, 90, &start);
        plain->doPreProcessing(false);
        plain->okClicked();
        ASSERT_EQ(plain->erroCode(), 0);
        // Copied by value, so that it outlasts this dialog.
        const piParam handedBack = *plain->getParamsPtr();

        MyMainWindow* d = makeShown(120, 90, &start);
        log->clear();
        d->doPreProcessing(true);
        ASSERT_FALSE(callsOf("qxDenoiseHm4").empty());
        // The last call of pre-processing is the preview the user first sees, and the one undo has
        // to reproduce.
        const StandinCall opened = callsOf("qxDenoiseHm4").back();
        const piParam shown = d->getParams();
        QStringList fields;
        for (const QString& code : MyMainWindow::sliderCodes())
            fields << d->slider(code)->editField()->text();

        // Edits a slot other than the strength, so undo has to bring back the whole record with
        // the strength still absolute, not just the edited value.
        enter("MDB", "0.5");
        QTest::mouseClick(child<QToolButton>("undoButton"), Qt::LeftButton);
        QStringList undone;
        for (const QString& code : MyMainWindow::sliderCodes())
            undone << d->slider(code)->editField()->text();
        EXPECT_EQ(undone, fields);
        // Undo has to lead to the converted and clamped record the dialog showed, not to the
        // relative one the host sent.
        EXPECT_EQ(std::memcmp(d->getParamsPtr(), &shown, sizeof(piParam)), 0);
        const StandinCall preview = callsOf("qxDenoiseHm4").back();
        EXPECT_EQ(std::memcmp(preview.profile, opened.profile, sizeof opened.profile), 0);
        EXPECT_EQ(preview.deblur, opened.deblur);

        log->clear();
        QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
        ASSERT_EQ(d->erroCode(), 0);
        ASSERT_EQ(callsOf("qxDenoiseHm4").size(), 1u);
        EXPECT_EQ(std::memcmp(callsOf("qxDenoiseHm4")[0].profile, opened.profile, sizeof opened.profile), 0);
        // The edit and its undo must leave no trace in what the host gets, down to the last bit.
        EXPECT_EQ(std::memcmp(d->getParamsPtr(), &handedBack, sizeof(piParam)), 0);
    }
}

TEST_F(RunResult, OnlyOkAndCancelCloseTheWindow)
{
    MyMainWindow* d = makeShown(120, 90);
    d->doPreProcessing(true);
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(d->close());
    EXPECT_TRUE(d->isVisible());
    // The result stays at -1 until OK or Cancel has ended the run.
    EXPECT_EQ(d->erroCode(), -1);
    // Attached after the refused close, so it counts the signal of Cancel alone.
    QSignalSpy ended(d, &MyMainWindow::runEnded);
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->erroCode(), 1);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(RunResult, InteractiveRunChecksForUpdatesAndShowsTheFirstPreset)
{
    const QString folder = qxpresetfolders::userFolder();
    // Nothing ensures that the folder exists yet, and the file cannot be written without it.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString preset = QDir(folder).filePath(QStringLiteral("Run_Result_Test.qpp"));
    ASSERT_TRUE(writeBytes(preset, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><QuillexLabs><QuillexHushmark "
                                   "Version=\"5.0.1\"><Run_Result_Test NAME=\"Run Result Test\" Mod=\"1\"><Parameters "
                                   "Overall_Strength=\"300\" Mode=\"0\"/></Run_Result_Test></QuillexHushmark>"
                                   "</QuillexLabs></root>\n"));
    // Deletes the preset even when an ASSERT in the loop below leaves the test early; otherwise it
    // would stay in the list for later tests.
    struct Removal {
        QString path;
        ~Removal() { QFile::remove(path); }
    } removal{preset};

    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        {
            // The block ends s before the dialog is made, and its destructor writes out pending
            // changes. Both rounds start from the same old date, so the second does not depend on
            // the first.
            QSettings s;
            s.setValue(QxUpdateManager::kEnableKey, 1);
            s.setValue("LAST_AUTOUPD", "20200101");
            s.setValue(QxUpdateManager::kServerKey, "http://127.0.0.1:9"); // nobody answers
        }
        MyMainWindow* d = make(120, 90);
        QListWidget* list = child<QListWidget>("presetList");
        ASSERT_GT(list->count(), 0);
        // Used only in the failure message, to show the colour the entry had before
        // pre-processing.
        const QColor before = list->item(0)->background().color();
        d->doPreProcessing(interactive);
        const QString today = QDate::currentDate().toString("yyyyMMdd");
        // Comparing with interactive checks both directions: the date has to move to today in an
        // interactive run and must stay as it was in the other.
        EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString() == today, interactive);
        // The grey background marks the entry of the preset being shown, here the first in the
        // list.
        EXPECT_EQ(list->item(0)->background().color() == QColor(150, 150, 150), interactive) << before.name().toStdString();
    }
}

TEST_F(RunResult, ClosingWithTheFocusInASliderFieldIsSafe)
{
    // The field loses the focus while the dialog's children are destroyed,
    // after the dialog's own state is gone.
    MyMainWindow* d = makeShown(120, 90);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    QLineEdit* field = d->slider("MST")->editField();
    field->setFocus();
    // Typed without Return, so the field is left with an unfinished edit when it loses the focus.
    QTest::keyClicks(field, "0.4");
    // Without the focus in the field, destroying the dialog would not lead through the case meant
    // here.
    ASSERT_TRUE(field->hasFocus());
    // Destroys the dialog on the spot; getting past this line without a crash is the whole check.
    m_dialog.reset();
    SUCCEED();
}
