// qxImageIO as the program uses it: loaded by name, failures thrown as texts.
#include "iccProfiles.h"
#include "qxImageIO.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// A record whose buffers are freed as the library asks (free()).
struct Record {
    // The value initialisation matters: a load that fails leaves the pointers null, which the
    // tests check and the destructor's release depends on. Copying is disabled because two records
    // with the same pointers would free the same buffers twice.
    QxImageRecord r{};
    Record() = default;
    Record(const Record&) = delete;
    ~Record() { qxImageRelease(r); }
    // Returns one channel of one pixel whatever the depth. rowBytes counts bytes, so rgb16 is
    // turned into a byte pointer before the row offset is added; adding it to the unsigned short
    // pointer would step twice as far.
    int sample(int x, int y, int c) const
    {
        const size_t off = size_t(r.rowBytes) * y;
        if (r.bitsPerChannel == 8)
            return r.rgb8[off + 3 * x + c];
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(r.rgb16) + off)[3 * x + c];
    }
};

// A record made by the test: seeded samples (16-bit ones 0..32768, both ends
// included), padded rows and an optional profile.
void makeRecord(Record& rec, int w, int h, int bits, const Bytes& icc, uint32_t seed = 5)
{
    QxImageRecord& r = rec.r;
    r.width = w;
    r.height = h;
    r.bitsPerChannel = bits;
    // Six spare bytes follow the samples of each row, so 37 pixels take 117 bytes at 8 bits and
    // 228 at 16. Code that assumed tightly packed rows would shift each further row. The number is
    // even for 16-bit rows, which keeps their samples aligned.
    r.rowBytes = w * 3 * (bits / 8) + 6;
    std::mt19937 rng(seed);
    // calloc, and malloc for the profile further down, because the record is released with free().
    // It also sets the padding to zero.
    void* rows = std::calloc(size_t(r.rowBytes) * h, 1);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) {
            const size_t off = size_t(r.rowBytes) * y;
            if (bits == 8) {
                static_cast<unsigned char*>(rows)[off + i] = uint8_t(rng());
            } else {
                uint16_t v = uint16_t(rng() % 32769);
                // The first four samples are pinned to 0, 32768, 1 and 32767, so both ends of the
                // range and their neighbours are present whatever the seed yields.
                if (y == 0 && i < 4)
                    v = uint16_t(i == 0 ? 0 : i == 1 ? 32768 : i == 2 ? 1 : 32767);
                reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(rows) + off)[i] = v;
            }
        }
    if (bits == 8)
        r.rgb8 = static_cast<unsigned char*>(rows);
    else
        r.rgb16 = static_cast<unsigned short*>(rows);
    if (!icc.empty()) {
        r.iccProfile = static_cast<unsigned char*>(std::malloc(icc.size()));
        std::memcpy(r.iccProfile, icc.data(), icc.size());
        r.iccSize = (long long)icc.size();
    }
}

// Compares through sample(), so the two records may have different row steps. A failed ASSERT here
// only leaves this helper; a caller that must stop as well has to test for it, as the uses of
// ASSERT_NO_FATAL_FAILURE do. The profile bytes are compared only when there are some, since the
// pointers are null otherwise.
void expectSameImage(const Record& a, const Record& b)
{
    ASSERT_EQ(a.r.width, b.r.width);
    ASSERT_EQ(a.r.height, b.r.height);
    ASSERT_EQ(a.r.bitsPerChannel, b.r.bitsPerChannel);
    for (int y = 0; y < a.r.height; ++y)
        for (int x = 0; x < a.r.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(a.sample(x, y, c), b.sample(x, y, c)) << x << "," << y << "," << c;
    ASSERT_EQ(a.r.iccSize, b.r.iccSize);
    if (a.r.iccSize > 0) {
        EXPECT_EQ(0, std::memcmp(a.r.iccProfile, b.r.iccProfile, size_t(a.r.iccSize)));
    }
}

// A file that cannot be opened yields an empty vector rather than an error, so a comparison with
// bytes read earlier fails if the file has vanished.
Bytes readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ---- files written directly with libtiff and libpng ---------------------------

using SampleFn = std::function<int(int x, int y, int c)>;

// The tests fill this by position, as in {37, 23, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE},
// so the order of the fields matters and a new one belongs at the end. spp counts the colour
// samples alone; extra is added to it when the file is written.
struct TiffLayout {
    int w, h, bits, spp;
    uint16_t photometric;
    uint16_t planar = PLANARCONFIG_CONTIG;
    int tile = 0; // tile size, 0 for strips
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    int extra = 0;
    int pages = 1;
    Bytes icc = {};
    uint16_t compression = COMPRESSION_NONE;
    std::function<void(TIFF*)> tags = {}; // further fields of the first page
    int rowsPerStrip = 4;
};

void writeTiffFile(const fs::path& p, const TiffLayout& s, const SampleFn& f)
{
    TIFF* t = TIFFOpen(p.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < s.pages; ++page) {
        const int spp = s.spp + s.extra;
        // The fields are set again for each page because libtiff starts a new directory with none
        // of them.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        if (!s.icc.empty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
        // This hook has to come after the compression field: libtiff knows the JPEG quality and
        // colour mode fields only once that codec has been chosen. It also has to come before the
        // first pixels, since writing them fixes the layout.
        if (s.tags && page == 0)
            s.tags(t);
        if (s.extra) {
            uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types);
        }
        // libtiff wants three tables of 2^bits entries for a palette image, 256 for 8 bits and 16
        // for 4. They can be zeros because these files are meant to be refused before a colour is
        // looked up.
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            const std::vector<uint16_t> colourMap(size_t(1) << s.bits, 0);
            TIFFSetField(t, TIFFTAG_COLORMAP, colourMap.data(), colourMap.data(), colourMap.data());
        }
        const int bytes = s.bits / 8;
        // With separate planes the file is written once per channel with one sample per pixel;
        // otherwise there is a single pass with all samples side by side. In the first case the
        // channel passed to f is the plane number, in the second the sample's place in the pixel.
        const int planes = s.planar == PLANARCONFIG_SEPARATE ? spp : 1;
        const int unit = s.planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        // Stores one sample in the machine's byte order, which is also the order libtiff expects
        // from its caller. A 32-bit sample is written as a float.
        auto put = [&](unsigned char* d, int x, int y, int c) {
            const int v = f(x, y, c);
            if (bytes == 1)
                d[0] = uint8_t(v);
            else if (bytes == 2)
                *reinterpret_cast<uint16_t*>(d) = uint16_t(v);
            else
                *reinterpret_cast<float*>(d) = float(v);
        };
        if (s.tile) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
            // TIFFTileSize needs the tile width and length, so they are set first.
            std::vector<unsigned char> buf(size_t(TIFFTileSize(t)));
            for (int pl = 0; pl < planes; ++pl)
                for (int ty = 0; ty < s.h; ty += s.tile)
                    for (int tx = 0; tx < s.w; tx += s.tile) {
                        // The buffer is cleared for each tile because tiles at the right and
                        // bottom edges are only partly covered: a width of 37 with tiles of 16
                        // leaves five picture columns in the third one. The remainder then holds
                        // zeros rather than samples of the previous tile.
                        std::fill(buf.begin(), buf.end(), 0);
                        for (int y = ty; y < std::min(s.h, ty + s.tile); ++y)
                            for (int x = tx; x < std::min(s.w, tx + s.tile); ++x)
                                for (int u = 0; u < unit; ++u)
                                    put(&buf[(size_t((y - ty) * s.tile + (x - tx)) * unit + u) * bytes], x, y,
                                        planes > 1 ? pl : u);
                        ASSERT_GE(TIFFWriteTile(t, buf.data(), tx, ty, 0, uint16_t(pl)), 0);
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
            // Depths that are not whole bytes are written as zeros.
            std::vector<unsigned char> row(std::max(size_t(s.w) * unit * bytes, size_t(TIFFScanlineSize(t))));
            // The row buffer is as long as the larger of the two sizes, since a depth such as 12
            // bits makes bits / 8 too small: nine grey samples count as 9 bytes there, but the
            // scanline needs 14. For such depths the fill loop is skipped and the zeros go out as
            // they are.
            for (int pl = 0; pl < planes; ++pl)
                for (int y = 0; y < s.h; ++y) {
                    for (int x = 0; x < s.w && s.bits % 8 == 0; ++x)
                        for (int u = 0; u < unit; ++u)
                            put(&row[(size_t(x) * unit + u) * bytes], x, y, planes > 1 ? pl : u);
                    ASSERT_GE(TIFFWriteScanline(t, row.data(), y, uint16_t(pl)), 0);
                }
        }
        if (s.pages > 1)
            TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// Filled by position like TiffLayout. trns adds a transparent grey value, and chunks is called
// before the header is written, which is the last moment at which further ancillary chunks can
// still go ahead of the pixels.
struct PngLayout {
    int w, h, bits, colour;
    bool interlaced = false;
    bool trns = false;
    Bytes icc = {};
    std::function<void(png_structp, png_infop)> chunks = {}; // set before the header is written
};

void writePngFile(const fs::path& p, const PngLayout& s, const SampleFn& f)
{
    FILE* fp = std::fopen(p.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, s.w, s.h, s.bits, s.colour, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.colour == PNG_COLOR_TYPE_PALETTE) {
        // Four colours match the 2-bit palette images the tests write. The layout test repeats
        // this table as its expected pixels, so the two must change together.
        png_color pal[4] = {{0, 0, 0}, {255, 0, 0}, {10, 200, 30}, {40, 50, 250}};
        png_set_PLTE(png, info, pal, 4);
    }
    if (!s.icc.empty())
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, s.icc.data(), png_uint_32(s.icc.size()));
    if (s.trns) {
        png_color_16 tc{};
        tc.gray = 0;
        png_set_tRNS(png, info, nullptr, 0, &tc);
    }
    if (s.chunks)
        s.chunks(png, info);
    png_write_info(png, info);
    const int channels = s.colour == PNG_COLOR_TYPE_RGB ? 3 : s.colour == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    // Room for 16-bit samples at any depth. The rows have to start as zeros because packed samples
    // are ORed into their bytes. The outer vector is not resized afterwards, so the row pointers
    // collected below stay valid until the image is written.
    std::vector<std::vector<unsigned char>> rows(s.h, std::vector<unsigned char>(size_t(s.w) * channels * 2 + 1));
    std::vector<png_bytep> ptrs;
    for (int y = 0; y < s.h; ++y) {
        auto& r = rows[y];
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = f(x, y, c);
                if (s.bits == 16) {
                    // PNG stores 16-bit samples with the high byte first, so they are split by
                    // hand instead of being copied from memory.
                    r[(x * channels + c) * 2] = uint8_t(v >> 8);
                    r[(x * channels + c) * 2 + 1] = uint8_t(v);
                } else if (s.bits == 8) {
                    r[x * channels + c] = uint8_t(v);
                } else { // packed grey or palette indices, most significant first
                    // For 2 bits and x = 5 there are four samples in a byte; the sample goes into
                    // byte 1, and the shift is 8 - 2 x 2 = 4, the second pair of bits from the
                    // top.
                    const int per = 8 / s.bits, shift = 8 - s.bits * (x % per + 1);
                    r[x / per] |= uint8_t(v << shift);
                }
            }
        ptrs.push_back(r.data());
    }
    // png_write_image goes through the seven passes of an interlaced image by itself, so the rows
    // are prepared the same way in both cases.
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// A little-endian grey TIFF with its directory ahead of the pixels, as many
// writers lay it out, keeping only `kept` of its w * h pixel bytes.
Bytes greyTiffByHand(int w, int h, size_t kept)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Entry entries[] = {{256, 4, 1, uint32_t(w)}, {257, 4, 1, uint32_t(h)}, {258, 3, 1, 8}, {259, 3, 1, 1},
                             {262, 3, 1, 1},           {273, 4, 1, 0},           {277, 3, 1, 1}, {278, 4, 1, uint32_t(h)},
                             {279, 4, 1, uint32_t(w * h)}};
    const uint16_t n = uint16_t(std::size(entries));
    // Eight bytes of header, two for the number of entries, nine entries of 12 bytes and four for
    // the next directory's offset put the pixels at 122. The entries have to stay in ascending tag
    // order, as the format demands.
    const uint32_t dataAt = 8 + 2 + 12u * n + 4;
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&b](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    put(n, 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        // The strip offset is known only once the entries are counted, so its table value is a 0
        // replaced here. Writing four bytes suits the shorter type too: in little-endian order a
        // small value fills the first two bytes and the others are zero.
        put(e.tag == 273 ? dataAt : e.value, 4);
    }
    put(0, 4);
    // The strip's byte count still says w * h, so a smaller `kept` gives a file that ends inside
    // its strip. Pixel i has the value 3i modulo 256.
    for (size_t i = 0; i < kept; ++i)
        b.push_back(uint8_t(i * 3));
    return b;
}

// ---- the fixture: the library as the program binds it ---------------------

class ImageIO : public ::testing::Test {
protected:
    // A failed ASSERT in here makes gtest skip the test body, so the tests can use load_ and save_
    // without checking them. RTLD_LOCAL keeps the library's symbols from being used to resolve
    // those of libraries loaded later, and RTLD_NOW makes a missing symbol fail here rather than
    // in the middle of a test.
    void SetUp() override
    {
        lib_ = dlopen(QX_IMAGEIO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        load_ = reinterpret_cast<QxImageLoadFn>(dlsym(lib_, "qxImageLoad"));
        save_ = reinterpret_cast<QxImageSaveFn>(dlsym(lib_, "qxImageSave"));
        ASSERT_TRUE(load_ && save_);
        char tmpl[] = "/tmp/qximageio-XXXXXX";
        // mkdtemp writes the chosen name into its argument, hence the writable array. The new
        // folder is accessible to its owner alone, which matters to the test that saves as another
        // user.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // gtest calls this even when SetUp failed, so lib_ may still be null. The error_code overload
    // keeps a folder that cannot be removed from throwing out of the teardown.
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (lib_)
            dlclose(lib_);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // The text a load throws, or "" when it succeeds.
    std::string loadText(const fs::path& p, Record& rec)
    {
        // The return statement copies the thrown text into a string at once, because the pointer
        // belongs to the library and a later failure may reuse its memory. A load that returns
        // normally must also return 0.
        try {
            EXPECT_EQ(load_(p.c_str(), &rec.r, nullptr, 0), 0);
        } catch (const char* text) {
            return text ? text : "(null text)";
        }
        return "";
    }
    std::string saveText(const fs::path& p, Record& rec)
    {
        try {
            EXPECT_EQ(save_(p.c_str(), &rec.r, 0), 0);
        } catch (const char* text) {
            return text ? text : "(null text)";
        }
        return "";
    }
    // The program's road: load the file, save the record back over it, load
    // it again, which gives the same image.
    void saveBackOver(const fs::path& p, Record& first, Record& again)
    {
        ASSERT_EQ(loadText(p, first), "");
        ASSERT_EQ(saveText(p, first), "");
        ASSERT_EQ(loadText(p, again), "");
        expectSameImage(first, again);
    }
    // Everything in the folder, to see that a failed save leaves nothing behind.
    std::vector<std::string> listing() const
    {
        // Sorted because a directory iterator promises no order, and the tests compare two
        // listings for equality.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void* lib_ = nullptr;
    QxImageLoadFn load_ = nullptr;
    QxImageSaveFn save_ = nullptr;
    fs::path dir_;
};

TEST_F(ImageIO, RoundTripsKeepSamplesAndProfile)
{
    const Bytes icc = qxtest::wideGamutProfile();
    struct Case {
        const char* name;
        int bits, format;
    };
    const Case cases[] = {{"a.tif", 8, QXIO_FORMAT_TIFF}, {"b.tiff", 16, QXIO_FORMAT_TIFF},
                          {"c.png", 8, QXIO_FORMAT_PNG}, {"d.PNG", 16, QXIO_FORMAT_PNG}};
    // For each depth and format the made record is saved, loaded, saved again from the loaded
    // record and loaded once more. The second round covers a file that already exists and is
    // replaced under its own name.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Record made, copy;
        makeRecord(made, 37, 23, k.bits, icc);
        // The same seed and size give the same samples as `made`. Comparing the two after the save
        // shows that the caller's pixels were not changed while being converted for the file.
        makeRecord(copy, 37, 23, k.bits, icc);
        ASSERT_EQ(saveText(file(k.name), made), "");
        expectSameImage(made, copy); // the encoders work on copies of the rows
        Record loaded;
        ASSERT_EQ(loadText(file(k.name), loaded), "");
        EXPECT_EQ(loaded.r.format, k.format);
        expectSameImage(made, loaded);
        // The program's own path: the loaded record, processed in place, saved
        // back to the same name.
        ASSERT_EQ(saveText(file(k.name), loaded), "");
        Record again;
        ASSERT_EQ(loadText(file(k.name), again), "");
        expectSameImage(made, again);
        // k refers to an element of cases, so the difference is its index: after the third case
        // there must be exactly three files. A temporary file left by a save would raise the
        // count.
        EXPECT_EQ(listing().size(), size_t(&k - cases + 1));
    }
}

TEST_F(ImageIO, ImageWithoutProfileLoadsWithoutOne)
{
    Record made;
    makeRecord(made, 5, 4, 8, {});
    ASSERT_EQ(saveText(file("plain.png"), made), "");
    Record loaded;
    ASSERT_EQ(loadText(file("plain.png"), loaded), "");
    EXPECT_EQ(loaded.r.iccProfile, nullptr);
    EXPECT_EQ(loaded.r.iccSize, 0);
}

TEST_F(ImageIO, SixteenBitSamplesSpanTheFilterRangeAndComeBackExactly)
{
    // Every value 0..32768 goes out and comes back unchanged.
    Record made;
    // 191 x 58 x 3 is 33234 samples, enough for the 32769 values; the last 465 repeat 32768.
    makeRecord(made, 191, 58, 16, {});
    for (int i = 0; i < 191 * 58 * 3; ++i) {
        // The row is found in bytes by way of rowBytes because makeRecord pads its rows. A running
        // index over the whole buffer would drift into the padding.
        auto* row = reinterpret_cast<unsigned char*>(made.r.rgb16) + size_t(made.r.rowBytes) * (i / (191 * 3));
        reinterpret_cast<uint16_t*>(row)[i % (191 * 3)] = uint16_t(std::min(i, 32768));
    }
    ASSERT_EQ(saveText(file("all.tif"), made), "");
    Record loaded;
    ASSERT_EQ(loadText(file("all.tif"), loaded), "");
    expectSameImage(made, loaded);

    // Full-range file samples into 0..32768, rounded to nearest.
    const int in[] = {0, 1, 2, 3, 32768, 65534, 65535};
    // The scale is 32768 / 65535. 1 gives 0.500008 and becomes 1, 3 gives 1.50002 and becomes 2,
    // whereas 65534 gives 32767.49999 and stays at 32767. These are the values that tell rounding
    // to nearest from cutting off.
    const int want[] = {0, 1, 1, 2, 16384, 32767, 32768};
    writePngFile(file("edge.png"), {7, 1, 16, PNG_COLOR_TYPE_RGB}, [&](int x, int, int) { return in[x]; });
    Record edge;
    ASSERT_EQ(loadText(file("edge.png"), edge), "");
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(edge.sample(x, 0, 1), want[x]) << in[x];

    // And the saved file holds the full range: 1 -> 1.99997 -> 2, 32768 -> 65535.
    TIFF* t = TIFFOpen(file("all.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    // The first row is kept in `line`; the other rows are read over each other into `last`, which
    // ends up holding row 57. Its final sample is one of the repeated 32768s. On reading, libtiff
    // has turned the samples into the machine's byte order.
    std::vector<uint16_t> line(size_t(TIFFScanlineSize(t)) / 2), last(line.size());
    for (int y = 0; y < 58; ++y)
        ASSERT_GE(TIFFReadScanline(t, y == 0 ? line.data() : last.data(), y, 0), 0);
    TIFFClose(t);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[1], 2);
    EXPECT_EQ(line[2], 4);
    EXPECT_EQ(last.back(), 65535);
}

// Layouts other writers produce, read as RGB.
TEST_F(ImageIO, ReadsTheCommonLayouts)
{
    const SampleFn rgb = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; };
    // Multiplying by 257 repeats the byte in both halves, so 0..255 covers 0..65535 exactly. In
    // the record's range the same value is v x 128.5, and an odd v is rounded up: 3 becomes 386.
    const SampleFn rgb16 = [](int x, int y, int c) { return ((x * 7 + y * 13 + c * 50) % 256) * 257; };
    const SampleFn grey = [](int x, int y, int) { return (x * 5 + y * 11) % 256; };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        int bits;
        SampleFn want; // in the record's range
    };
    // Each row pairs a writer with the samples expected after loading. Grey files are expected
    // with the same value in all three channels, 4-bit grey is spread to 8 bits by 17 so that 15
    // becomes 255, and palette indices are replaced by their colours. The size 37 x 23 is not a
    // multiple of the tile size 16 or of the eight-pixel interlace pattern, so partial tiles and
    // short passes occur.
    const Case cases[] = {
        {"strips.tif", [&](const fs::path& p) { writeTiffFile(p, {37, 23, 8, 3, PHOTOMETRIC_RGB}, rgb); }, 8, rgb},
        {"grey.tif", [&](const fs::path& p) { writeTiffFile(p, {37, 23, 8, 1, PHOTOMETRIC_MINISBLACK}, grey); }, 8,
         grey},
        {"planes16.tif",
         [&](const fs::path& p) { writeTiffFile(p, {37, 23, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE}, rgb16); },
         16, [&](int x, int y, int c) { return (rgb(x, y, c) * 257 + 1) / 2; }}, // v * 128.5 rounded up
        {"tiles.tif",
         [&](const fs::path& p) { writeTiffFile(p, {37, 23, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 16}, rgb); },
         8, rgb},
        {"tileplanes.tif",
         [&](const fs::path& p) { writeTiffFile(p, {37, 23, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 16}, rgb); },
         8, rgb},
        {"interlaced.png",
         [&](const fs::path& p) { writePngFile(p, {37, 23, 8, PNG_COLOR_TYPE_RGB, true}, rgb); }, 8, rgb},
        {"grey4.png",
         [&](const fs::path& p) { writePngFile(p, {37, 23, 4, PNG_COLOR_TYPE_GRAY}, [](int x, int, int) { return x % 16; }); },
         8, [](int x, int, int) { return (x % 16) * 17; }},
        {"palette.png",
         [&](const fs::path& p) { writePngFile(p, {37, 23, 2, PNG_COLOR_TYPE_PALETTE}, [](int x, int, int) { return x % 4; }); },
         8, [](int x, int, int c) {
             // The same four colours as in writePngFile.
             const int pal[4][3] = {{0, 0, 0}, {255, 0, 0}, {10, 200, 30}, {40, 50, 250}};
             return pal[x % 4][c];
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.write(file(k.name));
        Record rec;
        ASSERT_EQ(loadText(file(k.name), rec), "");
        ASSERT_EQ(rec.r.width, 37);
        ASSERT_EQ(rec.r.height, 23);
        ASSERT_EQ(rec.r.bitsPerChannel, k.bits);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(rec.sample(x, y, c), k.want(x, y, c)) << x << "," << y << "," << c;
    }
}

// Images that saving back would damage are refused, not silently reduced, in
// words that tell the user what the file is and what to make of it.
TEST_F(ImageIO, RefusesLayoutsItCannotSaveBack)
{
    const SampleFn any = [](int x, int y, int c) { return (x + y + c) % 200; };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        const char* says;
    };
    // The layout is captured by value because the returned function outlives the parameter; the
    // sample function lives in the test body and can be captured by reference.
    const auto tiff = [&](TiffLayout s) { return [s, &any](const fs::path& p) { writeTiffFile(p, s, any); }; };
    TiffLayout alpha{9, 5, 8, 3, PHOTOMETRIC_RGB}, floats{9, 5, 32, 3, PHOTOMETRIC_RGB}, pages{9, 5, 8, 3, PHOTOMETRIC_RGB};
    alpha.extra = 1;
    floats.sampleFormat = SAMPLEFORMAT_IEEEFP;
    pages.pages = 2;
    const Case cases[] = {
        {"rgba.png", [&](const fs::path& p) { writePngFile(p, {9, 5, 8, PNG_COLOR_TYPE_RGBA}, any); }, "transparency"},
        {"trns.png", [&](const fs::path& p) { writePngFile(p, {9, 5, 8, PNG_COLOR_TYPE_GRAY, false, true}, any); },
         "transparency"},
        {"alpha.tif", tiff(alpha), "it has an alpha or extra channel"},
        {"float.tif", tiff(floats), "its samples are floating-point; convert it to 8 or 16 bits per channel"},
        {"pages.tif", tiff(pages), "it holds more than one image"},
        {"cmyk.tif", tiff({9, 5, 8, 4, PHOTOMETRIC_SEPARATED}), "it is a CMYK TIFF; convert it to RGB or grey"},
        {"palette.tif", tiff({9, 5, 8, 1, PHOTOMETRIC_PALETTE}), "it is a palette TIFF; convert it to RGB or grey"},
        {"palette4.tif", tiff({9, 5, 4, 1, PHOTOMETRIC_PALETTE}), "it is a palette TIFF; convert it to RGB or grey"},
        {"lab.tif", tiff({9, 5, 8, 3, PHOTOMETRIC_CIELAB}), "it is a Lab TIFF; convert it to RGB or grey"},
        {"grey12.tif", tiff({9, 5, 12, 1, PHOTOMETRIC_MINISBLACK}), "it has 12 bits per channel; convert it to 8 or 16"},
    };
    // The text has to say that saving back is the obstacle, give the specific reason and name the
    // file, and may not fall back on the general words about a colour model. The record must not
    // have received pixels.
    for (const Case& k : cases) {
        k.write(file(k.name));
        Record rec;
        const std::string text = loadText(file(k.name), rec);
        EXPECT_NE(text.find("cannot be saved back unchanged"), std::string::npos) << k.name << ": " << text;
        EXPECT_NE(text.find(k.says), std::string::npos) << k.name << ": " << text;
        EXPECT_EQ(text.find("colour model"), std::string::npos) << k.name << ": " << text;
        EXPECT_NE(text.find(k.name), std::string::npos) << text;
        EXPECT_EQ(rec.r.rgb8, nullptr);
    }
}

// The program loads the library by name, so a thread_local of its own would
// sit in a dynamically allocated TLS block, which GCC 12's leak checker
// misreads (and crashes on at exit) whenever the heap places that block 16
// bytes into a page. The texts it throws stay per thread without one.
TEST_F(ImageIO, FailureTextsArePerThreadWithoutThreadLocalStorageOfItsOwn)
{
    struct Search {
        fs::path library;
        bool found = false;
        bool tls = false;
    } search{QX_IMAGEIO_LIBRARY_PATH};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // dl_iterate_phdr calls this for each loaded object until it returns non-zero. The
            // main program usually has an empty name and is passed over. fs::equivalent compares
            // the files themselves, so another spelling of the path still matches. A segment of
            // type PT_TLS is what a library with its own thread_local variables would carry.
            auto* s = static_cast<Search*>(data);
            std::error_code ec;
            if (!info->dlpi_name || !*info->dlpi_name || !fs::equivalent(info->dlpi_name, s->library, ec))
                return 0;
            s->found = true;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                s->tls = s->tls || info->dlpi_phdr[i].p_type == PT_TLS;
            return 1;
        },
        &search);
    ASSERT_TRUE(search.found);
    EXPECT_FALSE(search.tls) << "the library has thread-local storage of its own";

    // Unlike loadText this returns the library's pointer without copying the text, because the
    // test is about how long and for whom that memory keeps its contents.
    const auto failedLoad = [this](const char* name) -> const char* {
        Record rec;
        try {
            load_(file(name).c_str(), &rec.r, nullptr, 0);
        } catch (const char* text) {
            return text;
        }
        return nullptr;
    };
    const char* mine = failedLoad("first.tif");
    ASSERT_NE(mine, nullptr);
    std::string theirs;
    std::thread other([&] {
        // The other thread copies its text into a string before it ends, since memory tied to that
        // thread may be gone after the join.
        const char* text = failedLoad("second.tif");
        theirs = text ? text : "";
    });
    other.join();
    EXPECT_NE(theirs.find("second.tif"), std::string::npos) << theirs;
    // `mine` is read here, after the other thread's failure, and must still speak of first.tif. If
    // the threads shared one buffer it would now speak of second.tif. The next failure on this
    // thread may overwrite it, so it is not read again below.
    EXPECT_NE(std::string(mine).find("first.tif"), std::string::npos) << mine;
    const char* next = failedLoad("third.tif");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(std::string(next).find("third.tif"), std::string::npos) << next;
}

TEST_F(ImageIO, RefusesMalformedAndTruncatedFiles)
{
    Record good8;
    makeRecord(good8, 64, 40, 8, qxtest::srgbProfile());
    ASSERT_EQ(saveText(file("good.png"), good8), "");
    ASSERT_EQ(saveText(file("good.tif"), good8), "");
    const Bytes png = readFile(file("good.png"));
    const Bytes tif = readFile(file("good.tif"));
    // Both helpers return a changed copy, so the good files stay available for the other cases.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); };
    auto flip = [](Bytes b, size_t at) {
        b[at] ^= 0x5a;
        return b;
    };
    Bytes badIfd = cut(tif, 8);
    badIfd[4] = badIfd[5] = badIfd[6] = 0x7f; // first directory far beyond the end
    struct Case {
        const char* name;
        Bytes bytes;
        const char* phrase;
    };
    // The cuts fall at different stages of reading. Eight bytes are a PNG's signature alone, 40
    // end shortly after its 33 bytes of signature and header chunk, and removing the last 12 takes
    // away exactly the closing chunk with all pixels still there. The flipped byte keeps the
    // length but breaks a chunk. In shortstrip.tif 100 of 256 promised pixel bytes are present.
    const Case cases[] = {
        {"empty.png", {}, "is not a TIFF or PNG image"},
        {"text.tif", {'h', 'e', 'l', 'l', 'o', '\n'}, "is not a TIFF or PNG image"},
        {"half.png", cut(png, png.size() / 2), "is damaged or truncated"},
        {"header.png", cut(png, 40), "is damaged or truncated"},
        {"noend.png", cut(png, png.size() - 12), "is damaged or truncated"},
        {"crc.png", flip(png, png.size() / 2), "is damaged or truncated"},
        {"signature.png", cut(png, 8), "is damaged or truncated"},
        {"half.tif", cut(tif, tif.size() / 2), "is damaged or truncated"},
        {"header.tif", cut(tif, 8), "is damaged or truncated"},
        {"badifd.tif", badIfd, "is damaged or truncated"},
        {"shortstrip.tif", greyTiffByHand(16, 16, 100), "is damaged or truncated"},
    };
    // The hand-made layout itself reads when complete.
    writeFile(file("whole.tif"), greyTiffByHand(16, 16, 256));
    Record whole;
    ASSERT_EQ(loadText(file("whole.tif"), whole), "");
    // Pixel (5, 1) is number 16 + 5 = 21, so its grey value is 63, and it appears in channel 2 as
    // in the others.
    EXPECT_EQ(whole.sample(5, 1, 2), uint8_t(21 * 3));
    for (const Case& k : cases) {
        writeFile(file(k.name), k.bytes);
        Record rec;
        const std::string text = loadText(file(k.name), rec);
        EXPECT_NE(text.find(k.phrase), std::string::npos) << k.name << ": \"" << text << "\"";
        // A refusal must leave both pointers null, even where the damage comes to light after the
        // header and profile were read.
        EXPECT_EQ(rec.r.rgb8, nullptr) << k.name;
        EXPECT_EQ(rec.r.iccProfile, nullptr) << k.name;
    }
    Record rec;
    EXPECT_NE(loadText(file("missing.tif"), rec).find("Cannot open"), std::string::npos);
    // Null arguments are reported by the return value 1, not by a thrown text, so load_ is called
    // directly here.
    EXPECT_EQ(load_(nullptr, &rec.r, nullptr, 0), 1);
    EXPECT_EQ(load_(file("good.png").c_str(), nullptr, nullptr, 0), 1);
}

// The IFD entries of a little-endian TIFF: a visitor gets each entry's place,
// with readers and a writer of the file's integers.
struct TiffEntries {
    // A reference, so put() changes the caller's bytes although it is a const member. Access goes
    // through at(), which throws on a place outside the file instead of reading beyond it.
    Bytes& b;
    uint32_t get(size_t at, int bytes) const
    {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | b.at(at + size_t(i));
        return v;
    }
    void put(size_t at, int bytes, uint32_t v)
    {
        for (int i = 0; i < bytes; ++i)
            b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
    }
    // The place of the entry with this tag, or 0.
    size_t find(uint16_t tag) const
    {
        EXPECT_EQ(b.at(0), 'I');
        // The header holds the directory's place at byte 4. A directory begins with a two-byte
        // entry count, followed by entries of 12 bytes: tag, type, count, value. With the
        // directory at 8, the third entry is at 8 + 2 + 24 = 34.
        const size_t ifd = get(4, 4);
        for (uint32_t i = 0; i < get(ifd, 2); ++i)
            if (get(ifd + 2 + 12 * i, 2) == tag)
                return ifd + 2 + 12 * i;
        ADD_FAILURE() << "no tag " << tag;
        return 0;
    }
    // Where value `index` of the entry at e lies, and its size.
    std::pair<size_t, int> value(size_t e, size_t index) const
    {
        const int size = get(e + 2, 2) == 3 ? 2 : 4; // SHORT or LONG
        const uint32_t count = get(e + 4, 4);
        EXPECT_LT(index, count);
        // Values that fit into four bytes stand in the entry itself, otherwise the entry holds the
        // place of the list. Two SHORT values are inline, while twelve LONG tile offsets take 48
        // bytes elsewhere, and number 5 lies 20 bytes into that list.
        return {(size_t(size) * count <= 4 ? e + 8 : get(e + 8, 4)) + size * index, size};
    }
};

// A JPEG strip or tile cut short or broken is damaged however far it
// reaches: libjpeg makes up the rows it lacks and only warns, and a save would
// write them back as the photograph. It passes on only a strip's first
// warning, so a harmless one must not hide the cut. Warnings after which every
// pixel is decoded (padding before the end marker, an unknown JFIF revision,
// a tag libtiff does not know) leave a file that reads.
TEST_F(ImageIO, RefusesJpegTiffsCutShortOrCorrupt)
{
    // The base pattern stays below 200 and the noise below 48, so no sample exceeds 246. The noise
    // gives the encoder detail to store in each strip and tile, and its fixed seed makes the file
    // the same in each run.
    std::mt19937 rng(47);
    std::vector<int> noise(64 * 48 * 3);
    for (int& v : noise)
        v = int(rng() % 48);
    const SampleFn photo = [&](int x, int y, int c) {
        return (x * 3 + y * 2 + c * 60) % 200 + noise[size_t(y * 64 + x) * 3 + c];
    };
    using Change = std::function<Bytes(Bytes)>;
    const auto cut = [](double share) {
        return [share](Bytes b) {
            b.resize(size_t(double(b.size()) * share));
            return b;
        };
    };
    // Puts an end-of-image marker where coded data should go on, so the chunk keeps its full
    // length but its picture ends early.
    const Change markerInside = [](Bytes b) {
        b.at(b.size() / 2) = 0xff;
        b.at(b.size() / 2 + 1) = 0xd9;
        return b;
    };
    // The two checks make sure the chunk really ends with the end marker; the eight zero bytes are
    // inserted just ahead of it, after the last coded pixel data.
    const Change padBeforeEnd = [](Bytes b) {
        EXPECT_EQ(b.at(b.size() - 2), 0xff);
        EXPECT_EQ(b.at(b.size() - 1), 0xd9);
        b.insert(b.end() - 2, 8, 0);
        return b;
    };
    const Change jfif3 = [](Bytes b) { // an APP0 marker of JFIF revision 3.00 after the start marker
        const Bytes app0{0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 3, 0, 0, 0, 1, 0, 1, 0, 0};
        b.insert(b.begin() + 2, app0.begin(), app0.end());
        return b;
    };
    // Applies one change to the result of the other. The functions are captured by value because
    // the combination is called after `then` has returned.
    const auto then = [](Change first, Change second) { return [=](Bytes b) { return second(first(std::move(b))); }; };
    struct Spoil {
        const char* what;
        Change change; // of the chunk's bytes
        bool loads;    // with the original's pixels
    };
    const Spoil spoils[] = {
        {"cut to a quarter", cut(0.25), false},
        {"cut in half", cut(0.5), false},
        {"cut to three quarters", cut(0.75), false},
        {"an end marker in the middle", markerInside, false},
        {"padding before the end marker", padBeforeEnd, true},
        {"JFIF 3.00", jfif3, true},
        {"JFIF 3.00, cut in half", then(jfif3, cut(0.5)), false},
        {"JFIF 3.00, cut to a quarter", then(jfif3, cut(0.25)), false},
    };
    int wrong = 0;
    for (const int tile : {0, 16}) {
        SCOPED_TRACE(tile ? "tiles" : "strips");
        // A picture of 64 x 48 gives twelve tiles of 16 x 16 or three strips of 16 rows. The
        // samples are stored as YCbCr, but the colour mode set below lets the test hand over RGB
        // and leaves the conversion to libtiff.
        TiffLayout s{64, 48, 8, 3, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, tile};
        s.compression = COMPRESSION_JPEG;
        s.rowsPerStrip = 16;
        s.tags = [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_SOFTWARE, "qx test");
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        };
        writeTiffFile(file("whole.tif"), s, photo);
        Bytes whole = readFile(file("whole.tif"));
        TiffEntries entries{whole};
        entries.put(entries.find(TIFFTAG_SOFTWARE), 2, 304); // a tag no one defines, still in order
        writeFile(file("whole.tif"), whole);
        Record rec;
        ASSERT_EQ(loadText(file("whole.tif"), rec), "");
        ASSERT_EQ(rec.r.width, 64);
        ASSERT_EQ(rec.r.height, 48);
        // Lossy, but the photograph: samples near their originals.
        double error = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    error += std::abs(rec.sample(x, y, c) - photo(x, y, c));
        // Mean absolute error per sample. JPEG cannot return the noisy samples exactly, so the
        // undamaged file is checked loosely here and then serves as the exact reference for the
        // spoilt copies.
        EXPECT_LT(error / (64 * 48 * 3), 12.0);

        // Tile 5 is the second of the second row, and strip 1 is the middle one of three.
        const size_t chunk = tile ? 5 : 1; // inside the picture, with chunks after it
        const auto [countAt, countSize] =
            entries.value(entries.find(tile ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS), chunk);
        const auto [offsetAt, offsetSize] =
            entries.value(entries.find(tile ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS), chunk);
        const uint32_t count = entries.get(countAt, countSize), offset = entries.get(offsetAt, offsetSize);
        const Bytes original(whole.begin() + offset, whole.begin() + offset + count);
        for (const Spoil& k : spoils) {
            SCOPED_TRACE(k.what);
            // The changed chunk goes after everything else, where its size is free.
            Bytes spoilt = whole;
            const Bytes changed = k.change(original);
            TiffEntries e{spoilt};
            // The new place is the file's length before the chunk is appended, so this has to be
            // done ahead of the insert. The old chunk stays in the file, but no entry points to it
            // now.
            e.put(offsetAt, offsetSize, uint32_t(spoilt.size()));
            e.put(countAt, countSize, uint32_t(changed.size()));
            spoilt.insert(spoilt.end(), changed.begin(), changed.end());
            writeFile(file("spoilt.tif"), spoilt);
            Record got;
            const std::string text = loadText(file("spoilt.tif"), got);
            if (k.loads) {
                EXPECT_EQ(text, "");
                wrong += !text.empty();
                // A harmless change must give exactly the pixels of the undamaged file, not just
                // similar ones, as the same coded data is decoded.
                expectSameImage(got, rec);
            } else {
                EXPECT_NE(text.find("is damaged or truncated"), std::string::npos) << text;
                EXPECT_EQ(got.r.rgb8, nullptr);
                wrong += text.empty();
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The file's layout as libpng or libtiff reads it: channels and bits.
std::pair<int, int> fileLayout(const fs::path& p)
{
    // Uses libpng and libtiff directly, so the answer does not depend on the library under test.
    // The comparison of the extension is case-sensitive, which suits the lower-case names used
    // with it. Reading the header is enough; no pixel is decoded.
    if (p.extension() == ".png") {
        FILE* fp = std::fopen(p.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, fp);
        png_read_info(png, info);
        const std::pair<int, int> l{png_get_channels(png, info), png_get_bit_depth(png, info)};
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return l;
    }
    TIFF* t = TIFFOpen(p.c_str(), "r");
    uint16_t spp = 0, bps = 0;
    // The defaulted getter supplies 1 for a field the file leaves out, so a grey file without
    // these tags still reports a layout.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFClose(t);
    return {spp, bps};
}

// The program's path: load, filter in place, save over the file, load again.
// What the file held comes back: its profile byte for byte, grey as grey at
// its depth, and every sample the filter left alone.
TEST_F(ImageIO, SavesBackTheLayoutAndProfileItRead)
{
    const Bytes grey = qxtest::greyProfile(), rgb = qxtest::wideGamutProfile();
    const SampleFn ramp = [](int x, int y, int) { return (x * 9 + y * 5) % 256; };
    // Adding x makes the low byte differ from the high one, so a 16-bit file that had passed
    // through 8 bits would not compare equal.
    const SampleFn ramp16 = [](int x, int y, int) { return ((x * 9 + y * 5) % 256) * 257 + x; };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::pair<int, int> layout; // channels, bits
    };
    const Case cases[] = {
        {"chelsea.png", [](const fs::path& p) { fs::copy_file(fs::path(QX_TEST_DATA_DIR) / "photos" / "chelsea.png", p); },
         {3, 8}},
        {"coffee.png", [](const fs::path& p) { fs::copy_file(fs::path(QX_TEST_DATA_DIR) / "photos" / "coffee.png", p); },
         {3, 8}},
        {"grey.png", [&](const fs::path& p) { writePngFile(p, {37, 23, 8, PNG_COLOR_TYPE_GRAY, false, false, grey}, ramp); },
         {1, 8}},
        {"grey16.png", [&](const fs::path& p) { writePngFile(p, {37, 23, 16, PNG_COLOR_TYPE_GRAY, true, false, grey}, ramp16); },
         {1, 16}},
        {"grey2.png",
         [&](const fs::path& p) { writePngFile(p, {37, 23, 2, PNG_COLOR_TYPE_GRAY}, [](int x, int, int) { return x % 4; }); },
         {1, 2}},
        {"grey.tif",
         [&](const fs::path& p) {
             TiffLayout s{37, 23, 8, 1, PHOTOMETRIC_MINISBLACK};
             s.icc = grey;
             writeTiffFile(p, s, ramp);
         },
         {1, 8}},
        {"grey16.tif",
         [&](const fs::path& p) {
             TiffLayout s{37, 23, 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 16};
             s.icc = grey;
             writeTiffFile(p, s, ramp16);
         },
         {1, 16}},
        {"rgb.tif",
         [&](const fs::path& p) {
             TiffLayout s{37, 23, 8, 3, PHOTOMETRIC_RGB};
             s.icc = rgb;
             writeTiffFile(p, s, ramp);
         },
         {3, 8}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path path = file(k.name);
        k.make(path);
        Record first, again;
        // saveBackOver stops at its first failed ASSERT, but that ends the helper alone. The macro
        // ends the test too, so the checks below do not run on half-filled records.
        ASSERT_NO_FATAL_FAILURE(saveBackOver(path, first, again));
        EXPECT_EQ(fileLayout(path), k.layout);
        // The record's layout field must survive the round trip as well, since it is read again
        // from the file just written.
        EXPECT_EQ(again.r.layout, first.r.layout);
    }
    // The bundled photograph's profile is the one libpng calls incorrect.
    Record chelsea;
    ASSERT_EQ(loadText(file("chelsea.png"), chelsea), "");
    // chelsea.png has been saved over once by the loop above, so a profile found now was written
    // by the library and not merely copied with the photograph.
    EXPECT_GT(chelsea.r.iccSize, 0);

    // A grey pixel the filter tinted is written as the mean of its samples.
    Record tinted;
    ASSERT_EQ(loadText(file("grey.png"), tinted), "");
    // (10 + 20 + 31) / 3 = 20.33, stored as 20. The three different values show that the mean is
    // written, since none of the plain channels 10 and 31 or their sum would give it back in
    // channel 1 of a grey file.
    tinted.r.rgb8[0] = 10;
    tinted.r.rgb8[1] = 20;
    tinted.r.rgb8[2] = 31;
    ASSERT_EQ(saveText(file("grey.png"), tinted), "");
    Record mean;
    ASSERT_EQ(loadText(file("grey.png"), mean), "");
    EXPECT_EQ(mean.sample(0, 0, 1), 20);
}

// The tags that tell a viewer how to show the picture, as text: a TIFF's
// orientation and resolution, a PNG's pixel size, sRGB, gamma and
// chromaticities chunks.
std::string displayTags(const fs::path& p)
{
    // The parts are added in a fixed order and joined with semicolons, so the expected strings in
    // the test are literal. A tag or chunk that is absent adds nothing, which lets the same
    // comparison detect both a lost and an invented one.
    std::string text;
    const auto add = [&text](const std::string& what) { text += (text.empty() ? "" : "; ") + what; };
    if (p.extension() == ".png") {
        FILE* fp = std::fopen(p.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, fp);
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0, intent = 0;
        png_fixed_point g = 0, c[8] = {};
        if (png_get_pHYs(png, info, &x, &y, &unit))
            add("pHYs " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(unit));
        if (png_get_sRGB(png, info, &intent))
            add("sRGB " + std::to_string(intent));
        if (png_get_gAMA_fixed(png, info, &g))
            add("gAMA " + std::to_string(g));
        if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
            std::string v = "cHRM";
            for (png_fixed_point e : c)
                v += " " + std::to_string(e);
            add(v);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return text;
    }
    TIFF* t = TIFFOpen(p.c_str(), "r");
    uint16_t orientation = 0, unit = 0;
    float x = 0, y = 0;
    // TIFFGetField without defaults reports what the file really contains; a defaulted orientation
    // would look the same as a stored one.
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation))
        add("orientation " + std::to_string(orientation));
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y))
        add("resolution " + std::to_string(x) + " " + std::to_string(y));
    if (TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit))
        add("unit " + std::to_string(unit));
    TIFFClose(t);
    return text;
}

// A file saved back shows as it did: the tags that decide how it is shown
// stay with the rows they describe (the chunks that stand in for a profile
// only where there is none).
TEST_F(ImageIO, SaveKeepsHowTheFileIsShown)
{
    const SampleFn ramp = [](int x, int y, int c) { return (x * 9 + y * 5 + c * 40) % 256; };
    const auto tiffTags = [](uint16_t orientation, float x, float y, uint16_t unit) {
        // Captured by value because the function runs later, inside writeTiffFile, when the
        // parameters of tiffTags are gone.
        return [=](TIFF* t) {
            TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, x);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, y);
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
        };
    };
    const auto srgbChunks = [](png_structp png, png_infop info) {
        png_set_pHYs(png, info, 11811, 5906, PNG_RESOLUTION_METER);
        // This one call sets the sRGB chunk together with the gamma and chromaticities that go
        // with it, which is why all three appear in the expected text.
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_RELATIVE);
    };
    const auto gammaChunks = [](png_structp png, png_infop info) {
        png_set_pHYs(png, info, 3, 2, PNG_RESOLUTION_UNKNOWN);
        png_set_gAMA_fixed(png, info, 55556);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000);
    };
    TiffLayout bottomLeft{37, 23, 8, 3, PHOTOMETRIC_RGB}, rightTop{37, 23, 16, 1, PHOTOMETRIC_MINISBLACK};
    bottomLeft.tags = tiffTags(ORIENTATION_BOTLEFT, 300, 150, RESUNIT_CENTIMETER);
    rightTop.tags = tiffTags(ORIENTATION_RIGHTTOP, 72, 72, RESUNIT_INCH);
    PngLayout srgb{37, 23, 8, PNG_COLOR_TYPE_RGB}, gamma{37, 23, 16, PNG_COLOR_TYPE_GRAY},
        profiled{37, 23, 8, PNG_COLOR_TYPE_RGB};
    srgb.chunks = srgbChunks;
    gamma.chunks = gammaChunks;
    // This file is given both a profile and the gamma chunks, yet the expected text lists the
    // pixel size alone, because the profile takes the place of the gamma and chromaticities.
    profiled.icc = qxtest::wideGamutProfile();
    profiled.chunks = gammaChunks;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        const char* shows; // what the file gives, and its copy keeps
    };
    const Case cases[] = {
        {"bottomleft.tif", [&](const fs::path& p) { writeTiffFile(p, bottomLeft, ramp); },
         "orientation 4; resolution 300.000000 150.000000; unit 3"},
        {"righttop.tif", [&](const fs::path& p) { writeTiffFile(p, rightTop, ramp); },
         "orientation 6; resolution 72.000000 72.000000; unit 2"},
        {"srgb.png", [&](const fs::path& p) { writePngFile(p, srgb, ramp); },
         "pHYs 11811 5906 1; sRGB 1; gAMA 45455; cHRM 31270 32900 64000 33000 30000 60000 15000 6000"},
        {"gamma.png", [&](const fs::path& p) { writePngFile(p, gamma, ramp); },
         "pHYs 3 2 0; gAMA 55556; cHRM 31270 32900 64000 33000 21000 71000 15000 6000"},
        {"profiled.png", [&](const fs::path& p) { writePngFile(p, profiled, ramp); }, "pHYs 3 2 0"},
    };
    // The tags are read after the file was saved over itself, so the expected text holds for the
    // library's copy.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path path = file(k.name);
        k.write(path);
        Record first, again;
        ASSERT_NO_FATAL_FAILURE(saveBackOver(path, first, again));
        EXPECT_EQ(displayTags(path), k.shows);
    }
    // Rows that did not come from the file say nothing of its tags: a record
    // made elsewhere, or an image of another size, is written as it stands.
    Record made, other;
    makeRecord(made, 37, 23, 8, {});
    // The made record has the same 37 x 23 pixels as the file it replaces, so equal size is not
    // enough to take over the tags: orientation 4 becomes the plain 1.
    ASSERT_EQ(saveText(file("bottomleft.tif"), made), "");
    EXPECT_EQ(displayTags(file("bottomleft.tif")), "orientation 1");
    // The previous save replaced the tagged file, so it is written again. This time the record
    // does come from a file, but from one of 5 x 4 pixels.
    writeTiffFile(file("bottomleft.tif"), bottomLeft, ramp);
    writeTiffFile(file("small.tif"), {5, 4, 8, 3, PHOTOMETRIC_RGB}, ramp);
    ASSERT_EQ(loadText(file("small.tif"), other), "");
    ASSERT_EQ(saveText(file("bottomleft.tif"), other), "");
    EXPECT_EQ(displayTags(file("bottomleft.tif")), "orientation 1");
}

// A small file claiming tiles far larger than its image is refused before the
// reader reserves memory for them.
TEST_F(ImageIO, RefusesTilesLargerThanTheImage)
{
    writeTiffFile(file("tiles.tif"), {40, 30, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 16},
                  [](int x, int y, int c) { return x + y + c; });
    Bytes b = readFile(file("tiles.tif"));
    ASSERT_EQ(b[0], 'I');
    const auto u16at = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    const size_t ifd = u16at(4) | size_t(u16at(6)) << 16;
    int patched = 0;
    // Looks through the directory for the two tile size entries and overwrites their values eight
    // bytes in. One tile would then claim 65520 x 65520 x 3 bytes, about 12.9 GB, while the
    // offsets and the stored tiles remain as they were.
    for (uint32_t i = 0; i < u16at(ifd); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (u16at(e) == TIFFTAG_TILEWIDTH || u16at(e) == TIFFTAG_TILELENGTH) {
            b[e + 8] = 0xf0; // 65520, in a SHORT or a LONG
            b[e + 9] = 0xff;
            b[e + 10] = b[e + 11] = 0;
            ++patched;
        }
    }
    // If the directory were laid out differently and an entry were missed, the test would no
    // longer check what it claims, so both must have been found.
    ASSERT_EQ(patched, 2);
    writeFile(file("huge.tif"), b);
    Record rec;
    const std::string text = loadText(file("huge.tif"), rec);
    EXPECT_NE(text.find("is damaged or truncated"), std::string::npos) << text;
    EXPECT_EQ(rec.r.rgb8, nullptr);
    Record whole;
    // The unpatched file loads, which shows that the patched sizes are the reason for the refusal.
    EXPECT_EQ(loadText(file("tiles.tif"), whole), "");
}

// A header claiming a w x h image whose first strip (or tile) holds 16 bytes.
void claimTiff(const fs::path& p, uint32_t w, uint32_t h, int bits, int spp, uint16_t compression, uint32_t tile)
{
    TIFF* t = TIFFOpen(p.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // The predictor field exists only for codecs that support it, so it is set after the
    // compression and just for LZW.
    if (compression == COMPRESSION_LZW)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The raw write functions below store these bytes as they are, without running them through
    // the chosen codec. The file thus stays tiny whatever size and compression it declares.
    unsigned char junk[16] = {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        ASSERT_EQ(TIFFWriteRawTile(t, 0, junk, sizeof junk), tmsize_t(sizeof junk));
    } else {
        // A strip as tall as the image means the header promises the whole picture in this one
        // strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        ASSERT_EQ(TIFFWriteRawStrip(t, 0, junk, sizeof junk), tmsize_t(sizeof junk));
    }
    TIFFClose(t);
}

// A PNG that ends after its header.
void claimPng(const fs::path& p, uint32_t w, uint32_t h, bool interlaced)
{
    FILE* fp = std::fopen(p.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Writes the signature and the chunks ahead of the pixels; the writer is then destroyed
    // without a row or a closing chunk. At 16 bits and three channels, 1000000 x 700 pixels would
    // take 4.2 GB.
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// After a change to a PNG's header (IHDR, its type at 12, its data at 16..28),
// its checksum at 29..32 made to match again.
void resealPngHeader(Bytes& b)
{
    // The checksum covers the four type bytes and the 13 data bytes, 17 in all, but not the length
    // in front of them. It is stored with the most significant byte first. A change to the header
    // without this would be refused for its checksum, before its values are looked at.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), &b[12], 17));
    for (int i = 0; i < 4; ++i)
        b[29 + i] = uint8_t(crc >> (24 - 8 * i));
}

// A PNG whose image data is `zeros` zero bytes deflated as tightly as zlib
// can: a flat black picture where the header asks for that many, a file cut
// short where it asks for more.
Bytes pngOfZeros(uint32_t w, uint32_t h, int depth, int colour, bool interlaced, size_t zeros)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto put32 = [&b](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    // Appends one chunk: length, type, data, checksum. The length counts the data alone while the
    // checksum also covers the type, so `from` is noted after the length has gone out.
    const auto chunk = [&](const char* type, const Bytes& data) {
        put32(uint32_t(data.size()));
        const size_t from = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        put32(uint32_t(crc32(crc32(0, nullptr, 0), &b[from], uInt(b.size() - from))));
    };
    Bytes header;
    // Both sizes go out with the high byte first, then five single bytes, which makes the 13 bytes
    // of header data.
    for (const uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i)
            header.push_back(uint8_t(v >> (8 * i)));
    header.insert(header.end(), {uint8_t(depth), uint8_t(colour), 0, 0, uint8_t(interlaced ? 1 : 0)});
    chunk("IHDR", header);

    static const Bytes block(size_t(1) << 20, 0);
    Bytes data;
    unsigned char out[1 << 16];
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    // Feeds the zeros in blocks of up to 1 MB and asks deflate to finish with the last one. As
    // avail_in is 0 before the first step, the body also runs for zeros = 0 and produces a valid
    // empty stream. The loop ends at Z_STREAM_END.
    for (size_t left = zeros, n = 0; n || left || z.avail_in == 0;) {
        n = std::min(left, block.size());
        left -= n;
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = uInt(n);
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        int result = Z_OK;
        // deflate is called again as long as it fills the whole output buffer, since more may be
        // waiting. When it leaves room, it has taken in the entire block, so the next one can be
        // supplied.
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            result = deflate(&z, flush);
            data.insert(data.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    chunk("IDAT", data);
    chunk("IEND", {});
    return b;
}

// What a refused file costs follows the data it holds, not the size its
// header claims: each of these small files claims gigabytes and is refused
// by a child process whose peak memory the parent reads. Images larger than the
// reader's first room for rows still load whole.
TEST_F(ImageIO, ASmallFileCannotClaimAHugeImage)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kRefusedBoundKb = 512L << 10; // the sanitizer's own memory comes on top
#else
    // ru_maxrss is measured in kB on Linux, so 256L << 10 stands for 256 MB.
    constexpr long kRefusedBoundKb = 256L << 10;
#endif
    // PNG rows use just the name, the size and spp, where 1 asks for an interlaced file; the other
    // fields are 0 there.
    struct Claim {
        const char* name;
        uint32_t w, h;
        int bits, spp;
        uint16_t compression;
        uint32_t tile;
    };
    // The widest rows come close to the limit of a 32-bit int: 715827882 x 3 = 2147483646, one
    // less than the maximum. For the 16-bit grey file the same holds once it is expanded to three
    // channels of two bytes, 357913941 x 6. The row size therefore does not overflow, and the
    // refusal has to come from comparing the claim with the file. The tall images claim 3.6 GB and
    // more in total.
    const Claim claims[] = {
        {"wide.tif", 715827882, 1, 8, 3, COMPRESSION_NONE, 0},
        {"wide-lzw.tif", 715827882, 1, 8, 3, COMPRESSION_LZW, 0},
        {"wide-deflate.tif", 715827882, 1, 8, 3, COMPRESSION_ADOBE_DEFLATE, 0},
        {"wide-packbits.tif", 715827882, 1, 8, 3, COMPRESSION_PACKBITS, 0},
        {"wide-grey16.tif", 357913941, 1, 16, 1, COMPRESSION_LZW, 0},
        {"tall.tif", 30000, 40000, 8, 3, COMPRESSION_LZW, 0},
        {"tall16.tif", 16000, 44000, 16, 3, COMPRESSION_ADOBE_DEFLATE, 0},
        {"tiles.tif", 40000, 30000, 8, 3, COMPRESSION_LZW, 4096},
        {"wide.png", 1000000, 700, 0, 0, 0, 0},
        {"interlaced.png", 1000000, 700, 0, 1, 0, 0},
    };
    for (const Claim& c : claims) {
        if (fs::path(c.name).extension() == ".png")
            claimPng(file(c.name), c.w, c.h, c.spp == 1);
        else
            claimTiff(file(c.name), c.w, c.h, c.bits, c.spp, c.compression, c.tile);
        ASSERT_LT(fs::file_size(file(c.name)), 1024u) << c.name;
    }
    // A first pass of zeros for a 30000 x 47000 picture, 64 kB deflated, after
    // which the data ends: the first pass reaches every eighth row. The same
    // zeros under a header without interlacing, for the rows they fill.
    const size_t firstPass = size_t(PNG_PASS_ROWS(47000, 0)) * (1 + 3 * PNG_PASS_COLS(30000, 0));
    const std::string cutShort[] = {"first-pass.png", "first-rows.png"};
    // The first pass has 5875 rows of 1 + 3 x 3750 = 11251 bytes, 66099625 bytes in all. Deflate
    // brings these zeros down by a factor of about a thousand.
    Bytes zeros = pngOfZeros(30000, 47000, 8, PNG_COLOR_TYPE_RGB, true, firstPass);
    ASSERT_LT(zeros.size(), 70000u);
    writeFile(file(cutShort[0]), zeros);
    // Without interlacing a row takes 90001 bytes, so the same data fills 734 of the 47000 rows
    // and breaks off in the next. The checksum has to be renewed after the change.
    zeros[28] = PNG_INTERLACE_NONE; // the header's last byte
    resealPngHeader(zeros);
    writeFile(file(cutShort[1]), zeros);
    // The files are loaded in a child process so that its peak memory can be read separately. The
    // large valid images further down are decoded after it has ended and do not count towards the
    // bound.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> names(cutShort, cutShort + std::size(cutShort));
        for (const Claim& c : claims)
            names.push_back(c.name);
        for (const std::string& name : names) {
            Record rec;
            try {
                // A refusal in the right words moves on to the next file. A load that returns
                // normally, or throws another text, reaches the _exit below, whose code is the
                // file's index plus one; the two cut-short files come first in that count.
                load_(file(name).c_str(), &rec.r, nullptr, 0);
            } catch (const char* text) {
                if (std::string(text).find("is damaged or truncated") != std::string::npos)
                    continue;
                std::fprintf(stderr, "%s: %s\n", name.c_str(), text);
            }
            _exit(1 + int(&name - names.data()));
        }
        // _exit ends the child without running destructors or exit handlers, so it neither reports
        // test results a second time nor removes the folder the parent still uses.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 is used instead of waitpid because it also returns the resource usage of this one
    // child.
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the loader crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "file " << WEXITSTATUS(status) - 1 << " was not refused as damaged";
    EXPECT_LT(usage.ru_maxrss, kRefusedBoundKb) << "peak memory in kB";

    const SampleFn ramp16 = [](int x, int y, int c) { return (x * 13 + y * 7 + c * 9000) % 65536; };
    const SampleFn ramp8 = [](int x, int y, int c) { return (x + y * 3 + c * 50) % 256; };
    TiffLayout strips{2400, 1500, 16, 3, PHOTOMETRIC_RGB}, tiles{2400, 1500, 16, 1, PHOTOMETRIC_MINISBLACK};
    strips.compression = COMPRESSION_LZW;
    tiles.tile = 256;
    tiles.compression = COMPRESSION_ADOBE_DEFLATE;
    writeTiffFile(file("strips.tif"), strips, ramp16);
    writeTiffFile(file("tiles.tif"), tiles, ramp16);
    writePngFile(file("interlaced.png"), {3000, 2400, 8, PNG_COLOR_TYPE_RGB, true}, ramp8);
    struct Whole {
        const char* name;
        int w, h;
        SampleFn want; // in the record's range
    };
    // Integer form of v x 32768 / 65535 rounded to nearest: numerator and denominator are doubled
    // and half the denominator is added. 65535 gives 4294967295 / 131070, cut to 32768. The
    // product exceeds 32 bits, hence int64_t.
    const auto host = [](int v) { return int((int64_t(v) * 65536 + 65535) / 131070); };
    // These pictures are tens of megabytes when decoded, from 16-bit strips, from tiles of one
    // grey channel and from interlaced rows, so a reader that enlarges its buffer in steps has to
    // do so with rows already in it. The grey case ignores c because all three channels must
    // repeat the one sample.
    const Whole wholes[] = {
        {"strips.tif", 2400, 1500, [&](int x, int y, int c) { return host(ramp16(x, y, c)); }},
        {"tiles.tif", 2400, 1500, [&](int x, int y, int) { return host(ramp16(x, y, 0)); }},
        {"interlaced.png", 3000, 2400, ramp8},
    };
    for (const Whole& k : wholes) {
        SCOPED_TRACE(k.name);
        Record rec;
        ASSERT_EQ(loadText(file(k.name), rec), "");
        ASSERT_EQ(rec.r.width, k.w);
        ASSERT_EQ(rec.r.height, k.h);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(rec.sample(x, y, c), k.want(x, y, c)) << x << "," << y << "," << c;
    }
}

// A file's size bounds the rows it can hold, at deflate's limit and with any
// packing: a photograph as 16-bit interlaced PNG of a few megabytes, and flat
// pictures deflated about a thousand times, one of 1-bit grey rows that
// unpack to 24 times as many bytes, one interlaced with all its filter bytes,
// load whole.
TEST_F(ImageIO, PngsPackedToTheLimitStillLoadWhole)
{
    Record coffee;
    ASSERT_EQ(loadText(fs::path(QX_TEST_DATA_DIR) / "photos" / "coffee.png", coffee), "");
    const int cw = coffee.r.width, ch = coffee.r.height;
    // Repeats the photograph three times in both directions. The photograph supplies the high byte
    // and a position-dependent pattern the low one, up to 255 x 256 + 255 = 65535, so the repeated
    // copies still differ in their low bytes.
    const auto photo16 = [&](int x, int y, int c) {
        return coffee.sample(x % cw, y % ch, c) * 256 + (x * 31 + y * 17 + c * 7) % 256;
    };
    PngLayout layout{3 * cw, 3 * ch, 16, PNG_COLOR_TYPE_RGB, true};
    // The level is set in the hook because it must be known before the first image data is
    // compressed. Level 1 keeps the time for this large picture short.
    layout.chunks = [](png_structp png, png_infop) { png_set_compression_level(png, 1); };
    writePngFile(file("photo16.png"), layout, photo16);
    EXPECT_GT(fs::file_size(file("photo16.png")), 2u << 20);
    Record photo;
    ASSERT_EQ(loadText(file("photo16.png"), photo), "");
    ASSERT_EQ(photo.r.width, 3 * cw);
    ASSERT_EQ(photo.r.height, 3 * ch);
    for (int y = 0; y < 3 * ch; ++y)
        for (int x = 0; x < 3 * cw; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(photo.sample(x, y, c), (int64_t(photo16(x, y, c)) * 65536 + 65535) / 131070)
                    << x << "," << y << "," << c;

    struct Flat {
        const char* name;
        uint32_t w, h;
        int depth, colour;
        bool interlaced;
    };
    const Flat flats[] = {{"flat1.png", 2400, 2400, 1, PNG_COLOR_TYPE_GRAY, false},
                          {"flat-interlaced.png", 2000, 1600, 8, PNG_COLOR_TYPE_RGB, true}};
    for (const Flat& k : flats) {
        SCOPED_TRACE(k.name);
        // Counts the bytes the header asks for, so that the deflated zeros fill the picture
        // exactly. A row has one filter byte plus its samples packed to whole bytes: 2400 grey
        // pixels of 1 bit take 1 + 300. An interlaced picture is summed over seven passes, and a
        // pass without columns or rows contributes no filter bytes either.
        size_t zeros = 0;
        const int bits = k.depth * (k.colour == PNG_COLOR_TYPE_RGB ? 3 : 1);
        for (int pass = 0; pass < (k.interlaced ? 7 : 1); ++pass) {
            const size_t cols = k.interlaced ? PNG_PASS_COLS(k.w, pass) : k.w;
            const size_t rows = k.interlaced ? PNG_PASS_ROWS(k.h, pass) : k.h;
            zeros += cols && rows ? rows * (1 + (cols * bits + 7) / 8) : 0;
        }
        writeFile(file(k.name), pngOfZeros(k.w, k.h, k.depth, k.colour, k.interlaced, zeros));
        // Ensures that the file really is near deflate's limit; a weaker compression would leave
        // the reader's size check untested.
        EXPECT_GT(zeros, 900 * fs::file_size(file(k.name)));
        Record rec;
        ASSERT_EQ(loadText(file(k.name), rec), "");
        ASSERT_EQ(rec.r.width, int(k.w));
        ASSERT_EQ(rec.r.height, int(k.h));
        const unsigned char* rows = rec.r.rgb8;
        // The range covers rowBytes x height, so any bytes between the rows have to be zero too.
        EXPECT_TRUE(std::all_of(rows, rows + size_t(rec.r.rowBytes) * k.h, [](unsigned char v) { return v == 0; }));
    }
}

TEST_F(ImageIO, FailedSavesLeaveTheOriginalIntact)
{
    Record original;
    makeRecord(original, 20, 10, 8, {});
    ASSERT_EQ(saveText(file("photo.tif"), original), "");
    ASSERT_EQ(saveText(file("photo.png"), original), "");
    // Both files and the folder's listing are kept, because a failed save to one of them must not
    // disturb the other or leave a partial file beside them.
    const Bytes tifBefore = readFile(file("photo.tif")), pngBefore = readFile(file("photo.png"));
    const auto names = listing();

    struct Case {
        const char* what;
        const char* target;
        // Spoils a valid record in one respect, so the refusal can be traced to that field.
        // rowBytes = 3 x 20 - 1 = 59, for instance, is one byte short of a row.
        std::function<void(QxImageRecord&)> spoil;
        const char* phrase;
    };
    const Case cases[] = {
        {"no rows", "photo.tif", [](QxImageRecord& r) { r.rgb8 = nullptr; }, "is not usable"},
        {"short rows", "photo.tif", [](QxImageRecord& r) { r.rowBytes = 3 * r.width - 1; }, "is not usable"},
        {"no size", "photo.png", [](QxImageRecord& r) { r.height = 0; }, "is not usable"},
        {"profile without bytes", "photo.png", [](QxImageRecord& r) { r.iccSize = 100; }, "is not usable"},
        {"profile PNG cannot carry", "photo.png",
         [](QxImageRecord& r) {
             // Static because the record keeps a pointer to it after this function has returned.
             static unsigned char junk[300] = {0, 0, 1, 44};
             r.iccProfile = junk;
             r.iccSize = 300;
             r.format = QXIO_FORMAT_PNG;
         },
         "colour profile"},
    };
    for (const Case& k : cases) {
        Record rec;
        makeRecord(rec, 20, 10, 8, {}, 99);
        // A copy of the fields, not of the buffers. Without putting it back before rec is
        // destroyed, the release would get the static array, which did not come from malloc, and
        // the pixel rows whose pointer was set to null would leak.
        QxImageRecord saved = rec.r;
        k.spoil(rec.r);
        const std::string text = saveText(file(k.target), rec);
        rec.r = saved; // the record's own buffers are freed
        EXPECT_NE(text.find(k.phrase), std::string::npos) << k.what << ": " << text;
        EXPECT_EQ(readFile(file("photo.tif")), tifBefore) << k.what;
        EXPECT_EQ(readFile(file("photo.png")), pngBefore) << k.what;
        EXPECT_EQ(listing(), names) << k.what;
    }
    Record rec;
    makeRecord(rec, 4, 4, 8, {});
    // For an unknown extension the text must name .png as a choice, and for a folder that does not
    // exist it must say that saving failed. Neither attempt may add a file.
    EXPECT_NE(saveText(file("photo.jpg"), rec).find(".png"), std::string::npos);
    EXPECT_NE(saveText(dir_ / "no" / "such" / "photo.tif", rec).find("Cannot save"), std::string::npos);
    EXPECT_EQ(listing(), names);
}

// The disk fills up while the new file is written: the save fails, the old
// file and the folder are as they were. Runs in a child process, which alone
// gets the file-size limit.
TEST_F(ImageIO, SaveThatRunsOutOfSpaceLeavesTheOriginalIntact)
{
    for (const char* name : {"big.tif", "big.png"}) {
        Record small;
        makeRecord(small, 8, 8, 8, {});
        ASSERT_EQ(saveText(file(name), small), "");
        const Bytes before = readFile(file(name));
        const auto names = listing();

        Record big;
        // 300 x 200 pixels of 16 bits take 360000 bytes, and the random samples hardly compress,
        // so both formats run into the limit of 16384 bytes in the middle of writing.
        makeRecord(big, 300, 200, 16, qxtest::srgbProfile(), 42);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exceeding the limit normally ends a process by this signal. With the signal ignored,
            // write() fails with an error instead, which is how the library would also learn of a
            // full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
            // The code stays 1 if save_ returns without throwing, so a save that wrongly reports
            // success is told apart from one with the wrong words.
            int code = 1;
            try {
                save_(file(name).c_str(), &big.r, 0);
            } catch (const char* text) {
                code = std::string(text).find("Cannot save") != std::string::npos ? 0 : 2;
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": 1 = the save did not fail, 2 = wrong text";
        // Checked in the parent, after the child is gone, so the file and the folder are seen as
        // they were left for good. A temporary file the child failed to remove would appear in the
        // listing.
        EXPECT_EQ(readFile(file(name)), before) << name;
        EXPECT_EQ(listing(), names) << name;
    }
}

// A file its owner protected is refused before anything is written, whoever
// saves: the folder is writable, so the rename over it would succeed.
TEST_F(ImageIO, RefusesToReplaceAWriteProtectedFile)
{
    for (const char* name : {"locked.png", "locked.tif"}) {
        SCOPED_TRACE(name);
        Record made;
        makeRecord(made, 9, 7, 8, {});
        ASSERT_EQ(saveText(file(name), made), "");
        ASSERT_EQ(chmod(file(name).c_str(), 0444), 0);
        const std::string link = std::string("link-") + name;
        // The link leads to the protected file. It is tried as a second target because permission
        // has to be judged by the file it points to, and because a careless rename would replace
        // the link itself.
        fs::create_symlink(file(name), file(link));
        const Bytes before = readFile(file(name));
        const auto names = listing();
        for (const std::string& target : {std::string(name), link}) {
            Record loaded;
            ASSERT_EQ(loadText(file(target), loaded), "");
            // Changes one sample, so that a save which went through in spite of the refusal would
            // alter the bytes compared below.
            loaded.r.rgb8[0] ^= 0xff;
            const std::string text = saveText(file(target), loaded);
            EXPECT_NE(text.find("Cannot save"), std::string::npos) << text;
            EXPECT_NE(text.find("write-protected"), std::string::npos) << text;
            EXPECT_EQ(readFile(file(name)), before);
            EXPECT_EQ(listing(), names);
            EXPECT_TRUE(fs::is_symlink(file(link)));
            struct stat st;
            ASSERT_EQ(stat(file(name).c_str(), &st), 0);
            // The mode must still be 0444: the library may not lift the protection for the time of
            // the attempt and leave it lifted.
            EXPECT_EQ(st.st_mode & 07777, 0444u);
        }
        // Writable again, it is replaced as usual.
        ASSERT_EQ(chmod(file(name).c_str(), 0644), 0);
        Record loaded;
        ASSERT_EQ(loadText(file(name), loaded), "");
        loaded.r.rgb8[0] ^= 0xff;
        ASSERT_EQ(saveText(file(name), loaded), "");
        // Here the bytes must differ, which shows that the changed sample would have been noticed
        // in the attempts above.
        EXPECT_NE(readFile(file(name)), before);
    }

    // Another user's file in a folder everyone may write: the access check
    // refuses it. Only the super-user can set this up.
    if (geteuid() != 0)
        return;
    Record made;
    makeRecord(made, 9, 7, 8, {});
    ASSERT_EQ(saveText(file("theirs.png"), made), "");
    // The folder was created for its owner alone. It is opened to everyone so that the other user
    // could create and rename files in it, which leaves the file's own permissions as the reason
    // for the refusal.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const Bytes before = readFile(file("theirs.png"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        // The group has to be changed first: once the process has given up the super-user's
        // identity it may no longer do so. If either step fails, code 3 says that the case could
        // not be set up. The change is made in a child because it cannot be undone.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            try {
                save_(file("theirs.png").c_str(), &made.r, 0);
            } catch (const char* text) {
                code = std::string(text).find("write-protected") != std::string::npos ? 0 : 2;
            }
        } else {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: another text, 3: could not become another user";
    EXPECT_EQ(readFile(file("theirs.png")), before);
}

TEST_F(ImageIO, SaveKeepsPermissionsAndLinks)
{
    Record rec;
    makeRecord(rec, 6, 6, 8, {});
    ASSERT_EQ(saveText(file("kept.png"), rec), "");
    ASSERT_EQ(chmod(file("kept.png").c_str(), 0640), 0);
    fs::create_symlink(file("kept.png"), file("link.png"));
    Record other;
    makeRecord(other, 6, 6, 8, {}, 77);
    // Saves through the link. The link must stay a link, the file behind it must receive the new
    // picture, and its mode 0640 must survive even if the new file was first written under another
    // name.
    ASSERT_EQ(saveText(file("link.png"), other), "");
    EXPECT_TRUE(fs::is_symlink(file("link.png")));
    struct stat st;
    ASSERT_EQ(stat(file("kept.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Record loaded;
    ASSERT_EQ(loadText(file("kept.png"), loaded), "");
    // kept.png is loaded by its own name and compared with the second record, so the picture did
    // arrive in the linked file and not in a copy beside it.
    expectSameImage(other, loaded);
}

// ---- seeded mutations of every layout the loader reads ----------------------

struct FuzzSeed {
    std::string ext;
    Bytes bytes;
};

// Small files of each layout, written by libpng and libtiff themselves.
std::vector<FuzzSeed> fuzzSeeds(const fs::path& dir)
{
    const SampleFn rgb = [](int x, int y, int c) { return (x * 29 + y * 13 + c * 70) % 256; };
    const SampleFn rgb16 = [](int x, int y, int c) { return (x * 2900 + y * 1300 + c * 7000) % 65536; };
    const SampleFn grey4 = [](int x, int y, int) { return (x + y) % 16; };
    // The grey layouts below reuse the colour functions; with one channel these are called with c
    // = 0 alone.
    const Bytes srgb = qxtest::srgbProfile(), grey = qxtest::greyProfile();
    // The writers capture this function's locals by reference, which works because they are all
    // called before it returns. Together the two lists yield eleven seeds, six PNG and five TIFF,
    // and the test checks that number.
    std::vector<std::function<void(const fs::path&)>> pngs = {
        [&](const fs::path& p) { writePngFile(p, {13, 9, 8, PNG_COLOR_TYPE_RGB, false, false, srgb}, rgb); },
        [&](const fs::path& p) { writePngFile(p, {13, 9, 16, PNG_COLOR_TYPE_RGB}, rgb16); },
        [&](const fs::path& p) { writePngFile(p, {13, 9, 8, PNG_COLOR_TYPE_GRAY, false, false, grey}, rgb); },
        [&](const fs::path& p) { writePngFile(p, {13, 9, 4, PNG_COLOR_TYPE_GRAY}, grey4); },
        [&](const fs::path& p) { writePngFile(p, {13, 9, 2, PNG_COLOR_TYPE_PALETTE}, [](int x, int, int) { return x % 4; }); },
        [&](const fs::path& p) { writePngFile(p, {13, 9, 8, PNG_COLOR_TYPE_RGB, true}, rgb); },
    };
    std::vector<std::function<void(const fs::path&)>> tiffs = {
        [&](const fs::path& p) {
            TiffLayout s{13, 9, 8, 3, PHOTOMETRIC_RGB};
            s.icc = srgb;
            writeTiffFile(p, s, rgb);
        },
        [&](const fs::path& p) {
            TiffLayout s{37, 21, 16, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 16};
            s.compression = COMPRESSION_LZW;
            writeTiffFile(p, s, rgb16);
        },
        [&](const fs::path& p) {
            TiffLayout s{13, 9, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE};
            s.compression = COMPRESSION_ADOBE_DEFLATE;
            writeTiffFile(p, s, rgb);
        },
        [&](const fs::path& p) { writeTiffFile(p, {13, 9, 16, 1, PHOTOMETRIC_MINISBLACK}, rgb16); },
        [&](const fs::path& p) {
            TiffLayout s{19, 17, 8, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 16};
            s.compression = COMPRESSION_ADOBE_DEFLATE;
            s.icc = grey;
            writeTiffFile(p, s, rgb);
        },
    };
    std::vector<FuzzSeed> seeds;
    // The same file name is written over for each layout, so its bytes are read back before the
    // next writer runs.
    for (auto& write : pngs) {
        write(dir / "seed.png");
        seeds.push_back({".png", readFile(dir / "seed.png")});
    }
    for (auto& write : tiffs) {
        write(dir / "seed.tif");
        seeds.push_back({".tif", readFile(dir / "seed.tif")});
    }
    return seeds;
}

uint32_t interesting(std::mt19937& rng)
{
    static const uint32_t values[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 255, 256, 4095, 65520, 65535,
                                      0x7fffffff, 0x80000000u, 0xffffffffu};
    // Two out of three draws come from the table of edge values, the rest are arbitrary 32-bit
    // numbers.
    return rng() % 3 ? values[rng() % std::size(values)] : uint32_t(rng());
}

// One of: bits flipped, bytes set to edge values, the file cut short, a
// header field of the format changed (PNG's IHDR with its checksum made good
// again, or a value, count or type of a TIFF directory entry), bytes repeated.
Bytes mutate(const FuzzSeed& seed, std::mt19937& rng)
{
    Bytes b = seed.bytes;
    // Needs a non-empty file, since it takes a remainder by the size. The seeds are complete
    // files, and each mutation starts from a fresh copy of one.
    const auto at = [&] { return size_t(rng() % b.size()); };
    switch (rng() % 5) {
    case 0:
        for (int i = 1 + int(rng() % 4); i > 0; --i)
            b[at()] ^= uint8_t(1u << (rng() % 8));
        break;
    case 1:
        for (int i = 1 + int(rng() % 3); i > 0; --i)
            b[at()] = uint8_t(interesting(rng));
        break;
    case 2:
        // at() is less than the size, so this always shortens the file, possibly to nothing.
        b.resize(at());
        break;
    case 3:
        if (seed.ext == ".png") {
            // IHDR data at 16..28: width, height, depth, colour, compression,
            // filter, interlace; its checksum follows.
            const uint32_t v = interesting(rng);
            const size_t field = rng() % 5;
            if (field < 2)
                for (int i = 0; i < 4; ++i)
                    b[16 + 4 * field + i] = uint8_t(v >> (24 - 8 * i));
            else
                b[24 + field - 2 + (field == 4 ? 2 : 0)] = uint8_t(v);
            // Without a matching checksum the changed header would be refused at once, and the
            // code that deals with odd sizes and depths would not be reached.
            resealPngHeader(b);
        } else {
            const auto u16 = [&](size_t p) { return uint32_t(b[p] | b[p + 1] << 8); };
            const size_t ifd = u16(4) | size_t(u16(6)) << 16;
            if (ifd + 2 > b.size())
                break;
            const uint32_t entries = u16(ifd);
            // Entries are 12 bytes each after the two-byte count. The maximum with 1 avoids a
            // remainder by zero for an empty directory, and the checks before and after leave the
            // file unchanged when the directory or the chosen entry would reach past its end.
            const size_t e = ifd + 2 + 12 * (rng() % std::max<uint32_t>(entries, 1));
            if (e + 12 > b.size())
                break;
            // Two thirds of these changes hit the value field at offset 8; the others are split
            // between the type at 2 and the count at 4. The type has two bytes and the other
            // fields four, which the loop below takes into account.
            const size_t field = rng() % 3 == 0 ? (rng() % 2 ? 2 : 4) : 8; // type, count or value
            const uint32_t v = interesting(rng);
            for (size_t i = 0; i < (field == 2 ? 2u : 4u); ++i)
                b[e + field + i] = uint8_t(v >> (8 * i));
        }
        break;
    default: {
        // Up to 64 bytes, fewer near the end of the file. They are copied out first, because
        // inserting a vector's own elements into itself is not allowed. The insertion shifts all
        // that follows, so stored offsets and lengths no longer fit.
        const size_t from = at(), len = std::min<size_t>(b.size() - from, 1 + rng() % 64);
        const Bytes piece(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + len));
        b.insert(b.begin() + std::ptrdiff_t(at()), piece.begin(), piece.end());
    }
    }
    return b;
}

// Every mutated file either loads, and then saves and loads back with the same
// samples and layout, or is refused with a text that names the file. Runs in a
// child process, whose peak memory the parent reads: no claim of a file makes
// the loader use more than kMemoryBound, far above what these small images
// need and far below what an absurd header would ask for.
TEST_F(ImageIO, MutatedFilesLoadAndSaveBackOrAreRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kMemoryBoundKb = 2L << 20; // the sanitizer's shadow memory comes on top
#else
    // In kB, so 1 GB.
    constexpr long kMemoryBoundKb = 1L << 20;
#endif
    const std::vector<FuzzSeed> seeds = fuzzSeeds(dir_);
    ASSERT_EQ(seeds.size(), 11u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fixed seed gives the same sequence of mutations in each run. How far it gets depends
        // on the two-second limit, so a faster machine tries more of them; a round number printed
        // for a failure still means the same file.
        std::mt19937 rng(20260511);
        int loaded = 0, refused = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 20000; ++round) {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2000))
                break;
            // The seeds take turns, so the eleven layouts get almost equal numbers of rounds even
            // when time runs out.
            const FuzzSeed& seed = seeds[size_t(round) % seeds.size()];
            const fs::path in = file("fuzz" + seed.ext), out = file("back" + seed.ext);
            const Bytes bytes = mutate(seed, rng);
            writeFile(in, bytes);
            Record rec;
            std::string text;
            try {
                load_(in.c_str(), &rec.r, nullptr, 0);
            } catch (const char* t) {
                text = t ? t : "";
            }
            if (!text.empty()) {
                // An empty text stands for success here, so a refusal needs words of its own, and
                // they have to contain the path that was loaded.
                if (text.find(in.string()) == std::string::npos) {
                    std::fprintf(stderr, "round %d: refusal without the file's name: %s\n", round, text.c_str());
                    _exit(1);
                }
                ++refused;
                continue;
            }
            ++loaded;
            Record back;
            try {
                // The copy goes to a second name, so the save starts without the tags or the
                // layout of a mutated file in its place and depends on the record alone, apart
                // from what an earlier round left there.
                save_(out.c_str(), &rec.r, 0);
                load_(out.c_str(), &back.r, nullptr, 0);
            } catch (const char* t) {
                std::fprintf(stderr, "round %d: loaded but not saved back: %s\n", round, t ? t : "");
                writeFile(file("unsaved" + seed.ext), bytes);
                _exit(2);
            }
            // The layout and the profile are compared as well as the samples. The profile is
            // passed to memcmp only when it has bytes, as its pointers are null otherwise. The
            // loops below stop at the first difference.
            bool same = back.r.width == rec.r.width && back.r.height == rec.r.height &&
                        back.r.bitsPerChannel == rec.r.bitsPerChannel && back.r.layout == rec.r.layout &&
                        back.r.iccSize == rec.r.iccSize &&
                        (rec.r.iccSize == 0 || !std::memcmp(back.r.iccProfile, rec.r.iccProfile, size_t(rec.r.iccSize)));
            for (int y = 0; same && y < rec.r.height; ++y)
                for (int x = 0; same && x < rec.r.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        same = same && back.sample(x, y, c) == rec.sample(x, y, c);
            if (!same) {
                std::fprintf(stderr, "round %d: saved back differently\n", round);
                _exit(3);
            }
        }
        std::fprintf(stderr, "%d loaded, %d refused\n", loaded, refused);
        // Both outcomes must have occurred. If each mutated file were refused, or none, the run
        // would say nothing about the other path, and code 4 reports that.
        _exit(loaded > 0 && refused > 0 ? 0 : 4);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    // A crash ends the child by a signal, so it has no exit code; this check separates it from the
    // numbered failures.
    ASSERT_TRUE(WIFEXITED(status)) << "the loader crashed on a mutated file";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refusal without the name, 2: not saved back, 3: saved back "
                                         "differently, 4: the mutations missed an outcome";
    EXPECT_LT(usage.ru_maxrss, kMemoryBoundKb) << "peak memory in kB";
}

} // namespace
