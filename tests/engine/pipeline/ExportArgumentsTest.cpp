// The C boundary. Every export called with one argument it cannot use returns
// its failure code before any work, with nothing the caller passed changed;
// what the contracts accept (any banding width, any entry of a caller's table,
// host rows at any address) is processed without undefined behaviour.
#include "DisplayTestHost.h"
#include "core/progress.h"
#include "qxihushmark50.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qxtest::Display;
using qxtest::HostImage;
using qxtest::noisyHost;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The user pointer is the address of Caller::calls, so a progress callback leaves a count that
// changed() can see even if the record's own fields end where they began.
int countCall(int, int, void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}

// Everything a call can reach, made afresh for every case.
struct Caller {
    static constexpr int kW = 48, kH = 36;
    HostImage host8 = noisyHost(QX_PS_RGB8, kW, kH, 1);
    HostImage host16 = noisyHost(QX_PS_RGB16, kW, kH, 2);
    Display display{kW, kH};
    // 144 bytes of pixels plus 5 of padding give 149 per row. This member must stay declared above
    // rgb, because members are initialised in declaration order and the constructor sizes rgb from
    // it: 149 * 36 = 5364 bytes.
    int rgbStep = 3 * kW + 5;
    std::vector<uint8_t> rgb;
    // 3 * 48 + 32 = 176 entries, filled with 7 rather than 0 so that a call which merely cleared
    // the table would still be reported. It serves as the output of the banding call and as the
    // row table of the denoise call.
    std::vector<int32_t> table = std::vector<int32_t>(3 * kW + 32, 7);
    float profile[6] = {0.05f, 0.04f, 0.06f, 0.05f, 0.05f, 0.3f};
    // The noise estimate writes its defaults on entry, whatever follows.
    float estimate[6] = {1e-5f, 1e-5f, 1e-5f, 1e-5f, 1e-5f, 0.3f};
    int calls = 0;
    ProgressRec progress{0, 0, &countCall, &calls, 0};

    Caller() : rgb(size_t(rgbStep) * kH)
    {
        // Dark, so that every view and brightening would change it.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 7 % 61);
    }
    // progress holds the address of this object's own calls, so a copy would count its callbacks
    // in the original.
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // What differs from a fresh caller; empty when nothing does.
    std::string changed() const
    {
        const Caller fresh;
        std::string out;
        // Joins the labels with a comma, as in "preview rows, profile". The tests match this text
        // exactly, so renaming a label or reordering the notes can change an expectation.
        auto note = [&out](bool same, const char* what) {
            if (!same)
                out += std::string(out.empty() ? "" : ", ") + what;
        };
        note(host8.bytes == fresh.host8.bytes, "8-bit host rows");
        note(host16.bytes == fresh.host16.bytes, "16-bit host rows");
        note(display.bytes == fresh.display.bytes, "display rows");
        note(rgb == fresh.rgb, "preview rows");
        note(table == fresh.table, "banding table");
        // The float arrays are compared as bits: with == a NaN would differ even from itself.
        note(std::memcmp(profile, fresh.profile, sizeof profile) == 0, "profile");
        note(std::memcmp(estimate, fresh.estimate, sizeof estimate) == 0, "estimate");
        note(progress.stageShare == 0 && progress.total == 0 && progress.current == 0 && calls == 0, "progress");
        return out;
    }
};

using Call = std::function<int(Caller&)>;

struct Case {
    std::string what;
    Call call;
    // The failure code depends on the export: -1000 from denoising and banding, -1001 or -3 from
    // the display conversions, 0 from the others.
    int want;
};

// ---- the exports with good arguments, one of which a case spoils ------------

struct DenoiseArgs {
    ProgressRec* progress;
    QXPSImage image;
    // Kept apart from the record, so that a case can either null the pointer or spoil the record
    // behind it.
    QXPSImage* imagePtr;
    // A copy of the caller's profile, so that an entry spoiled on purpose is not reported by
    // changed() as something the call did.
    float profile[6];
    const float* profilePtr;
    float lumaSmooth, deblur, chromaSmooth, blackLevel, grain;
    const int32_t* rows;
};

Call denoise(std::function<void(DenoiseArgs&)> spoil)
{
    // spoil is captured by value because the returned Call is stored and runs long after denoise()
    // has returned.
    return [spoil](Caller& c) {
        DenoiseArgs a{&c.progress, c.host16.record(), nullptr, {}, nullptr, 0.0f, 0.3f, 0.02f, 1.0f, 0.01f,
                      c.table.data()};
        // These pointers aim into a itself, so they can be set only once a exists. They must be
        // set before spoil runs, or a case that nulls one of them would be undone.
        a.imagePtr = &a.image;
        std::memcpy(a.profile, c.profile, sizeof a.profile);
        a.profilePtr = a.profile;
        spoil(a);
        return qxDenoiseHm4(a.progress, a.imagePtr, a.profilePtr, a.lumaSmooth, a.deblur, 1, a.chromaSmooth,
                            a.blackLevel, a.grain, 0, a.rows, nullptr);
    };
}

struct BandingArgs {
    ProgressRec* progress;
    QXPSImage image;
    QXPSImage* imagePtr;
    int direction, bandWidth;
    int32_t* table;
};

Call banding(std::function<void(BandingArgs&)> spoil)
{
    return [spoil](Caller& c) {
        // Direction 1 and width 20 are accepted values, so a refusal comes from what spoil
        // changed. The table is the caller's own, which makes a stray write visible.
        BandingArgs a{&c.progress, c.host16.record(), nullptr, 1, 20, c.table.data()};
        a.imagePtr = &a.image;
        spoil(a);
        return qxBandingEst(a.progress, a.imagePtr, a.direction, a.bandWidth, a.table);
    };
}

Call estimate(std::function<void(QXPSImage*&, float*&)> spoil)
{
    return [spoil](Caller& c) {
        QXPSImage image = c.host8.record();
        QXPSImage* imagePtr = &image;
        float* out = c.estimate;
        // Both pointers go in by reference: a case may null one of them, or reach through the
        // first to alter the local record. The rows behind that record still belong to the caller.
        spoil(imagePtr, out);
        return qxHm4NoiseEst(imagePtr, out);
    };
}

struct DisplayArgs {
    IccProfilePair icc;
    bool colourManaged;
    QXPSImage image;
    QXPSImage* imagePtr;
    uint8_t* dst;
    int dstRowBytes, dstW, dstH;
    float scale;
};

Call display(bool colourManaged, float scale, std::function<void(DisplayArgs&)> spoil)
{
    return [=](Caller& c) {
        // Two null profiles of size 0 are a valid pair, so the managed export can succeed here
        // without profile data. The destination is the caller's display, whose geometry a case may
        // then spoil.
        DisplayArgs a{{nullptr, 0, nullptr, 0}, colourManaged, c.host16.record(), nullptr,
                      c.display.data(), c.display.rowBytes, c.display.width, c.display.height, scale};
        a.imagePtr = &a.image;
        spoil(a);
        // The same argument block feeds both exports; only the managed one takes the profile pair.
        if (a.colourManaged)
            return PSImageICC2QImage(&a.icc, a.imagePtr, a.dst, a.dstRowBytes, a.dstW, a.dstH, a.scale);
        return PSImage2QImage(a.imagePtr, a.dst, a.dstRowBytes, a.dstW, a.dstH, a.scale);
    };
}

struct RgbArgs {
    uint8_t* rgb;
    int step, w, h;
};
using AutoLevel = std::function<int(const RgbArgs&)>;

const std::vector<std::pair<const char*, AutoLevel>>& autoLevels()
{
    // Built on the first call and kept for the rest of the run, so the returned reference and the
    // names in it stay valid. The trailing arguments are fixed here, and a case varies only rows,
    // step and size.
    static const std::vector<std::pair<const char*, AutoLevel>> all = {
        {"qxPreviewAutoLevel", [](const RgbArgs& a) { return qxPreviewAutoLevel(a.rgb, a.step, a.w, a.h, 100.0f); }},
        {"qxRGBAutoLevel", [](const RgbArgs& a) { return qxRGBAutoLevel(a.rgb, a.step, a.w, a.h, 1, 100); }},
        {"qxRGB2YCbCrAutoLevel", [](const RgbArgs& a) { return qxRGB2YCbCrAutoLevel(a.rgb, a.step, a.w, a.h, 2, 100); }},
    };
    return all;
}

// ---- the bad arguments --------------------------------------------------------

struct RecordSpoil {
    const char* what;
    // A plain function pointer is enough because none of these lambdas captures anything. It also
    // keeps a RecordSpoil cheap to copy into the closures below.
    void (*apply)(QXPSImage&);
    int displayResult; // the display conversions tell a layout without three channels apart
};
// Each entry breaks one field and leaves the others good, so the refusal can be traced to that
// field. INT_MAX also probes the size arithmetic: three samples for each of 2147483647 pixels do
// not fit in an int.
const RecordSpoil kBadRecords[] = {
    {"no rows", [](QXPSImage& r) { r.data = nullptr; }, -1001},
    {"zero width", [](QXPSImage& r) { r.width = 0; }, -1001},
    {"negative height", [](QXPSImage& r) { r.height = -3; }, -1001},
    {"negative row step", [](QXPSImage& r) { r.rowBytes = -r.rowBytes; }, -1001},
    {"width INT_MAX over short rows", [](QXPSImage& r) { r.width = INT_MAX; }, -1001},
    {"grey pixels", [](QXPSImage& r) { r.type = QX_PS_GRAY16; }, -3},
};

std::vector<Case> badCalls()
{
    // A case holds no Caller of its own and receives one when it runs, so the cases are
    // independent of each other and of their order.
    std::vector<Case> cases;
    auto add = [&cases](std::string what, Call call, int want) { cases.push_back({std::move(what), call, want}); };

    // These two take no buffers, so the lambdas ignore the Caller; it is still checked for changes
    // afterwards like the others.
    for (int n : {INT_MIN, -1, INT_MAX}) {
        add("qxSetupLib " + std::to_string(n), [n](Caller&) { return qxSetupLib(n); }, 0);
        add("setDebugTrace " + std::to_string(n), [n](Caller&) { return setDebugTrace(n); }, 0);
    }

    // One spoil goes through three exports that report failure differently: the noise estimate
    // answers 0 where the other two answer -1000.
    for (const RecordSpoil& s : kBadRecords) {
        add(std::string("qxDenoiseHm4: ") + s.what, denoise([s](DenoiseArgs& a) { s.apply(a.image); }), -1000);
        add(std::string("qxBandingEst: ") + s.what, banding([s](BandingArgs& a) { s.apply(a.image); }), -1000);
        add(std::string("qxHm4NoiseEst: ") + s.what, estimate([s](QXPSImage*& r, float*&) { s.apply(*r); }), 0);
    }

    add("qxDenoiseHm4: no progress record", denoise([](DenoiseArgs& a) { a.progress = nullptr; }), -1000);
    add("qxDenoiseHm4: no image", denoise([](DenoiseArgs& a) { a.imagePtr = nullptr; }), -1000);
    add("qxDenoiseHm4: no profile", denoise([](DenoiseArgs& a) { a.profilePtr = nullptr; }), -1000);
    // Labels for the messages only, listed in the order of the profile's indices.
    const char* fields[] = {"luma", "cb", "cr", "shadow", "highlight", "detail"};
    // Six entries with four values each give 24 cases. 10.5 lies just above 10, which a later test
    // expects to be accepted. NaN needs its own case because every ordered comparison with it is
    // false, so a check written as v > 10 would let it pass.
    for (int f = 0; f < 6; ++f)
        for (float v : {kNaN, -kInf, 1e30f, 10.5f})
            add(std::string("qxDenoiseHm4: profile ") + fields[f] + " " + std::to_string(v),
                denoise([f, v](DenoiseArgs& a) { a.profile[f] = v; }), -1000);
    struct Strength {
        const char* what;
        // A pointer to member lets one lambda spoil whichever strength the loop has reached.
        float DenoiseArgs::*field;
    } strengths[] = {{"lumaSmooth", &DenoiseArgs::lumaSmooth},
                     {"deblur", &DenoiseArgs::deblur},
                     {"chromaSmooth", &DenoiseArgs::chromaSmooth},
                     {"grain", &DenoiseArgs::grain}};
    // blackLevel is not in the list because it is not refused: a later test passes NaN, minus
    // infinity and 25 for it and expects success.
    for (const Strength& s : strengths)
        for (float v : {kNaN, kInf, -1e30f, std::numeric_limits<float>::max()})
            add(std::string("qxDenoiseHm4: ") + s.what + " " + std::to_string(v),
                denoise([s, v](DenoiseArgs& a) { a.*s.field = v; }), -1000);

    add("qxBandingEst: no progress record", banding([](BandingArgs& a) { a.progress = nullptr; }), -1000);
    add("qxBandingEst: no image", banding([](BandingArgs& a) { a.imagePtr = nullptr; }), -1000);
    add("qxBandingEst: no table", banding([](BandingArgs& a) { a.table = nullptr; }), -1000);
    // Directions 1 and 2 are the accepted ones, so 0 and 3 sit right beside the valid range.
    for (int direction : {0, 3, 9, -1})
        add("qxBandingEst: direction " + std::to_string(direction),
            banding([direction](BandingArgs& a) { a.direction = direction; }), -1000);

    add("qxHm4NoiseEst: no image", estimate([](QXPSImage*& r, float*&) { r = nullptr; }), 0);
    add("qxHm4NoiseEst: no profile", estimate([](QXPSImage*&, float*& p) { p = nullptr; }), 0);

    struct DisplaySpoil {
        const char* what;
        std::function<void(DisplayArgs&)> apply;
        // Set for spoils of the profile pair, which PSImage2QImage never receives; run there, such
        // a case would be a good call and fail the test.
        bool managedOnly;
    };
    const DisplaySpoil displaySpoils[] = {
        {"no destination", [](DisplayArgs& a) { a.dst = nullptr; }, false},
        {"negative destination step", [](DisplayArgs& a) { a.dstRowBytes = -a.dstRowBytes; }, false},
        {"destination width INT_MAX over short rows", [](DisplayArgs& a) { a.dstW = INT_MAX; }, false},
        {"zero destination width", [](DisplayArgs& a) { a.dstW = 0; }, false},
        {"negative destination height", [](DisplayArgs& a) { a.dstH = -2; }, false},
        {"no image", [](DisplayArgs& a) { a.imagePtr = nullptr; }, false},
        {"negative source profile size", [](DisplayArgs& a) { a.icc.srcSize = -1; }, true},
        {"negative display profile size",
         [](DisplayArgs& a) {
             // Static because the export reads this pointer after the lambda has returned. The
             // pointer is valid, so only the size of -100 can be the reason for refusal.
             static const uint8_t bytes[4] = {};
             a.icc = {nullptr, 0, bytes, -100};
         },
         true},
    };
    for (bool managed : {false, true}) {
        const std::string name = managed ? "PSImageICC2QImage: " : "PSImage2QImage: ";
        // Both an unscaled and a reduced view are tried, so that a check made for one of them
        // alone would show.
        for (float scale : {1.0f, 0.5f}) {
            const std::string at = " at scale " + std::to_string(scale);
            for (const DisplaySpoil& s : displaySpoils)
                if (managed || !s.managedOnly)
                    add(name + s.what + at, display(managed, scale, s.apply), -1001);
            for (const RecordSpoil& s : kBadRecords)
                add(name + s.what + at, display(managed, scale, [s](DisplayArgs& a) { s.apply(a.image); }),
                    s.displayResult);
        }
        // Here the scale itself is the bad argument, so the spoil does nothing.
        for (float scale : {kNaN, kInf, -kInf, 0.0f, -1.0f})
            add(name + "scale " + std::to_string(scale), display(managed, scale, [](DisplayArgs&) {}), -1001);
    }

    struct RgbSpoil {
        const char* what;
        void (*apply)(RgbArgs&);
    } rgbSpoils[] = {
        {"no rows", [](RgbArgs& a) { a.rgb = nullptr; }},
        {"zero width", [](RgbArgs& a) { a.w = 0; }},
        {"zero height", [](RgbArgs& a) { a.h = 0; }},
        {"negative width", [](RgbArgs& a) { a.w = -4; }},
        {"negative step", [](RgbArgs& a) { a.step = -a.step; }},
        {"width INT_MAX over short rows", [](RgbArgs& a) { a.w = INT_MAX; }},
    };
    // The closure copies level through an init capture, since C++17 does not let a lambda capture
    // a structured binding by name.
    for (const auto& [name, level] : autoLevels())
        for (const RgbSpoil& s : rgbSpoils)
            add(std::string(name) + ": " + s.what,
                [level = level, s](Caller& c) {
                    // Filled in when the case runs, because the row pointer belongs to the Caller
                    // of that run. The negative step case then passes -149.
                    RgbArgs a{c.rgb.data(), c.rgbStep, Caller::kW, Caller::kH};
                    s.apply(a);
                    return level(a);
                },
                0);
    return cases;
}

TEST(ExportArguments, BadArgumentsAreRefusedBeforeAnyWork)
{
    for (const Case& k : badCalls()) {
        // A new Caller for each case keeps a change made by one call from being blamed on the
        // next. The checks are EXPECT, so one failure does not hide the remaining cases.
        Caller c;
        EXPECT_EQ(k.call(c), k.want) << k.what;
        EXPECT_EQ(c.changed(), "") << k.what;
        // A call that set the busy state and then returned early without clearing it would show
        // here.
        EXPECT_FALSE(qxbusy::isBusy()) << k.what;
    }
}

// Each good call changes what it should: the table above refuses only what is
// spoiled, not what the exports would have done anyway. Any finite scale above
// 0 is a ratio of sizes.
TEST(ExportArguments, TheSameCallsUnspoiledDoTheirWork)
{
    // For float, min() is the smallest positive normal value, about 1.2e-38, and not the most
    // negative one. With max(), about 3.4e38, it brackets the scales that must be accepted.
    const std::vector<std::pair<const char*, Call>> good = {
        {"qxDenoiseHm4", denoise([](DenoiseArgs&) {})},
        {"qxBandingEst", banding([](BandingArgs&) {})},
        {"PSImage2QImage", display(false, 1.0f, [](DisplayArgs&) {})},
        {"PSImageICC2QImage", display(true, 0.5f, [](DisplayArgs&) {})},
        {"PSImage2QImage, smallest scale", display(false, std::numeric_limits<float>::min(), [](DisplayArgs&) {})},
        {"PSImageICC2QImage, largest scale", display(true, std::numeric_limits<float>::max(), [](DisplayArgs&) {})},
    };
    for (const auto& [what, call] : good) {
        Caller c;
        EXPECT_EQ(call(c), 1) << what;
        EXPECT_NE(c.changed(), "") << what;
    }
    for (const auto& [what, level] : autoLevels()) {
        Caller c;
        EXPECT_EQ(level(RgbArgs{c.rgb.data(), c.rgbStep, Caller::kW, Caller::kH}), 1) << what;
        // An exact match: the rows must change, and nothing else the caller owns may.
        EXPECT_EQ(c.changed(), "preview rows") << what;
    }
}

// ---- what the contracts accept ------------------------------------------------

// Flat 16-bit rows 420 pixels long (long enough to carry an offset) with two
// brighter rows.
HostImage bandedRows()
{
    HostImage img(QX_PS_RGB16, 420, 40);
    // Channel c has the base level 10000 + 500 * c. Row 11 is 300 above it and row 25 is 200
    // below, so channel 1 reads 10500, 10800 and 10300.
    img.fill([](int, int y, int c) { return 10000 + 500 * c + (y == 11 ? 300 : 0) + (y == 25 ? -200 : 0); });
    return img;
}

std::vector<int32_t> bandingTable(HostImage& img, int bandWidth)
{
    QXPSImage rec = img.record();
    ProgressRec pr{0, 0, nullptr, nullptr, 0};
    // Three entries per row plus 32 more: 152 for the 40 rows of bandedRows().
    std::vector<int32_t> table(3 * size_t(img.height) + 32, 0);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(qxBandingEst(&pr, &rec, 1, bandWidth, table.data()), 1) << bandWidth;
    return table;
}

TEST(ExportArguments, AnyBandingWidthIsASetting)
{
    HostImage img = bandedRows();
    const std::vector<int32_t> widest = bandingTable(img, INT_MAX);
    EXPECT_EQ(widest, bandingTable(img, 1 << 20)) << "both limits lie beyond every 16-bit offset";
    // An entry lies at 3 * row + channel, so this is index 34, row 11 in green. The whole offset
    // of 300 arrives in the table, uncut by the width limit.
    EXPECT_EQ(widest[3 * 11 + 1], 300);
    EXPECT_EQ(widest[3 * 25 + 1], -200);
}

// With every stage off the export gives back the host rows after the banding
// subtraction, so the subtraction of the caller's extreme entries shows.
TEST(ExportArguments, AnyBandingTableEntryIsSubtractedWithoutOverflow)
{
    for (int type : {QX_PS_RGB8, QX_PS_RGB16}) {
        HostImage img = noisyHost(type, 30, 4, 5, 10);
        std::vector<int32_t> rows(3 * 4, 0);
        // Row 0 gets the lowest entry and row 1 the highest. Even a sample of 0 minus INT_MIN is
        // 2147483648, one more than an int holds, so the subtraction needs a wider type or a
        // clamp.
        for (int c = 0; c < 3; ++c) {
            rows[c] = INT_MIN;
            rows[3 + c] = INT_MAX;
        }
        QXPSImage rec = img.record();
        ProgressRec pr{0, 0, nullptr, nullptr, 0};
        const float off[6] = {0, 0, 0, 0, 0, 0};
        ASSERT_EQ(qxDenoiseHm4(&pr, &rec, off, 0, 0, 0, 0, 0, 0, 0, rows.data(), nullptr), 1) << type;
        // 32768 is the top of the 16-bit host scale; the conversion keeps 32767.
        const int top = type == QX_PS_RGB8 ? 255 : 32767;
        // Subtracting INT_MIN must push each sample of row 0 to the top, and subtracting INT_MAX
        // must push each sample of row 1 to 0.
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(img.get(x, 0, c), top) << type << " x " << x;
                EXPECT_EQ(img.get(x, 1, c), 0) << type << " x " << x;
            }
    }
}

// The record's own limits are kept, not refused: the largest noise levels and
// strengths, a black level that is not a number (its step is skipped) or far
// beyond its range (taken as 10), levels below zero (their stages stay off).
TEST(ExportArguments, LevelsWithinTheContractAreProcessed)
{
    HostImage scene = noisyHost(QX_PS_RGB16, 40, 30, 9, 10);
    // Works on a copy of the scene, so runs do not build on each other. One level fills all six
    // profile entries and one strength goes to all four strength arguments. Null row and column
    // tables are accepted.
    auto run = [&scene](float level, float strength, float black) {
        HostImage img = scene;
        QXPSImage rec = img.record();
        ProgressRec pr{0, 0, nullptr, nullptr, 0};
        const float profile[6] = {level, level, level, level, level, level};
        EXPECT_EQ(qxDenoiseHm4(&pr, &rec, profile, strength, strength, 2, strength, black, strength, 0, nullptr,
                               nullptr),
                  1)
            << level << " " << strength << " " << black;
        return img.bytes;
    };
    // Only success is checked for these two, inside run. They mark the accepted ends, 10 and -10,
    // while the refusal table above uses values beyond them.
    run(10.0f, 10.0f, 25.0f);
    run(-10.0f, -10.0f, -kInf);
    // Strength 0 with a level of 0.05 keeps the pair alike in all but the black level, so equal
    // bytes show how that argument was read.
    EXPECT_EQ(run(0.05f, 0.0f, kNaN), run(0.05f, 0.0f, 0.0f));
    EXPECT_EQ(run(0.05f, 0.0f, 25.0f), run(0.05f, 0.0f, 10.0f));
}

// ---- host rows at any address ------------------------------------------------

// The host's rows copied to an odd address with an odd row step, so that no
// 16-bit sample of them is aligned.
struct OddRows {
    std::vector<uint8_t> buf;
    // rec.data points into buf, so a copied OddRows would still describe the buffer of the
    // original.
    QXPSImage rec;

    // One leading byte, then one extra byte for each row. The extra bytes are never filled from
    // the image.
    explicit OddRows(const HostImage& img) : buf(1 + size_t(img.rowBytes + 1) * img.height)
    {
        rec = {img.type, buf.data() + 1, img.rowBytes + 1, img.width, img.height, 1};
        for (int y = 0; y < img.height; ++y)
            std::memcpy(rec.data + size_t(rec.rowBytes) * y, img.bytes.data() + size_t(img.rowBytes) * y,
                        size_t(img.rowBytes));
    }
    // The pixels back in the layout of `like`.
    HostImage pixels(const HostImage& like) const
    {
        // Starting from a copy of like gives both images the same padding, so a later comparison
        // of bytes is about pixels alone. The 6 is three samples of two bytes, so this serves
        // 16-bit RGB only.
        HostImage out = like;
        for (int y = 0; y < like.height; ++y)
            std::memcpy(out.bytes.data() + size_t(like.rowBytes) * y, rec.data + size_t(rec.rowBytes) * y,
                        size_t(like.width) * 6);
        return out;
    }
};

TEST(ExportArguments, SixteenBitRowsAtAnOddAddressGiveTheAlignedResult)
{
    const HostImage scene = noisyHost(QX_PS_RGB16, 160, 150, 11, 10);
    // OddRows adds 1 to the row step, which gives an odd step only if the original is even.
    ASSERT_EQ(scene.rowBytes % 2, 0);

    {
        // Three entries for each of 150 rows and 160 columns. The offsets are small and not zero,
        // so both subtractions take part in the comparison.
        std::vector<int32_t> rows(3 * 150, 40), cols(3 * 160, -30);
        const float profile[6] = {0.04f, 0.03f, 0.03f, 0.05f, 0.03f, 0.3f};
        HostImage aligned = scene;
        OddRows odd(scene);
        QXPSImage rec = aligned.record();
        ProgressRec a{0, 0, nullptr, nullptr, 0}, b = a;
        ASSERT_EQ(qxDenoiseHm4(&a, &rec, profile, 0, 0.3f, 1, 0.02f, 1.0f, 0.01f, 0, rows.data(), cols.data()), 1);
        ASSERT_EQ(qxDenoiseHm4(&b, &odd.rec, profile, 0, 0.3f, 1, 0.02f, 1.0f, 0.01f, 0, rows.data(), cols.data()),
                  1);
        EXPECT_EQ(odd.pixels(aligned).bytes, aligned.bytes) << "qxDenoiseHm4";
    }
    for (int direction : {1, 2}) {
        HostImage aligned = scene;
        OddRows odd(scene);
        QXPSImage rec = aligned.record();
        ProgressRec a{0, 0, nullptr, nullptr, 0}, b = a;
        // Sized for the longer side, so one length serves both directions. got starts as a copy of
        // want, so entries the export leaves alone compare equal.
        std::vector<int32_t> want(3 * 160 + 32, 5), got = want;
        ASSERT_EQ(qxBandingEst(&a, &rec, direction, 3, want.data()), 1);
        ASSERT_EQ(qxBandingEst(&b, &odd.rec, direction, 3, got.data()), 1);
        EXPECT_EQ(got, want) << "qxBandingEst direction " << direction;
    }
    {
        HostImage aligned = scene;
        OddRows odd(scene);
        QXPSImage rec = aligned.record();
        float want[6], got[6];
        ASSERT_EQ(qxHm4NoiseEst(&rec, want), 1);
        ASSERT_EQ(qxHm4NoiseEst(&odd.rec, got), 1);
        // The estimates must agree bit for bit, not just closely.
        EXPECT_EQ(std::memcmp(got, want, sizeof want), 0) << "qxHm4NoiseEst";
    }
    for (float scale : {1.0f, 0.6f}) {
        HostImage aligned = scene;
        OddRows odd(scene);
        QXPSImage rec = aligned.record();
        Display want(160, 150), got(160, 150);
        ASSERT_EQ(PSImage2QImage(&rec, want.data(), want.rowBytes, 160, 150, scale), 1);
        ASSERT_EQ(PSImage2QImage(&odd.rec, got.data(), got.rowBytes, 160, 150, scale), 1);
        EXPECT_EQ(got.bytes, want.bytes) << "PSImage2QImage at " << scale;
    }
}

} // namespace
