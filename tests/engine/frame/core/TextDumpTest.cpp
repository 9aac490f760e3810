/*
 * Checks that planes are written as text in one exact layout and read back again. A file starts
 * with a width and height line, followed by one line per row; the pointer and count form writes
 * the values alone. spit and slurp let the tests set and inspect the raw bytes without the code
 * under test. Messages go to standard output, so the tests capture it around calls that report
 * something, and each capture has to be ended before the next one starts.
 */
#include "frame/core/textDump.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace qxframe;
using namespace qxtest;

namespace {

// Each test below passes its own file name, so tests running at the same time do not overwrite
// each other's file.
std::string tempPath(const std::string& name) { return ::testing::TempDir() + "frame_text_" + name; }

// Binary mode keeps line ends as they are on disk, which the exact comparisons need. A file that
// cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// reader opens it.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FrameTextWrite, ExactLayoutOfEveryWriter)
{
    PlaneBuffer<float> f;
    allocPlane(f, 2, 1);
    f.row(0)[0] = 1.5f;
    f.row(0)[1] = -2.0f;
    const std::string p = tempPath("w.txt");
    ASSERT_EQ(writeTxt_32f(p.c_str(), f), 1);
    // Every value is followed by a space, the last one of a row included.
    EXPECT_EQ(slurp(p), "2 1\n1.500000e+00 -2.000000e+00 \n");

    PlaneBuffer<Complex32f> c;
    allocPlane(c, 1, 2);
    c.row(0)[0] = Complex32f(1.0f, -0.5f);
    c.row(1)[0] = Complex32f(0.0f, 3.0f);
    ASSERT_EQ(writeTxt_32f(p.c_str(), c), 1);
    // A complex pixel takes two numbers, real part first, but the header still counts pixels.
    EXPECT_EQ(slurp(p), "1 2\n1.000000e+00 -5.000000e-01 \n0.000000e+00 3.000000e+00 \n");

    PlaneBuffer<u8> b;
    allocPlanePixels(b, 2, 1, 3);
    for (int i = 0; i < 6; ++i)
        b.row(0)[i] = u8(250 + i);
    ASSERT_EQ(writeTxt_8u(p.c_str(), b, packedC3), 1);
    EXPECT_EQ(slurp(p), "2 1\n250 251 252 253 254 255 \n");
    // With a bare pointer and a count there is no size to record, so no header line is written.
    ASSERT_EQ(writeTxt_8u(p.c_str(), b.data, 3), 1);
    EXPECT_EQ(slurp(p), "250 251 252 \n");

    PlaneBuffer<u8> noRows, emptyRows;
    allocPlane(noRows, 5, 0);
    ASSERT_EQ(writeTxt_8u(p.c_str(), noRows), 1);
    // No rows leaves just the header, while two rows of width 0 below still give two line ends.
    EXPECT_EQ(slurp(p), "5 0\n");
    allocPlane(emptyRows, 0, 2);
    ASSERT_EQ(writeTxt_8u(p.c_str(), emptyRows), 1);
    EXPECT_EQ(slurp(p), "0 2\n\n\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(writeTxt_32f("/nonexistent-folder/x.txt", f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file for write: /nonexistent-folder/x.txt\n");
}

// Write then read gives the plane back: bytes exactly, floats to the seven
// digits of "%e".
TEST(FrameTextRead, RoundTrips)
{
    const std::string p = tempPath("rt.txt");
    PlaneBuffer<u8> b, bBack;
    allocPlane(b, 7, 3);
    fillRandom(b, 1, 0, 255);
    allocPlane(bBack, 7, 3);
    ASSERT_EQ(writeTxt_8u(p.c_str(), b), 1);
    ASSERT_EQ(readTxt_8u(p.c_str(), bBack), 1);
    EXPECT_EQ(firstDifference(b, bBack), "");

    PlaneBuffer<u8> c3, c3Back;
    allocPlanePixels(c3, 4, 2, 3);
    fillRandom(c3, 2, 0, 255, 3);
    ASSERT_EQ(writeTxt_8u(p.c_str(), c3, packedC3), 1);
    testing::internal::CaptureStdout();
    // c3Back is empty, so the reader has to size it from the header; what it prints meanwhile is
    // captured and dropped.
    ASSERT_EQ(readTxt_8u(p.c_str(), c3Back, packedC3), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(firstDifference(c3, c3Back, 3), "");

    PlaneBuffer<float> f, fBack;
    allocPlane(f, 5, 4);
    fillRandom(f, 3, -1e4, 1e4);
    // A tiny value checks that the exponent survives. The tolerance below scales with the value,
    // since a fixed one would accept 0 here.
    f.row(0)[0] = 1e-30f;
    allocPlane(fBack, 5, 4);
    float* const keep = fBack.data;
    ASSERT_EQ(writeTxt_32f(p.c_str(), f), 1);
    ASSERT_EQ(readTxt_32f(p.c_str(), fBack), 1);
    EXPECT_EQ(fBack.data, keep); // the right size keeps its buffer
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_NEAR(fBack.row(y)[x], f.row(y)[x], 5e-7 * std::fabs(f.row(y)[x]));
}

TEST(FrameTextRead, SizeFromTheFileAndLowByteStorage)
{
    const std::string p = tempPath("sz.txt");
    spit(p, "3 2\n300 -1 7 \n0 255 256 \n");
    PlaneBuffer<u8> b;
    allocPlane(b, 4, 4);
    testing::internal::CaptureStdout();
    ASSERT_EQ(readTxt_8u(p.c_str(), b), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: readTxt_8u: image size not match " + p + " 3 2\n");
    EXPECT_EQ(b.size, Size(3, 2));
    // Values outside the byte range keep their low 8 bits instead of saturating: 300 - 256 = 44,
    // -1 becomes 255 and 256 becomes 0.
    EXPECT_EQ(b.row(0)[0], 44);
    EXPECT_EQ(b.row(0)[1], 255);
    EXPECT_EQ(b.row(1)[2], 0);

    // A failed reallocation leaves the plane empty.
    PlaneBuffer<u8> other;
    allocPlane(other, 1, 1);
    {
        AllocFailureScope fail(0);
        testing::internal::CaptureStdout();
        EXPECT_THROW(readTxt_8u(p.c_str(), other), MemoryException);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(other.data, nullptr);
    EXPECT_EQ(other.size, Size());
}

// Bad headers leave the plane as it was; short or damaged bodies zero what
// could not be read; both return 0.
TEST(FrameTextRead, BadFilesReturnZero)
{
    const std::string p = tempPath("bad.txt");
    PlaneBuffer<float> f;
    allocPlane(f, 2, 2);
    for (int y = 0; y < 2; ++y)
        f.row(y)[0] = f.row(y)[1] = 9.0f;
    // The last header asks for 10000000000 pixels and has to be refused before the plane is
    // touched, like the empty, non-numeric and negative ones.
    for (const char* text : {"", "abc\n1 2\n", "-1 2\n", "2 -3\n", "100000 100000\n1 2 3\n"}) {
        spit(p, text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(readTxt_32f(p.c_str(), f), 0) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: readTxt_32f: bad header " + p + "\n");
        EXPECT_EQ(f.size, Size(2, 2));
        EXPECT_EQ(f.row(1)[1], 9.0f);
    }
    struct Case {
        const char* text;
        float want[4];
    };
    // In the second case reading stops at the x, so the 3 and 4 behind it are not used. The plane
    // still holds 1, 2, 3 from the first case, so the expected zeros also show that old values are
    // cleared.
    for (const Case& c : {Case{"2 2\n1 2 \n3 \n", {1, 2, 3, 0}}, Case{"2 2\n1 x 3 4\n", {1, 0, 0, 0}}}) {
        spit(p, c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(readTxt_32f(p.c_str(), f), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("file ends early"), std::string::npos);
        EXPECT_EQ(f.row(0)[0], c.want[0]);
        EXPECT_EQ(f.row(0)[1], c.want[1]);
        EXPECT_EQ(f.row(1)[0], c.want[2]);
        EXPECT_EQ(f.row(1)[1], c.want[3]);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(readTxt_32f("/nonexistent-folder/x.txt", f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open file for read: /nonexistent-folder/x.txt\n");
}

} // namespace
