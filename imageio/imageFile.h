// Pieces shared by the TIFF and PNG readers and writers of qxImageIO.
#pragma once

#include "qxImageIO.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxio {

// What went wrong; each kind has its own wording for the user.
enum class Fault {
    Open,     // the file cannot be opened
    NotImage, // neither a TIFF nor a PNG image
    Damaged,  // damaged or truncated data
    Layout,   // an image this library would not save back without loss
    Memory,   // the pixels do not fit in memory
    Record,   // the record handed to the save is not usable
    Write,    // the file cannot be written
};

// A failure carrying the text shown to the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(Fault fault, const std::string& path, const std::string& detail = std::string());

// The file's 16-bit samples (0..65535) onto the filter's 0..32768 and back,
// rounded to nearest; a sample that goes out and comes back is unchanged.
inline uint16_t toHost16(uint16_t v)
{
    return static_cast<uint16_t>((uint64_t(v) * 65536u + 65535u) / 131070u);
}
inline uint16_t toFile16(uint16_t v)
{
    return v >= 32768 ? uint16_t(65535) : static_cast<uint16_t>((uint32_t(v) * 65535u + 16384u) / 32768u);
}

// Four gigabytes of rows is far beyond any photograph: no buffer of a reader
// grows larger, whatever the file claims.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 32;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// An image as read: packed rows of red, green, blue samples of 8 or 16 bits
// (16-bit samples 0..65535 in host byte order), and the ICC profile.
struct Picture {
    std::unique_ptr<unsigned char, FreeDeleter> pixels;
    int width = 0;
    int height = 0;
    int bits = 8;
    int rowBytes = 0;
    int layout = 0; // QXIO_LAYOUT_* of the file
    std::vector<unsigned char> icc;

    // Takes the size, refusing one whose rows would not fit the record or
    // memory. The rows themselves are taken as the decoder reaches them.
    void setSize(int w, int h, int bitsPerSample, const std::string& path);
    // Row y, with room made for it and every row above it. The room grows
    // with the rows decoded, so a header that claims more than its file holds
    // costs the rows the file does hold, not the rows it claims.
    unsigned char* fill(int y);
    // A row fill() has made room for.
    unsigned char* row(int y) const { return pixels.get() + static_cast<size_t>(rowBytes) * y; }

private:
    int rowsHeld_ = 0;
    std::string path_;
};

// A decoder's buffer of the size a header asks for: taken with malloc and
// never cleared, so only what the decoder writes into it is ever committed.
std::unique_ptr<unsigned char, FreeDeleter> decodeBuffer(size_t bytes, const std::string& path);

// The record's rows as the file stores them: RGB, or grey for a record that
// came from a grey file.
class RowSource {
public:
    explicit RowSource(const QxImageRecord& record);
    int width() const { return rec_.width; }
    int height() const { return rec_.height; }
    int bits() const { return bits_; }
    int channels() const { return grey_ ? 1 : 3; }
    const unsigned char* icc() const { return rec_.iccSize > 0 ? rec_.iccProfile : nullptr; }
    uint32_t iccSize() const { return rec_.iccSize > 0 ? static_cast<uint32_t>(rec_.iccSize) : 0; }
    // Row y in a buffer of its own (the encoders may change what they are
    // given, and the record's rows are the caller's), 16-bit samples scaled to
    // 0..65535, grey samples below 8 bits one to a byte. Valid until the next
    // call.
    const void* row(int y);

private:
    const QxImageRecord& rec_;
    bool sixteen_;
    bool grey_ = false;
    int bits_;
    std::vector<uint8_t> scratch8_;
    std::vector<uint16_t> scratch16_;
};

// What tells a viewer how to show the picture, beyond its pixels and
// profile. The record has no room for it, so a save takes it from the file it
// replaces: the program saves over the file it loaded, whose rows come back
// in the order the file stored them.
struct DisplayTags {
    // TIFF: 0 where the file gives no value.
    uint16_t orientation = 0;
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;
    // PNG: the chunks' values as libpng gives them.
    bool phys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    bool srgb = false;
    int srgbIntent = 0;
    bool gamma = false;
    int32_t gammaFixed = 0;
    bool chromaticities = false;
    int32_t chromaticitiesFixed[8] = {}; // white, red, green, blue: x then y
};

void readTiff(const std::string& path, Picture& out);
void readPng(const std::string& path, Picture& out);
// The tags of the file at path when it holds an image of the given size;
// tags untouched when it does not or cannot be read.
void readTiffTags(const std::string& path, int width, int height, DisplayTags& tags);
void readPngTags(const std::string& path, int width, int height, DisplayTags& tags);
// Write to an open file descriptor; the caller keeps and closes fd.
void writeTiff(int fd, const std::string& path, RowSource& src, const DisplayTags& tags);
void writePng(int fd, const std::string& path, RowSource& src, const DisplayTags& tags);

} // namespace qxio
