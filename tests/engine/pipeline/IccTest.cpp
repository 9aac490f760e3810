// Colour management of the display buffer and of host rows, checked against a
// direct LittleCMS transform of the same pixels.
#include "DisplayTestHost.h"
#include "iccProfiles.h"
#include "pipeline/iccConvert.h"
#include "qxihushmark50.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

using qxtest::Display;
using qxtest::HostImage;
using qxtest::noisyHost;

using qxtest::profileBytes;
std::vector<uint8_t> srgbBytes() { return qxtest::srgbProfile(); }
std::vector<uint8_t> wideBytes() { return qxtest::wideGamutProfile(); }

// Packed pixels through a transform made directly with LittleCMS.
std::vector<uint8_t> direct(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                            const std::vector<uint8_t>& pixels, cmsUInt32Number format, int count)
{
    // An empty vector stands for the built-in sRGB profile, which is how the tests express a side
    // without a profile.
    cmsHPROFILE a = from.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(from.data(), from.size());
    cmsHPROFILE b = to.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(to.data(), to.size());
    // The tests compare the converted bytes for equality, so the rendering intent chosen here is
    // part of what they expect. Both sides use the same pixel format, which is why the output can
    // have the size of the input.
    cmsHTRANSFORM t = cmsCreateTransform(a, format, b, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<uint8_t> out(pixels.size());
    // count is in pixels, not bytes: a 45 x 13 area is 585 pixels in 1755 bytes.
    cmsDoTransform(t, pixels.data(), out.data(), count);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return out;
}

// Red, green, blue of the w x h display area, packed.
std::vector<uint8_t> packed(const Display& d, int w, int h)
{
    // Leaves out the fourth byte of each display pixel and the row padding, which gives the layout
    // that TYPE_RGB_8 describes.
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                v.push_back(uint8_t(d.rgb(x, y, c)));
    return v;
}

// A host image with saturated primaries and greys among the noise.
HostImage testImage(int w, int h)
{
    HostImage host = noisyHost(QX_PS_RGB8, w, h, 21);
    // These go to the start of row 0 in this order, and the tests rely on the positions: x = 1 is
    // green and x = 4 is white.
    const int special[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            host.set(i, 0, c, special[i][c]);
    return host;
}

struct Managed {
    // The same host image drawn twice at the same size and scale. plain is the input from which
    // the expected managed pixels are computed.
    Display plain, managed;
    int result;
};

Managed runManaged(HostImage& host, const IccProfilePair& pair, float scale, int dw, int dh)
{
    Managed m{Display(dw, dh), Display(dw, dh), 0};
    QXPSImage rec = host.record();
    EXPECT_EQ(PSImage2QImage(&rec, m.plain.data(), m.plain.rowBytes, dw, dh, scale), 1);
    // The export takes a pointer to a pair that is not const, so it gets a copy of the caller's.
    IccProfilePair p = pair;
    m.result = PSImageICC2QImage(&p, &rec, m.managed.data(), m.managed.rowBytes, dw, dh, scale);
    return m;
}

TEST(Icc, SrgbToSrgbIsTheIdentityWithinRounding)
{
    const auto srgb = srgbBytes();
    HostImage host = testImage(45, 13);
    const IccProfilePair pair{srgb.data(), int(srgb.size()), srgb.data(), int(srgb.size())};
    Managed m = runManaged(host, pair, 1.0f, 45, 13);
    ASSERT_EQ(m.result, 1);
    const auto before = packed(m.plain, 45, 13), after = packed(m.managed, 45, 13);
    EXPECT_EQ(after, direct(srgb, srgb, before, TYPE_RGB_8, 45 * 13));
    // The exact comparison above would also accept a shared error; this one ties the result to the
    // unconverted pixels, with one level allowed for rounding.
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i], 1) << i;
}

TEST(Icc, WideGamutSourceMatchesLittleCmsAndChangesSaturatedColours)
{
    const auto wide = wideBytes();
    const auto srgb = srgbBytes();
    HostImage host = testImage(45, 13);
    for (float scale : {1.0f, 0.7f}) {
        // The size of the scaled picture rounded down: 45 * 0.7 = 31.5 gives 31 and 13 * 0.7 = 9.1
        // gives 9.
        const int dw = scale == 1.0f ? 45 : 31, dh = scale == 1.0f ? 13 : 9;
        const IccProfilePair pair{wide.data(), int(wide.size()), srgb.data(), int(srgb.size())};
        Managed m = runManaged(host, pair, scale, dw, dh);
        ASSERT_EQ(m.result, 1);
        // The expected pixels come from the already scaled plain view, so the test also fixes the
        // order: scale first, convert afterwards.
        EXPECT_EQ(packed(m.managed, dw, dh), direct(wide, srgb, packed(m.plain, dw, dh), TYPE_RGB_8, dw * dh));
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                ASSERT_EQ(m.managed.pixel(x, y)[3], 255);
        // Only at scale 1 do the special colours keep their known positions in row 0.
        if (scale != 1.0f)
            continue;
        // Adobe green lies far outside sRGB: clipped, and red and blue pulled in.
        EXPECT_LT(m.managed.rgb(1, 0, 0), 10);
        EXPECT_EQ(m.managed.rgb(1, 0, 1), 255);
        EXPECT_NE(packed(m.managed, 45, 13), packed(m.plain, 45, 13));
        for (int c = 0; c < 3; ++c) // white stays white
            EXPECT_EQ(m.managed.rgb(4, 0, c), 255);
    }
}

TEST(Icc, MissingSourceProfileStandsForSrgb)
{
    const auto wide = wideBytes();
    HostImage host = testImage(17, 5);
    const IccProfilePair pair{nullptr, 0, wide.data(), int(wide.size())};
    Managed m = runManaged(host, pair, 1.0f, 17, 5);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(packed(m.managed, 17, 5), direct({}, wide, packed(m.plain, 17, 5), TYPE_RGB_8, 17 * 5));
}

TEST(Icc, EmptyPairsConvertNothing)
{
    const auto srgb = srgbBytes();
    HostImage host = testImage(9, 4);
    // The pointers are good and the sizes 0, so this shows that a size of 0 alone makes a profile
    // count as absent. The direct call below shows the same for a null pointer with a size of 5.
    const IccProfilePair sizesZero{srgb.data(), 0, srgb.data(), 0};
    Managed m = runManaged(host, sizesZero, 1.0f, 9, 4);
    EXPECT_EQ(m.result, 1);
    EXPECT_EQ(m.managed.bytes, m.plain.bytes);
    // Four rows of 16 bytes, each holding four pixels of four bytes, all set to 7 so that a
    // conversion would show.
    std::vector<uint8_t> buf(64, 7);
    EXPECT_EQ(iccConvertQImage(nullptr, 5, nullptr, 5, buf.data(), 16, 4, 4), 1);
    EXPECT_EQ(buf, std::vector<uint8_t>(64, 7));
}

TEST(Icc, UnusableProfilesFailWithTheColoursUnconverted)
{
    const auto srgb = srgbBytes();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // A well-formed profile with a single channel. It opens without trouble but does not fit RGB
    // pixels, so it reaches a later point of failure than the garbage does.
    const auto gray = profileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    std::vector<uint8_t> garbage(600);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    // An ICC header is 128 bytes long, so 100 bytes end inside it.
    const std::vector<uint8_t> truncated(srgb.begin(), srgb.begin() + 100);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool asSource;
    };
    const Case cases[] = {{"garbage source", &garbage, true},      {"garbage display", &garbage, false},
                          {"truncated source", &truncated, true},  {"gray source", &gray, true},
                          {"gray display", &gray, false}};
    HostImage host = testImage(13, 7);
    for (const Case& k : cases) {
        // Both sides start as good sRGB and one is replaced, so the failure belongs to that side.
        IccProfilePair pair{srgb.data(), int(srgb.size()), srgb.data(), int(srgb.size())};
        if (k.asSource)
            pair.srcProfile = k.bytes->data(), pair.srcSize = int(k.bytes->size());
        else
            pair.displayProfile = k.bytes->data(), pair.displaySize = int(k.bytes->size());
        Managed m = runManaged(host, pair, 1.0f, 13, 7);
        EXPECT_EQ(m.result, 0) << k.what;
        // Failure still leaves a complete picture in the display buffer: the same bytes the
        // unmanaged export writes.
        EXPECT_EQ(m.managed.bytes, m.plain.bytes) << k.what;
    }
}

// Profile bytes come from another process: only the size given may be read,
// whatever the profile's header claims. The bytes end at an unreadable page.
TEST(Icc, ReadsNoFurtherThanTheSizeGiven)
{
    const auto wide = wideBytes();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The profile size rounded up to whole pages, plus one page as a guard. With 4096-byte pages,
    // 600 bytes would give 1 + 1 pages, or 8192 bytes.
    const size_t span = ((wide.size() + page - 1) / page + 1) * page;
    void* mem = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    uint8_t* end = static_cast<uint8_t*>(mem) + span - page;
    // From here on, touching a byte at or after end stops the process, so reading too far cannot
    // go unnoticed.
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    HostImage host = testImage(8, 3);
    // The whole profile, one byte less, half of it, and 140 bytes, which is the header and 12
    // more. Each round copies the bytes again, so they end exactly at the guard page.
    for (size_t keep : {wide.size(), wide.size() - 1, wide.size() / 2, size_t(140)}) {
        uint8_t* start = end - keep;
        std::memcpy(start, wide.data(), keep);
        // The header starts with the profile size as a big-endian 32-bit number. 0x7f in its first
        // byte makes it at least 2130706432.
        start[0] = 0x7f; // declared size far beyond the bytes
        const IccProfilePair pair{start, int(keep), nullptr, 0};
        Managed m = runManaged(host, pair, 1.0f, 8, 3);
        // Every byte there: converts as usual; fewer: may fail, never reads on.
        if (keep == wide.size()) {
            EXPECT_EQ(m.result, 1);
        } else {
            EXPECT_TRUE(m.result == 0 || m.result == 1) << keep;
        }
    }
    munmap(mem, span);
}

TEST(Icc, AlphaBytesKeepTheirValues)
{
    const auto wide = wideBytes();
    std::vector<uint8_t> buf(4 * 10 * 3);
    // Gives the alpha bytes many different values, the first being 3 * 13 = 39, so forcing them to
    // 255 would be caught.
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = uint8_t(i * 13);
    const auto orig = buf;
    ASSERT_EQ(iccConvertQImage(wide.data(), int(wide.size()), nullptr, 0, buf.data(), 40, 10, 3), 1);
    for (size_t i = 3; i < buf.size(); i += 4)
        EXPECT_EQ(buf[i], orig[i]) << i;
    EXPECT_NE(buf, orig);
}

// More threads than any fixed table of slots would hold.
TEST(Icc, LargeTeamsConvertEveryRow)
{
    const auto wide = wideBytes();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(80);
    HostImage host = testImage(23, 300);
    const IccProfilePair pair{wide.data(), int(wide.size()), nullptr, 0};
    Managed m = runManaged(host, pair, 1.0f, 23, 300);
    // Restored before the assertions, because a failing ASSERT leaves the function at once and
    // later tests would run with 80 threads.
    omp_set_num_threads(saved);
    ASSERT_EQ(m.result, 1);
    EXPECT_EQ(packed(m.managed, 23, 300), direct(wide, {}, packed(m.plain, 23, 300), TYPE_RGB_8, 23 * 300));
}

TEST(IccHostRows, EightBitRowsMatchLittleCmsAndKeepThePadding)
{
    const auto wide = wideBytes();
    HostImage host = testImage(19, 6);
    const auto orig = host.bytes;
    ASSERT_EQ(iccConvert(wide.data(), int(wide.size()), nullptr, 0, host.bytes.data(), true, host.rowBytes, 19, 6), 1);
    for (int y = 0; y < 6; ++y) {
        // 19 pixels of three bytes make 57; the rest of the row is padding and must come back as
        // it was.
        const std::vector<uint8_t> row(orig.begin() + y * host.rowBytes, orig.begin() + y * host.rowBytes + 57);
        const auto want = direct(wide, {}, row, TYPE_RGB_8, 19);
        for (int i = 0; i < host.rowBytes; ++i)
            ASSERT_EQ(host.bytes[y * host.rowBytes + i], i < 57 ? want[i] : orig[y * host.rowBytes + i]) << y << " " << i;
    }
}

TEST(IccHostRows, SixteenBitSamplesScaleOntoTheFullRangeAndBack)
{
    const auto wide = wideBytes();
    const auto srgb = srgbBytes();
    HostImage host = noisyHost(QX_PS_RGB16, 11, 4, 8);
    // Two pixels that hold both ends of the host scale, its middle and the smallest steps above 0.
    const int edge[] = {32768, 1, 0, 32767, 16384, 2};
    for (int i = 0; i < 6; ++i)
        host.set(i / 3, 0, i % 3, edge[i]);
    HostImage orig = host;
    ASSERT_EQ(iccConvert(wide.data(), int(wide.size()), srgb.data(), int(srgb.size()), host.bytes.data(), false,
                         host.rowBytes, 11, 4),
              1);
    for (int y = 0; y < 4; ++y) {
        std::vector<uint8_t> in(11 * 6);
        for (int x = 0; x < 11; ++x)
            for (int c = 0; c < 3; ++c) {
                // The mapping the conversion must follow: cap at 32767, then double. 16384 becomes
                // 32768, while 32767 and 32768 both become 65534.
                const uint16_t v = uint16_t(std::min(orig.get(x, y, c), 32767) * 2);
                std::memcpy(in.data() + 6 * x + 2 * c, &v, 2);
            }
        const auto out = direct(wide, srgb, in, TYPE_RGB_16, 11);
        for (int x = 0; x < 11; ++x)
            for (int c = 0; c < 3; ++c) {
                uint16_t v;
                std::memcpy(&v, out.data() + 6 * x + 2 * c, 2);
                // Halving undoes the doubling. Even 65535 comes back as 32767, so a converted
                // sample never reaches 32768.
                ASSERT_EQ(host.get(x, y, c), v >> 1) << x << "," << y;
                ASSERT_LE(host.get(x, y, c), 32767);
            }
        // 11 pixels of six bytes end at byte 66, where the padding begins.
        for (int b = 66; b < host.rowBytes; ++b)
            ASSERT_EQ(host.bytes[y * host.rowBytes + b], orig.bytes[y * host.rowBytes + b]);
    }
}

TEST(IccHostRows, UnusableProfileLeavesRowsUnchanged)
{
    HostImage host = testImage(5, 2);
    const auto orig = host.bytes;
    const uint8_t junk[200] = {1, 2, 3};
    // The host rows are converted in place, so the failure has to be found before the first row is
    // written.
    EXPECT_EQ(iccConvert(junk, 200, nullptr, 0, host.bytes.data(), true, host.rowBytes, 5, 2), 0);
    EXPECT_EQ(host.bytes, orig);
}

} // namespace
