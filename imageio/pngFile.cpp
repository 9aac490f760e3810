// PNG through libpng: RGB, grey or palette images of any depth up to 16 bits,
// interlaced or not, read as RGB of 8 or 16 bits; written as RGB, or as grey
// of the depth it was read with.
//
// libpng reports errors by longjmp. The functions that set the jump point
// hold no object with a destructor of their own and return right after a
// jump; everything they fill lives in their callers.
#include "imageFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace qxio {

namespace {

struct PngState {
    char message[512] = "";
    const char* layout = nullptr; // set when the image is refused for its layout
    const char* during = nullptr;  // what was being written when libpng failed
};

void onError(png_structp png, png_const_charp msg)
{
    PngState* st = static_cast<PngState*>(png_get_error_ptr(png));
    if (st && !st->message[0])
        std::snprintf(st->message, sizeof st->message, "%s", msg);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// libpng's read and info structures for one read, reporting into st; both are
// released on every way out, a throw from the row sink included.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit ReadStructs(PngState& st)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning)),
          info(png ? png_create_info_struct(png) : nullptr)
    {
    }
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
};

enum Outcome { Done = 0, LibraryError = 1, Refused = 2 };

constexpr const char* kProfileRefused = "the colour profile is not one PNG can carry";

// Deflate gives back at most 258 bytes for two bits of its stream, so no file
// inflates to more than this many times its own size.
constexpr uint64_t kMaxInflation = 1032;

// What the image data of a w x h file inflates to: the rows of each pass as
// the file packs them, each behind its filter byte.
uint64_t inflatedBytes(png_uint_32 w, png_uint_32 h, int pixelBits, bool interlaced)
{
    const auto rows = [pixelBits](uint64_t cols, uint64_t n) {
        return cols && n ? n * (1 + (cols * pixelBits + 7) / 8) : 0;
    };
    if (!interlaced)
        return rows(w, h);
    uint64_t bytes = 0;
    for (int pass = 0; pass < 7; ++pass)
        bytes += rows(PNG_PASS_COLS(uint64_t(w), pass), PNG_PASS_ROWS(uint64_t(h), pass));
    return bytes;
}

// The header, then the pixels into pic (sized here, once the size is known).
int readCore(png_structp png, png_infop info, FILE* fp, uint64_t fileBytes, Picture& pic, PngState& st,
             const std::string& path)
{
    if (setjmp(png_jmpbuf(png)))
        return LibraryError;
    png_init_io(png, fp);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    const uint64_t inflated = inflatedBytes(w, h, depth * png_get_channels(png, info), interlace != PNG_INTERLACE_NONE);
    // Transparency would be lost on saving: refuse it.
    if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) {
        st.layout = "it has transparency";
        return Refused;
    }
    const int layout = colour == PNG_COLOR_TYPE_GRAY ? QXIO_LAYOUT_GREY | depth : 0;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colour == PNG_COLOR_TYPE_GRAY)
        png_set_gray_to_rgb(png);
    if (depth == 16)
        png_set_swap(png); // the file is big-endian; the rows are host order
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3) {
        st.layout = "it has an unexpected number of channels";
        return Refused;
    }
    pic.setSize(static_cast<int>(w), static_cast<int>(h), png_get_bit_depth(png, info) == 16 ? 16 : 8, path);
    pic.layout = layout;
    // Rows are made as the data reaches them, but an interlaced file's first
    // pass reaches every row after a sixty-fourth of its data: a header is held
    // to what its file can hold before it costs memory.
    if (inflated > kMaxInflation * fileBytes) {
        std::snprintf(st.message, sizeof st.message, "%s", "its header claims more pixels than its data can hold");
        return LibraryError;
    }
    // Row by row, so the picture takes room only as the file's rows arrive
    // (an interlaced file's first pass reaches every row).
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < pic.height; ++y)
            png_read_row(png, pass == 0 ? pic.fill(y) : pic.row(y), nullptr);
    png_read_end(png, nullptr);

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0)
        pic.icc.assign(profile, profile + length);
    return Done;
}

// The chunks before the pixels of the file a save replaces.
int readTagsCore(png_structp png, png_infop info, FILE* fp, int width, int height, DisplayTags& tags)
{
    if (setjmp(png_jmpbuf(png)))
        return LibraryError;
    png_init_io(png, fp);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != png_uint_32(width) || png_get_image_height(png, info) != png_uint_32(height))
        return Refused;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        tags.phys = true;
        tags.physX = x;
        tags.physY = y;
        tags.physUnit = unit;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) {
        tags.srgb = true;
        tags.srgbIntent = intent;
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma)) {
        tags.gamma = true;
        tags.gammaFixed = gamma;
    }
    png_fixed_point* c = tags.chromaticitiesFixed;
    tags.chromaticities = png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
    return Done;
}

int writeCore(png_structp png, png_infop info, FILE* fp, RowSource& src, const DisplayTags& tags, PngState& st)
{
    if (setjmp(png_jmpbuf(png)))
        return LibraryError;
    png_init_io(png, fp);
    // The profile goes back as the load accepted it. libpng's write-side
    // checks are advisory: among others it refuses a widespread sRGB profile
    // that it reads with no more than a warning.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, png_uint_32(src.width()), png_uint_32(src.height()), src.bits(),
                 src.channels() == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (tags.phys)
        png_set_pHYs(png, info, tags.physX, tags.physY, tags.physUnit);
    // A profile, where there is one, describes the colours in full; the
    // chunks that stand in for one are kept only without it, as readers give
    // the profile precedence anyway. libpng gives the gamma and chromaticities
    // an sRGB chunk implies as if the file had them as chunks of their own:
    // they go out beside it, so that a reader that does not know sRGB still
    // finds the gamma and primaries the picture was made for.
    if (!src.icc()) {
        const png_fixed_point* c = tags.chromaticitiesFixed;
        if (tags.gamma)
            png_set_gAMA_fixed(png, info, tags.gammaFixed);
        if (tags.chromaticities)
            png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        if (tags.srgb)
            png_set_sRGB(png, info, tags.srgbIntent);
    } else {
        st.during = kProfileRefused;
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, src.icc(), src.iccSize());
        // libpng may also drop a profile it finds unusable; the save must not.
        if (!png_get_valid(png, info, PNG_INFO_iCCP)) {
            st.layout = kProfileRefused;
            return Refused;
        }
        st.during = nullptr;
    }
    png_write_info(png, info);
    if (src.bits() == 16)
        png_set_swap(png);
    if (src.bits() < 8)
        png_set_packing(png);
    for (int y = 0; y < src.height(); ++y)
        png_write_row(png, static_cast<png_const_bytep>(src.row(y)));
    png_write_end(png, info);
    return Done;
}

} // namespace

void readPng(const std::string& path, Picture& pic)
{
    FilePtr fp(std::fopen(path.c_str(), "rb"));
    if (!fp)
        fail(Fault::Open, path, std::strerror(errno));
    // Only a regular file's size bounds its data.
    struct stat file {};
    const uint64_t fileBytes = fstat(fileno(fp.get()), &file) == 0 && S_ISREG(file.st_mode)
                                   ? static_cast<uint64_t>(file.st_size)
                                   : UINT64_MAX / kMaxInflation;
    PngState st;
    int outcome = LibraryError;
    {
        ReadStructs rs(st);
        if (!rs.info)
            fail(Fault::Memory, path);
        outcome = readCore(rs.png, rs.info, fp.get(), fileBytes, pic, st, path);
    }
    if (outcome == Refused)
        fail(Fault::Layout, path, st.layout);
    if (outcome == LibraryError)
        fail(Fault::Damaged, path, st.message);
}

void readPngTags(const std::string& path, int width, int height, DisplayTags& tags)
{
    FilePtr fp(std::fopen(path.c_str(), "rb"));
    if (!fp)
        return;
    PngState st;
    ReadStructs rs(st);
    if (!rs.info)
        return;
    // Filled apart, so that a jump half way leaves the caller's tags as they were.
    DisplayTags found;
    if (readTagsCore(rs.png, rs.info, fp.get(), width, height, found) == Done)
        tags = found;
}

void writePng(int fd, const std::string& path, RowSource& src, const DisplayTags& tags)
{
    const int own = dup(fd);
    FILE* f = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (!f) {
        const int e = errno;
        if (own >= 0)
            close(own);
        fail(Fault::Write, path, std::strerror(e));
    }
    FilePtr fp(f);
    PngState st;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        fail(Fault::Memory, path);
    }
    const int outcome = writeCore(png, info, fp.get(), src, tags, st);
    png_destroy_write_struct(&png, &info);
    if (outcome == Refused)
        fail(Fault::Write, path, st.layout);
    if (outcome == LibraryError && st.during)
        fail(Fault::Write, path, std::string(st.during) + " (" + st.message + ")");
    if (outcome == LibraryError)
        fail(Fault::Write, path, st.message[0] ? st.message : std::strerror(errno));
    FILE* done = fp.release();
    if (std::fflush(done) != 0 || std::ferror(done)) {
        const int e = errno;
        std::fclose(done);
        fail(Fault::Write, path, std::strerror(e));
    }
    if (std::fclose(done) != 0)
        fail(Fault::Write, path, std::strerror(errno));
}

} // namespace qxio
