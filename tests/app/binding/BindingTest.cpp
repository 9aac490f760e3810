/*
 * Loads the image engine from lists of candidate paths and checks what the binding then passes on:
 * the source profile, the converted pixels and the progress calls. The loading tests build their
 * own QxImProc through bindingError. The fixture tests go through the global gQxLib_p and read
 * back with callsOf what the engine received.
 */
#include "EngineFixture.h"

#include "binding/QxImProc.h"
#include "binding/monitorIcc.h"
#include "support/failure.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Turns the outcome of the constructor into text: the message of the TextError, or a null QString
// when loading succeeds, so a test can compare both cases with one call.
QString bindingError(const QStringList& candidates)
{
    try {
        QxImProc proc(candidates);
    } catch (const qx::TextError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

TEST(Binding, MissingLibraryOrFunctionIsReportedByName)
{
    EXPECT_EQ(bindingError({"/nonexistent/libqxihushmark50.so"}), "cannot load image processing engine");
    EXPECT_EQ(bindingError({QStringLiteral(QX_STANDIN_ENGINE_NO_AUTOLEVEL)}),
              "Failed to get qxRGB2YCbCrAutoLevel function!");
    EXPECT_EQ(bindingError({QStringLiteral(QX_STANDIN_ENGINE)}), QString());
}

TEST(Binding, NeverLoadsFromTheCurrentFolder)
{
    // A relative path that names the stand-in from the current folder is skipped.
    const QString old = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back before the check.
    // bindingError catches the TextError, so a failed load still reaches the restoring call.
    QDir::setCurrent(QFileInfo(QStringLiteral(QX_STANDIN_ENGINE)).absolutePath());
    const QString relative = "./" + QFileInfo(QStringLiteral(QX_STANDIN_ENGINE)).fileName();
    const QString text = bindingError({relative, "doubles/" + relative.mid(2)});
    QDir::setCurrent(old);
    EXPECT_EQ(text, "cannot load image processing engine");
}

TEST(Binding, DefaultCandidatesStartInTheProgramsOwnFolders)
{
    const QStringList list = QxImProc::defaultEngineCandidates();
    ASSERT_EQ(list.size(), 3);
    const QString appDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(list[0], QDir::cleanPath(appDir + "/../" QX_PRIVATE_LIBDIR "/libqxihushmark50.so"));
    EXPECT_EQ(list[1], QDir::cleanPath(appDir + "/../lib/libqxihushmark50.so"));
    EXPECT_EQ(list[2], "qxihushmark50");
}

TEST_F(StandinEngineTest, SourceProfileKeepsLastValidBytesAndPairsFollowIt)
{
    const unsigned char bytes[40] = {1, 2, 3};
    gQxLib_p->setSrcICCData(bytes, 40);
    // A null pointer keeps the earlier address but takes the new size, so 40 becomes 12. The
    // getter returns the caller's own address, so the array has to outlive its use as a profile.
    gQxLib_p->setSrcICCData(nullptr, 12);
    EXPECT_EQ(gQxLib_p->srcIccData(), bytes);
    EXPECT_EQ(gQxLib_p->srcIccSize(), 12);

    unsigned char host[3] = {10, 20, 30};
    QXPSImage img{1, host, 3, 1, 1, 1};
    unsigned char out[4] = {};
    EXPECT_EQ(gQxLib_p->PS2QImage(nullptr, &img, out, 4, 1, 1, 1.0f), 1);
    auto calls = callsOf("PSImageICC2QImage");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].srcIcc, bytes);
    EXPECT_EQ(calls[0].srcIccSize, 12);
    // Offscreen there is no display profile: sRGB.
    EXPECT_EQ(calls[0].displayIcc, nullptr);
    EXPECT_EQ(calls[0].displayIccSize, 0);
    // The host pixel 10, 20, 30 comes out with its channels reversed, so the first byte is 30, and
    // the fourth byte is an opaque alpha.
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[3], 255);

    gQxLib_p->setSrcICCData(bytes, 0);
    gQxLib_p->PS2QImage(nullptr, &img, out, 4, 1, 1, 1.0f);
    EXPECT_EQ(callsOf("PSImageICC2QImage").back().srcIcc, nullptr);
    const QByteArray trace = gQxTrace_p->contents();
    EXPECT_TRUE(trace.contains("WQ-QxImProc() - PS2QImage - begin\nWQ-QxImProc() - PS2QImage, srcICCDataSize - 12\n"));
}

TEST(MonitorProfile, NoneWithoutAnXDisplay)
{
    // Starts from a non-null address, so the null found afterwards proves that the function wrote
    // it.
    const unsigned char* profile = reinterpret_cast<const unsigned char*>(1);
    EXPECT_EQ(qxGetMonitorIccProfile(&profile, 0, 0), 0);
    EXPECT_EQ(profile, nullptr);
    EXPECT_TRUE(readX11IccProfile(nullptr, 0).isEmpty());
}

TEST_F(StandinEngineTest, ProgressCallbacksReachTheDialog)
{
    TestDialog dialog;
    EXPECT_EQ(progProc(5, 10, static_cast<QxDialogLink*>(&dialog)), 1);
    EXPECT_EQ(progDlgProc(6, 10, static_cast<QxDialogLink*>(&dialog)), 1);
    dialog.cancelFinal = true;
    // Cancelling changes the answer to 0, but the step 7 of 10 is still delivered to the dialog.
    EXPECT_EQ(progDlgProc(7, 10, static_cast<QxDialogLink*>(&dialog)), 0);
    EXPECT_EQ(dialog.progress, (std::vector<std::pair<long, long>>{{5, 10}}));
    EXPECT_EQ(dialog.dialogProgress, (std::vector<std::pair<long, long>>{{6, 10}, {7, 10}}));
}
