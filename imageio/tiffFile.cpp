// TIFF through libtiff: RGB or grey, 8 or 16 bits, strips or tiles, either
// planar configuration, JPEG-compressed YCbCr read as RGB; written as RGB or
// grey (as read) strips with LZW and horizontal prediction.
#include "imageFile.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace qxio {

namespace {

// libtiff reports through handlers; the first error of a file is its reason.
struct TiffLog {
    char message[512] = "";
    bool damaged = false; // a decoder reported pixels it could not read
};

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    TiffLog* log = static_cast<TiffLog*>(user);
    if (log && !log->message[0])
        std::vsnprintf(log->message, sizeof log->message, fmt, ap);
    return 1;
}

// libjpeg only warns where a strip's data is cut short or corrupt, and makes
// up the rows it could not decode: to this reader that is a failed read. Its
// other warnings (bytes before a marker, an unknown JFIF revision, a bad ICC
// marker) leave every pixel decoded, as do libtiff's about tags.
bool rowsMadeUp(const char* text)
{
    static const char* const kMadeUp[] = {
        "Premature end of JPEG file",    // the data ran out
        "premature end of data segment", // a marker where coded data should go on
        "bad Huffman code",
        "bad arithmetic code",
        "instead of RST", // a restart marker missing: rows dropped to resynchronise
    };
    return std::any_of(std::begin(kMadeUp), std::end(kMadeUp),
                       [text](const char* phrase) { return std::strstr(text, phrase) != nullptr; });
}

int onWarning(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    TiffLog* log = static_cast<TiffLog*>(user);
    if (!log)
        return 1;
    char text[sizeof log->message];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (rowsMadeUp(text)) {
        if (!log->message[0])
            std::memcpy(log->message, text, sizeof text);
        log->damaged = true;
    }
    return 1;
}

// Whether a JPEG stream reaches its end-of-image marker. Marker segments are
// skipped by their length, so an end marker inside one (an embedded
// thumbnail's) does not count; whatever follows the marker is padding.
bool reachesEndOfImage(const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const void* ff = std::memchr(p + i, 0xFF, n - i);
        if (!ff)
            return false;
        i = size_t(static_cast<const unsigned char*>(ff) - p) + 1;
        while (i < n && p[i] == 0xFF) // fill bytes
            ++i;
        if (i == n)
            return false;
        const unsigned char marker = p[i++];
        if (marker == 0xD9)
            return true;
        // A stuffed zero in coded data, the restart markers, start of image
        // and TEM stand alone; every other marker heads a segment that gives
        // its length, which libjpeg skips from 2 on.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (n - i < 2)
            return false;
        i += std::max<size_t>(size_t(p[i]) << 8 | p[i + 1], 2);
    }
    return false;
}

// libjpeg passes on only the first warning of each strip or tile, so a
// harmless one (an unknown JFIF revision, say) would hide the data running
// out after it: a JPEG strip or tile is refused when its data stops before
// its end-of-image marker, whatever libjpeg said. Other compressions pass.
class JpegEnds {
public:
    JpegEnds(TIFF* tif, const std::string& path, TiffLog& log) : tif_(tif), path_(path), log_(log)
    {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        active_ = compression == COMPRESSION_JPEG;
        if (active_)
            fileSize_ = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    }

    // The strip or tile about to be read; the one checked last is not read again.
    void check(uint32_t chunk)
    {
        if (!active_ || chunk == last_)
            return;
        last_ = chunk;
        const uint64_t count = TIFFGetStrileByteCount(tif_, chunk);
        if (count == 0 || count > fileSize_)
            return; // libtiff refuses the read itself
        raw_.resize(static_cast<size_t>(count));
        const bool tiled = TIFFIsTiled(tif_);
        const tmsize_t got = tiled ? TIFFReadRawTile(tif_, chunk, raw_.data(), tmsize_t(count))
                                   : TIFFReadRawStrip(tif_, chunk, raw_.data(), tmsize_t(count));
        if (got != tmsize_t(count))
            fail(Fault::Damaged, path_, log_.message);
        if (!reachesEndOfImage(raw_.data(), raw_.size()))
            fail(Fault::Damaged, path_,
                 std::string("the JPEG data of ") + (tiled ? "tile " : "strip ") + std::to_string(chunk + 1) + " of " +
                     std::to_string(tiled ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_)) +
                     " stops before its end");
    }

private:
    TIFF* tif_;
    const std::string& path_;
    TiffLog& log_;
    bool active_ = false;
    toff_t fileSize_ = 0;
    uint32_t last_ = UINT32_MAX;
    std::vector<unsigned char> raw_;
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open(const char* path, int fd, const char* mode, TiffLog& log)
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, &log);
    // A damaged header must not make libtiff reserve absurd buffers.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 30);
    TIFF* t = fd >= 0 ? TIFFFdOpenExt(fd, path, mode, opts) : TIFFOpenExt(path, mode, opts);
    TIFFOpenOptionsFree(opts);
    return TiffPtr(t);
}

// Puts decoded samples into the picture's RGB rows: whole pixels of three
// samples, one grey sample spread over three, or one plane's samples.
template <class T>
void place(Picture& pic, int y, int x0, int n, const void* src, int samples, int plane)
{
    T* d = reinterpret_cast<T*>(pic.row(y)) + 3 * static_cast<size_t>(x0);
    const T* s = static_cast<const T*>(src);
    if (samples == 3)
        std::memcpy(d, s, 3 * sizeof(T) * static_cast<size_t>(n));
    else if (plane < 0)
        for (int x = 0; x < n; ++x)
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    else
        for (int x = 0; x < n; ++x)
            d[3 * x + plane] = s[x];
}

struct Layout {
    int samples; // samples per pixel in one decoded unit: 3 or 1
    int planes;  // 3 for separate RGB planes, else 1
    bool grey;
};

void placeAny(Picture& pic, const Layout& l, int y, int x0, int n, const void* src, int plane)
{
    const int p = l.grey ? -1 : (l.planes == 3 ? plane : 0);
    if (pic.bits == 16)
        place<uint16_t>(pic, y, x0, n, src, l.samples, p);
    else
        place<uint8_t>(pic, y, x0, n, src, l.samples, p);
}

void readStrips(TIFF* tif, Picture& pic, const Layout& l, const std::string& path, TiffLog& log)
{
    const tmsize_t size = TIFFScanlineSize(tif);
    const tmsize_t need = tmsize_t(pic.width) * l.samples * (pic.bits / 8);
    if (size < need)
        fail(Fault::Damaged, path, "scanlines shorter than the image width");
    // Rows stored as the picture holds them are decoded in place.
    const bool inPlace = l.samples == 3 && size == need;
    const auto line = decodeBuffer(inPlace ? 0 : static_cast<size_t>(size), path);
    JpegEnds jpeg(tif, path, log);
    for (int plane = 0; plane < l.planes; ++plane)
        for (int y = 0; y < pic.height; ++y) {
            jpeg.check(TIFFComputeStrip(tif, uint32_t(y), uint16_t(plane)));
            unsigned char* row = pic.fill(y);
            if (TIFFReadScanline(tif, inPlace ? row : line.get(), static_cast<uint32_t>(y),
                                 static_cast<uint16_t>(plane)) < 0 ||
                log.damaged)
                fail(Fault::Damaged, path, log.message);
            if (!inPlace)
                placeAny(pic, l, y, 0, pic.width, line.get(), plane);
        }
}

void readTiles(TIFF* tif, Picture& pic, const Layout& l, const std::string& path, TiffLog& log)
{
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // Tiles are multiples of 16 that a writer makes no larger than needed to
    // cover the image; a larger claim would only make the reader reserve
    // memory the pixels never use.
    const auto roundUp16 = [](uint64_t v) { return (v + 15) / 16 * 16; };
    if (tw == 0 || th == 0 || tw > roundUp16(uint64_t(pic.width)) || th > roundUp16(uint64_t(pic.height)))
        fail(Fault::Damaged, path, "tiles of impossible size");
    const size_t pixBytes = static_cast<size_t>(l.samples) * (pic.bits / 8);
    const uint64_t need = uint64_t(tw) * th * pixBytes;
    const tmsize_t size = TIFFTileSize(tif);
    if (need > kMaxImageBytes || size < tmsize_t(need) || uint64_t(size) > kMaxImageBytes)
        fail(Fault::Damaged, path, "tiles of impossible size");
    const auto tile = decodeBuffer(static_cast<size_t>(size), path);
    JpegEnds jpeg(tif, path, log);
    for (int plane = 0; plane < l.planes; ++plane)
        for (uint32_t ty = 0; ty < uint32_t(pic.height); ty += th) {
            const uint32_t rows = std::min<uint32_t>(th, uint32_t(pic.height) - ty);
            for (uint32_t tx = 0; tx < uint32_t(pic.width); tx += tw) {
                jpeg.check(TIFFComputeTile(tif, tx, ty, 0, uint16_t(plane)));
                if (TIFFReadTile(tif, tile.get(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0 || log.damaged)
                    fail(Fault::Damaged, path, log.message);
                pic.fill(static_cast<int>(ty + rows - 1));
                const int n = static_cast<int>(std::min<uint32_t>(tw, uint32_t(pic.width) - tx));
                for (uint32_t r = 0; r < rows; ++r)
                    placeAny(pic, l, static_cast<int>(ty + r), static_cast<int>(tx), n,
                             tile.get() + size_t(r) * tw * pixBytes, plane);
            }
        }
}

// The file's colour model as its user knows it, for a refusal.
std::string colourModel(TIFF* t, uint16_t photometric, uint16_t spp)
{
    const std::string samples = std::to_string(spp) + (spp == 1 ? " channel" : " channels");
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "a grey TIFF stored white-is-zero";
    case PHOTOMETRIC_MINISBLACK: return "a grey TIFF with " + samples;
    case PHOTOMETRIC_RGB: return "an RGB TIFF with " + samples;
    case PHOTOMETRIC_PALETTE: return "a palette TIFF";
    case PHOTOMETRIC_MASK: return "a transparency mask";
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
        return inks == INKSET_CMYK && spp == 4 ? "a CMYK TIFF" : "a TIFF of " + std::to_string(spp) + " printing inks";
    }
    case PHOTOMETRIC_YCBCR: return "a YCbCr TIFF";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "a Lab TIFF";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "a high-dynamic-range (LogLuv) TIFF";
    case PHOTOMETRIC_CFA: return "a camera raw TIFF";
    default: return "a TIFF of an unknown colour model (" + std::to_string(photometric) + ")";
    }
}

std::string sampleKind(uint16_t format)
{
    switch (format) {
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    case SAMPLEFORMAT_INT: return "signed";
    case SAMPLEFORMAT_COMPLEXINT:
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex";
    default: return "of no declared type";
    }
}

} // namespace

void readTiff(const std::string& path, Picture& pic)
{
    TiffLog log;
    TiffPtr tif = open(path.c_str(), -1, "r", log);
    if (!tif)
        fail(Fault::Damaged, path, log.message);
    TIFF* t = tif.get();

    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) ||
        !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        fail(Fault::Damaged, path, log.message[0] ? log.message : "required fields missing");
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);

    // Whatever the save could not write back is refused rather than dropped.
    if (format != SAMPLEFORMAT_UINT)
        fail(Fault::Layout, path, "its samples are " + sampleKind(format) + "; convert it to 8 or 16 bits per channel");
    if (extraCount > 0)
        fail(Fault::Layout, path, "it has an alpha or extra channel");
    if (TIFFNumberOfDirectories(t) > 1)
        fail(Fault::Layout, path, "it holds more than one image");
    if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX))
        fail(Fault::Layout, path, "image too large");

    Layout l{};
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && spp == 3) {
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // libjpeg converts to RGB
        photometric = PHOTOMETRIC_RGB;
    }
    if (photometric == PHOTOMETRIC_RGB && spp == 3)
        l = planar == PLANARCONFIG_SEPARATE ? Layout{1, 3, false} : Layout{3, 1, false};
    else if (photometric == PHOTOMETRIC_MINISBLACK && spp == 1)
        l = Layout{1, 1, true};
    else
        fail(Fault::Layout, path, "it is " + colourModel(t, photometric, spp) + "; convert it to RGB or grey");
    if (bps != 8 && bps != 16)
        fail(Fault::Layout, path,
             "it has " + std::to_string(bps) + (bps == 1 ? " bit" : " bits") +
                 " per channel; convert it to 8 or 16 bits per channel");

    pic.setSize(static_cast<int>(w), static_cast<int>(h), bps, path);
    pic.layout = l.grey ? QXIO_LAYOUT_GREY | bps : 0;
    if (TIFFIsTiled(t))
        readTiles(t, pic, l, path, log);
    else
        readStrips(t, pic, l, path, log);

    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
        pic.icc.assign(static_cast<unsigned char*>(icc), static_cast<unsigned char*>(icc) + iccSize);
}

void readTiffTags(const std::string& path, int width, int height, DisplayTags& tags)
{
    TiffLog log;
    TiffPtr tif = open(path.c_str(), -1, "r", log);
    uint32_t w = 0, h = 0;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w != uint32_t(width) || h != uint32_t(height))
        return;
    TIFF* t = tif.get();
    uint16_t orientation = 0, unit = 0;
    float x = 0, y = 0;
    if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= ORIENTATION_TOPLEFT &&
        orientation <= ORIENTATION_LEFTBOT)
        tags.orientation = orientation;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
        tags.xResolution = x;
        tags.yResolution = y;
        if (TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit) && unit >= RESUNIT_NONE && unit <= RESUNIT_CENTIMETER)
            tags.resolutionUnit = unit;
    }
}

void writeTiff(int fd, const std::string& path, RowSource& src, const DisplayTags& tags)
{
    // libtiff closes the descriptor it is given; it gets its own.
    const int own = dup(fd);
    if (own < 0)
        fail(Fault::Write, path, std::strerror(errno));
    TiffLog log;
    TiffPtr tif = open(path.c_str(), own, "w", log);
    if (!tif) {
        close(own);
        fail(Fault::Write, path, log.message);
    }
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(src.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(src.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(src.bits()));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(src.channels()));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, src.channels() == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, tags.orientation ? tags.orientation : ORIENTATION_TOPLEFT);
    if (tags.xResolution > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, tags.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, tags.yResolution);
        if (tags.resolutionUnit)
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, tags.resolutionUnit);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (src.icc())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, src.iccSize(), src.icc());
    for (int y = 0; y < src.height(); ++y)
        if (TIFFWriteScanline(t, const_cast<void*>(src.row(y)), static_cast<uint32_t>(y), 0) < 0)
            fail(Fault::Write, path, log.message[0] ? log.message : std::strerror(errno));
    if (!TIFFFlush(t))
        fail(Fault::Write, path, log.message[0] ? log.message : std::strerror(errno));
    tif.reset();
    if (log.message[0])
        fail(Fault::Write, path, log.message);
}

} // namespace qxio
