/*
 * Checks the text dumps of image planes and buffers, their readers, and the debug log. A dump
 * starts with a line holding width, height and channel count, followed by the samples row by row
 * with channels side by side. The tests go through real files: some save and read back, others
 * write a file by hand to feed a reader input that a writer would not produce. The fixture gives
 * each test an empty directory and removes it afterwards.
 */
#include "core/debugText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class DebugText : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("qx_debugtext_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    // The stream is a temporary, so the file is flushed and closed before the call returns and a
    // loader can read it at once.
    void write(const char* name, const std::string& text) const { std::ofstream(dir / name) << text; }
    std::string read(const char* name) const
    {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DebugText, IntegerPlanesRoundTrip)
{
    GIMG<short> a(7, 3), b(7, 3);
    // The values run from -27000 to 27002, so both signs are covered without leaving the range of
    // short.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            a.row(y)[x] = short((x - 3) * 9000 + y);
    ASSERT_EQ(saveTxt16s(path("a.txt").c_str(), a), 1);
    EXPECT_EQ(read("a.txt").substr(0, 6), "7 3 1\n");
    ASSERT_EQ(loadTxt16s(path("a.txt").c_str(), b), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(b.row(y)[x], a.row(y)[x]);
}

TEST_F(DebugText, SaturationAndLowByte)
{
    // Out-of-range tokens: saturated for 16 bits, the low byte for 8 bits.
    write("big.txt", "2 1 1\n40000 -40000\n");
    GIMG<short> s(2, 1);
    ASSERT_EQ(loadTxt16s(path("big.txt").c_str(), s), 1);
    EXPECT_EQ(s.row(0)[0], 32767);
    EXPECT_EQ(s.row(0)[1], -32768);
    GIMG<unsigned char> u(2, 1);
    // 258 is 256 + 2 and 511 is 256 + 255, so the low bytes are 2 and 255.
    write("b8.txt", "2 1 1\n258 511\n");
    ASSERT_EQ(loadTxt8u(path("b8.txt").c_str(), u), 1);
    EXPECT_EQ(u.row(0)[0], 2);
    EXPECT_EQ(u.row(0)[1], 255);
}

TEST_F(DebugText, ThreeChannelsClampAndChannelReaders)
{
    IMG3<float> img(2, 1);
    // Two pixels of three channels. The writer limits values to -1000..1000, so the first two
    // samples do not survive a round trip.
    const float v[6] = {5000.0f, -1e9f, 0.5f, 1.5f, -0.5f, 0.25f};
    std::copy(v, v + 6, img.row(0));
    ASSERT_EQ(saveTxt32fC3(path("c3.txt").c_str(), img), 1);
    EXPECT_EQ(read("c3.txt"), "2 1 3\n1.000000e+03 -1.000000e+03 5.000000e-01 1.500000e+00 -5.000000e-01 2.500000e-01 \n");

    GIMG<float> ch(2, 1);
    // Channels count from 1, so channel 2 picks elements 1 and 4 of the row: -1e9, stored as
    // -1000, and -0.5.
    ASSERT_EQ(loadTxtChannel32f(path("c3.txt").c_str(), ch, 2), 1);
    EXPECT_FLOAT_EQ(ch.row(0)[0], -1000.0f);
    EXPECT_FLOAT_EQ(ch.row(0)[1], -0.5f);

    // Channel 2 of pixel 0 is 1.5, of pixel 1 -0.5.
    write("f3.txt", "2 1 3\n0.1 1.5 0.2 0.3 -0.5 0.4\n");
    GIMG<short> s(2, 1);
    // Full scale is 32767: 1.5 saturates, and -0.5 gives -16383.5, which is cut towards zero.
    ASSERT_EQ(loadTxtChannel16s(path("f3.txt").c_str(), s, 2), 1);
    EXPECT_EQ(s.row(0)[0], 32767);
    EXPECT_EQ(s.row(0)[1], -16383);
    EXPECT_EQ(loadTxtChannel16s(path("f3.txt").c_str(), s, 4), 0); // not that many channels

    IMG3<float> back(2, 1);
    ASSERT_EQ(loadTxt32fC3(path("c3.txt").c_str(), back), 1);
    EXPECT_FLOAT_EQ(back.row(0)[3], 1.5f);
}

TEST_F(DebugText, HeaderMismatchAndMissingFileFail)
{
    GIMG<short> s(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            s.row(y)[x] = 11;
    // The height differs here and the channel count in the next file. Either must be refused
    // before a sample is stored, so the 11s have to survive.
    write("wrong.txt", "3 2 1\n1 2 3 4 5 6\n");
    EXPECT_EQ(loadTxt16s(path("wrong.txt").c_str(), s), 0);
    write("c3.txt", "3 3 3\n");
    EXPECT_EQ(loadTxt16s(path("c3.txt").c_str(), s), 0);
    EXPECT_EQ(loadTxt16s(path("absent.txt").c_str(), s), 0);
    EXPECT_EQ(s.row(1)[1], 11);
    EXPECT_EQ(saveTxt16s(path("no/such/dir.txt").c_str(), s), 0);
}

TEST_F(DebugText, ClippedReaderSkipsSurplusAndZeroesTheRest)
{
    write("wide.txt", "4 3 1\n1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    GIMG<float> small(2, 2);
    ASSERT_EQ(loadTxtClipped32f(path("wide.txt").c_str(), small), 1);
    EXPECT_EQ(small.row(0)[0], 1.0f);
    EXPECT_EQ(small.row(0)[1], 2.0f);
    // Getting 5 here shows that the surplus 3 and 4 of the first line were read past, not taken as
    // the start of the next row.
    EXPECT_EQ(small.row(1)[0], 5.0f);
    EXPECT_EQ(small.row(1)[1], 6.0f);

    GIMG<float> large(5, 4);
    // A fill other than 0 proves that the reader itself clears what the file does not cover.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            large.row(y)[x] = -7.0f;
    ASSERT_EQ(loadTxtClipped32f(path("wide.txt").c_str(), large), 1);
    EXPECT_EQ(large.row(2)[3], 12.0f);
    EXPECT_EQ(large.row(2)[4], 0.0f);
    EXPECT_EQ(large.row(3)[0], 0.0f);
}

TEST_F(DebugText, PlanesAndBuffersWritePixelsSideBySide)
{
    GIMG<float> p0(2, 1), p1(2, 1);
    p0.row(0)[0] = 1.0f;
    p0.row(0)[1] = 2.0f;
    p1.row(0)[0] = 3.0f;
    p1.row(0)[1] = 4000.0f;
    GIMG<float>* planes[2] = {&p0, &p1};
    // Pixel 0 of both planes comes first, then pixel 1, which gives 1, 3, 2 and 4000 limited to
    // 1000.
    ASSERT_EQ(saveTxtPlanes32f(path("p.txt").c_str(), planes, 2), 1);
    EXPECT_EQ(read("p.txt"), "2 1 2\n1.000000e+00 3.000000e+00 2.000000e+00 1.000000e+03 \n");

    const short buf[2][3] = {{1, -2, 3}, {4, 5, -6}};
    ASSERT_EQ(saveTxtBuf16s(path("b.txt").c_str(), &buf[0][0], 6, 3, 2), 1);
    EXPECT_EQ(read("b.txt"), "3 2 1\n1 -2 3 \n4 5 -6 \n");
}

TEST_F(DebugText, LogLivesInTempDirAndRefusesLinks)
{
    ::setenv("TMPDIR", dir.c_str(), 1);
    const fs::path log = debugLogPath();
    // This has to stop the test on a mismatch, as the steps below append to the file at that path
    // and then remove it.
    ASSERT_EQ(log, dir / "dbg.log");
    EXPECT_EQ(appendDebugLog("first"), 1);
    EXPECT_EQ(appendDebugLog("second"), 1);
    EXPECT_EQ(read("dbg.log"), "first\nsecond\n");

    // The link can only be created once the path is free.
    fs::remove(log);
    write("target.txt", "keep\n");
    fs::create_symlink(dir / "target.txt", log);
    EXPECT_EQ(appendDebugLog("sneak"), 0);
    EXPECT_EQ(read("target.txt"), "keep\n");
}

} // namespace
