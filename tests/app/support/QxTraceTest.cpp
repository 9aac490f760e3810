/*
 * Tests the two kinds of trace and the error report. A QxTrace object collects lines in memory and
 * writes them out on request, while the QXTRACE macros append to a file in the temp folder,
 * depending on an environment variable. Errors go to a message box or, without a visible window,
 * to the error stream, and leave a line in the trace either way.
 */
#include "ErrorBoxWatcher.h"
#include "TestEnvironment.h"

#include "support/QxTrace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Points the temp folder (and so the file trace) at a fresh folder.
class FileTraceTest : public ::testing::Test {
protected:
    // Must stay declared before tmpdir, whose initializer reads the path of this folder.
    QTemporaryDir dir;
    ScopedEnv tmpdir{"TMPDIR", dir.path().toStdString()};
    ScopedEnv traceOff{"QXTRACE", std::nullopt};
};

} // namespace

TEST(QxTrace, LinesHoldTextHyphenAndValue)
{
    QxTrace trace;
    trace.put("WQ-Main(), get param from IPC", "begin");
    trace.put("count", 42);
    trace.put("zero", 0);
    trace.put("ratio", 0.5);
    trace.put("text", QStringLiteral("W\u00e9"));
    int x = 0;
    trace.put("addr", static_cast<const void*>(&x));
    // The address differs from run to run, so the expected text is printed here with the same %p
    // format.
    char expectAddr[32];
    std::snprintf(expectAddr, sizeof expectAddr, "%p", static_cast<const void*>(&x));
    const QByteArray want = QByteArray("WQ-Main(), get param from IPC - begin\ncount - 42\nzero - 0\nratio - 0.5\n") +
                            "text - W\xc3\xa9\naddr - " + expectAddr + "\n";
    EXPECT_EQ(trace.contents(), want);
}

TEST(QxTrace, EverySaveWritesTheWholeTrace)
{
    QTemporaryDir dir;
    QxTrace trace;
    trace.put("a", "1");
    trace.saveToFile(dir.filePath("one.txt"));
    trace.put("b", "2");
    trace.saveToFile(dir.filePath("two.txt"));
    EXPECT_EQ(readBytes(dir.filePath("one.txt")), QByteArray("a - 1\n"));
    EXPECT_EQ(readBytes(dir.filePath("two.txt")), QByteArray("a - 1\nb - 2\n"));
    // A path that cannot be opened only complains on stderr.
    trace.saveToFile(dir.filePath("missing/folder/x.txt"));
    trace.saveToFile(QString());
    // Neither a successful nor a failed save empties or changes the trace.
    EXPECT_EQ(trace.contents(), QByteArray("a - 1\nb - 2\n"));
}

TEST(QxTrace, ErrorDialogTextsAndTraceLine)
{
    QxTrace trace;
    ErrorBoxWatcher watcher;
    trace.reportError(2006, "Unsupported image type", "3");
    // With an empty message the hyphen goes too, leaving just the code. The details "3" and "why"
    // appear in the box but not in the trace.
    trace.reportError(17, "", "why");
    ASSERT_EQ(watcher.boxes.size(), 2u);
    EXPECT_EQ(watcher.boxes[0].text, "Unsupported image type - Error Code: 2006");
    EXPECT_TRUE(watcher.boxes[0].informative.startsWith("3<p>The plug-in has encounterred an error"));
    EXPECT_EQ(watcher.boxes[1].text, "Error Code: 17");
    EXPECT_EQ(trace.contents(),
              QByteArray("Error - Unsupported image type - Error Code: 2006\nError - Error Code: 17\n"));
}

// On the offscreen platform nobody could close the box: the call returns at
// once with title, code and detail on the error stream, traced as before.
TEST(QxTrace, WithoutAVisibleWindowTheErrorGoesToTheErrorStream)
{
    // A box that did come up is closed, so the failure shows instead of a hang.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++boxes;
            box->close();
        }
    });
    // The timer can fire only while an event loop runs, as a modal box's own loop would. If
    // reportError() returns at once, no loop runs and the count stays 0.
    closer.start(50);

    QxTrace trace;
    ::testing::internal::CaptureStderr();
    trace.reportError(2006, "Unsupported image type", "3");
    trace.reportError(2007, "Unknown Exception from GUI", "");
    trace.reportError(17, "", "why");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes, 0);
    // The detail follows after a colon; the second report has none, so its line ends with the
    // code.
    EXPECT_EQ(errors, "Unsupported image type - Error Code: 2006: 3\n"
                      "Unknown Exception from GUI - Error Code: 2007\n"
                      "Error Code: 17: why\n");
    EXPECT_EQ(trace.contents(), QByteArray("Error - Unsupported image type - Error Code: 2006\n"
                                           "Error - Unknown Exception from GUI - Error Code: 2007\n"
                                           "Error - Error Code: 17\n"));
}

TEST(QxTrace, KnowledgeBaseQueryIsEncoded)
{
    const QString url = QxTrace::knowledgeBaseUrl("Proc Engine Not Found - Error Code: 2000&x=#");
    // An unencoded & would begin a new parameter and an unencoded # would end the query, cutting
    // the message short. Only the end of the URL is compared, which leaves the host open.
    EXPECT_TRUE(url.endsWith("/support/kb/index.php?View=search&s=1&q=Proc%20Engine%20Not%20Found%20-%20Error%20Code%"
                             "3A%202000%26x%3D%23&sb=Go"))
        << url.toStdString();
}

TEST_F(FileTraceTest, WritesOnlyWhenTheVariableIsSet)
{
    const QString path = qxFileTracePath();
    EXPECT_TRUE(path.startsWith(dir.path()));
    QXTRACE("a", 1);
    QXTRACE("b", "text");
    QXTRACE_INIT("x");
    EXPECT_FALSE(QFile::exists(path));

    // The variable is set while the process runs, so the macros have to look at it again and not
    // remember the earlier answer. The three calls made before must not turn up later: the file
    // starts with WB-int.
    setenv("QXTRACE", "", 1);
    QXTRACE("WB-int", -5);
    QXTRACE("WB-text", "CQXIPC_SHM_OPEN_NOT_READY");
    QXTRACE("WB-double", 0.25);
    QXTRACE("WB-null", static_cast<const void*>(nullptr));
    // Doubles are written in exponent form and a null pointer as glibc's %p prints it, "(nil)".
    // The second hyphen in the first line is the sign of -5.
    EXPECT_EQ(readBytes(path), QByteArray("WB-int - -5\nWB-text - CQXIPC_SHM_OPEN_NOT_READY\nWB-double - "
                                        "2.500000e-01\nWB-null - (nil)\n"));
    // Neither the group nor other users may read the trace file.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), 0);

    QXTRACE_INIT("session");
    // The file now starts with the session line, so QXTRACE_INIT replaces the four earlier lines,
    // unlike QXTRACE, which appends.
    const QByteArray init = readBytes(path);
    EXPECT_TRUE(init.startsWith("session new session\nSystem Information\n==================\nProcessor Architecture: "));
    EXPECT_EQ(init.count("Physical Memory: "), 2);
}

TEST_F(FileTraceTest, DoesNotFollowALinkAtTheTracePath)
{
    setenv("QXTRACE", "1", 1);
    const QString target = dir.filePath("victim.txt");
    ASSERT_TRUE(writeBytes(target, "keep\n"));
    ASSERT_TRUE(QFile::link(target, qxFileTracePath()));
    // Both ways of writing are tried, since following the link would add a line to the target in
    // one case and replace its content in the other.
    QXTRACE("line", 1);
    QXTRACE_INIT("x");
    EXPECT_EQ(readBytes(target), QByteArray("keep\n"));
}
