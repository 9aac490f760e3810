/*
 * Saves images as text and reads them back for debugging, and appends lines to a log in the
 * temporary directory. A text image is a header with width, height and channel count, then the
 * samples, one image row to a line. Writers go through writeImage, which takes a callback that
 * prints one pixel. Most loaders go through openMatching, which rejects a file whose header does
 * not fit the image, and then readSamples; loadTxtClipped32f accepts other sizes. Reading goes
 * token by token, so line breaks carry no meaning.
 */
#include "core/debugText.h"

#include "prim/prim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A FILE that closes itself.
struct File {
    // Owned by this object and closed on every way out of a function; null stands for a failed
    // open. Copying is disabled because two owners would close the same file twice.
    FILE* f;
    explicit File(FILE* file) : f(file) {}
    ~File()
    {
        if (f)
            std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

FILE* openForWrite(const char* path)
{
    // Mode "w" empties an existing file. The caller owns the result and has to close it.
    FILE* f = std::fopen(path, "w");
    if (!f)
        std::printf("Cannot open file for write: %s\n", path);
    return f;
}

FILE* openForRead(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        std::printf("Cannot open file for read: %s\n", path);
    return f;
}

inline float clampOut(float v) { return std::clamp(v, -1000.0f, 1000.0f); }

// Writes rows of w pixels of n samples each; put(file, row, x) prints one
// pixel's samples.
template <class Put>
int writeImage(const char* path, int w, int h, int n, Put put)
{
    File out(openForWrite(path));
    if (!out.f)
        return 0;
    // The order of the three numbers must stay the one readHeader expects.
    std::fprintf(out.f, "%d %d %d\n", w, h, n);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            put(out.f, y, x);
        std::fputs("\n", out.f);
    }
    return 1;
}

template <class T, int N, class Print>
int writeImg(const char* path, IMG<T, N>& img, Print print)
{
    return writeImage(path, img.roiWidth, img.roiHeight, N, [&](FILE* f, int y, int x) {
        // The region pointer counts samples, not pixels, hence the factor N.
        const T* p = img.roiRow(y) + N * x;
        for (int c = 0; c < N; ++c)
            print(f, p[c]);
    });
}

// %e keeps six digits after the point, so a float that is saved and loaded again may differ in its
// last bits.
void printFloat(FILE* f, float v) { std::fprintf(f, "%e ", static_cast<double>(v)); }
// Limits a sample to -1000..1000, so 2500 is written as 1.000000e+03 and the original value cannot
// be read back.
void printClamped(FILE* f, float v) { printFloat(f, clampOut(v)); }
template <class T>
void printInt(FILE* f, T v)
{
    std::fprintf(f, "%d ", static_cast<int>(v));
}

struct Header {
    // The -1 defaults stand for fields that could not be read. They match no image size, so
    // openMatching rejects a broken header without testing readHeader's result.
    int w = -1, h = -1, channels = -1;
};

bool readHeader(FILE* f, Header& hd) { return std::fscanf(f, "%d %d %d\n", &hd.w, &hd.h, &hd.channels) == 3; }

// Opens the file and checks that its header gives the region size and a
// channel count that `accept` takes; reports a mismatch with `who`.
template <class Accept>
FILE* openMatching(const char* path, int w, int h, const char* who, Accept accept)
{
    // On success the caller takes over the open file, positioned at the first sample; on a
    // mismatch it is closed here.
    FILE* f = openForRead(path);
    if (!f)
        return nullptr;
    Header hd;
    readHeader(f, hd);
    if (hd.w == w && hd.h == h && accept(hd.channels))
        return f;
    std::printf("Error: %s: image size not match %s %d %d %d\n", who, path, hd.w, hd.h, hd.channels);
    std::fclose(f);
    return nullptr;
}

// Reads the region's samples from an open file, `read(file, sample)` taking one
// token into one sample; stops quietly when the tokens run out.
template <class T, int N, class Read>
void readSamples(FILE* f, IMG<T, N>& img, Read read)
{
    // Samples after the last token keep the values they had before the call.
    for (int y = 0; y < img.roiHeight; ++y) {
        T* row = img.roiRow(y);
        for (int x = 0; x < img.roiWidth * N; ++x)
            if (!read(f, row[x]))
                return;
    }
}

template <class T>
bool readInt(FILE* f, T& out, int lo, int hi)
{
    int v;
    if (std::fscanf(f, "%d", &v) != 1)
        return false;
    // Out-of-range numbers saturate: with the limits of loadTxt16s, 40000 becomes 32767.
    out = static_cast<T>(std::clamp(v, lo, hi));
    return true;
}
template <class T>
bool readLowByte(FILE* f, T& out)
{
    int v;
    if (std::fscanf(f, "%d", &v) != 1)
        return false;
    // Keeps the low eight bits instead of saturating: 300 becomes 44 and -1 becomes 255.
    out = static_cast<T>(v & 0xFF);
    return true;
}
bool readFloat(FILE* f, float& out) { return std::fscanf(f, "%e", &out) == 1; }
void skipTokens(FILE* f, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::fscanf(f, "%*s") == EOF)
            return;
}

// Reads a file whose header gives the image's size and channel count.
template <class T, int N, class Read>
int loadRequired(const char* path, IMG<T, N>& img, Read read)
{
    File in(openMatching(path, img.roiWidth, img.roiHeight, "readTxt_32f", [](int c) { return c == N; }));
    if (!in.f)
        return 0;
    readSamples(in.f, img, read);
    return 1;
}

// Reads channel `channel` of every pixel of a file of at least that many
// channels, converting each token with `read`.
template <class T, class Read>
int loadChannel(const char* path, GIMG<T>& img, int channel, const char* who, Read read)
{
    // openMatching does not hand its header back, so the accept callback notes the channel count
    // for the skipping below.
    int channels = 0;
    File in(openMatching(path, img.roiWidth, img.roiHeight, who, [&](int c) {
        channels = c;
        return c >= channel;
    }));
    if (!in.f)
        return 0;
    // Channels count from 1. For channel 2 of 3, one token is skipped here, the next is read, and
    // the two skipped after it lead to channel 2 of the next pixel.
    skipTokens(in.f, channel - 1);
    readSamples(in.f, img, [&](FILE* f, T& v) {
        if (!read(f, v))
            return false;
        skipTokens(f, channels - 1);
        return true;
    });
    return 1;
}

} // namespace

int saveTxt32f(const char* path, GIMG<float>& img) { return writeImg(path, img, printFloat); }
int saveTxt16s(const char* path, GIMG<short>& img) { return writeImg(path, img, printInt<short>); }
int saveTxt8u(const char* path, GIMG<unsigned char>& img) { return writeImg(path, img, printInt<unsigned char>); }
// Three-channel float images are written clamped, unlike the single planes of saveTxt32f.
int saveTxt32fC3(const char* path, IMG3<float>& img) { return writeImg(path, img, printClamped); }
int saveTxt8uC3(const char* path, IMG3<unsigned char>& img) { return writeImg(path, img, printInt<unsigned char>); }

int saveTxtBuf32f(const char* path, const float* data, int step, int w, int h)
{
    return writeImage(path, w, h, 1, [&](FILE* f, int y, int x) { printFloat(f, primRow(data, step, y)[x]); });
}

int saveTxtBuf16s(const char* path, const short* data, int step, int w, int h)
{
    return writeImage(path, w, h, 1,
                      [&](FILE* f, int y, int x) { printInt(f, primRow(data, step, y)[x]); });
}

int saveTxtPlanes32f(const char* path, GIMG<float>** planes, int n)
{
    // planes[0] gives the size for all n planes, so n must be at least 1 and the other regions at
    // least as large.
    return writeImage(path, planes[0]->roiWidth, planes[0]->roiHeight, n, [&](FILE* f, int y, int x) {
        for (int i = 0; i < n; ++i)
            printClamped(f, planes[i]->roiRow(y)[x]);
    });
}

int loadTxt16s(const char* path, GIMG<short>& img)
{
    return loadRequired(path, img, [](FILE* f, short& v) { return readInt(f, v, -32768, 32767); });
}

int loadTxt8u(const char* path, GIMG<unsigned char>& img) { return loadRequired(path, img, readLowByte<unsigned char>); }

int loadTxt32fC3(const char* path, IMG3<float>& img) { return loadRequired(path, img, readFloat); }

int loadTxt8uC3(const char* path, IMG3<unsigned char>& img) { return loadRequired(path, img, readLowByte<unsigned char>); }

int loadTxtChannel32f(const char* path, GIMG<float>& img, int channel)
{
    return loadChannel(path, img, channel, "readTxt_32f", readFloat);
}

int loadTxtChannel16s(const char* path, GIMG<short>& img, int channel)
{
    const int r = loadChannel(path, img, channel, "readTxt32f", [](FILE* f, short& v) {
        float x;
        if (!readFloat(f, x))
            return false;
        // Clamping first keeps the product within the range of a short. The cast truncates, so 0.5
        // becomes 16383.
        v = static_cast<short>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
        return true;
    });
    if (r)
        std::printf("Read float file to Ipp16s successful\n");
    return r;
}

int loadTxtClipped32f(const char* path, GIMG<float>& img)
{
    File in(openForRead(path));
    if (!in.f)
        return 0;
    // Clearing the region first leaves 0 wherever the file has no sample, be it smaller than the
    // region or cut short.
    primSet32f(0.0f, img.roi, img.step, img.roiSize());
    Header hd;
    readHeader(in.f, hd);
    // If the header cannot be read, the -1 defaults make both limits negative, no loop runs, and
    // the region stays 0.
    const int rows = std::min(hd.h, img.roiHeight), cols = std::min(hd.w, img.roiWidth);
    for (int y = 0; y < rows; ++y) {
        float* row = img.roiRow(y);
        for (int x = 0; x < cols; ++x)
            if (!readFloat(in.f, row[x]))
                return 1;
        // Drops the part of a file row beyond the region, so the next read starts at the next row:
        // a 10-sample row read into 8 columns skips 2 tokens. For a narrower file the count is 0.
        skipTokens(in.f, hd.w - cols);
    }
    return 1;
}

const char* debugLogPath()
{
    // Worked out once, on the first call, so later changes to the environment do not move the log.
    // The static string keeps the returned pointer valid between calls.
    static const std::string path = [] {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which lets the fallback below
        // take over.
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec)
            dir = "/tmp";
        return (dir / "dbg.log").string();
    }();
    return path.c_str();
}

int appendDebugLog(const char* text)
{
    // The temporary directory is shared: a link planted under the log's name
    // must not redirect the write.
    const int fd = ::open(debugLogPath(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    File log(::fdopen(fd, "a"));
    // When fdopen fails the descriptor is still open and log holds null, so it is closed by hand.
    // After a success fclose closes the descriptor too, and closing it here as well would be a
    // second close.
    if (!log.f) {
        ::close(fd);
        return 0;
    }
    // A null text is logged as an empty line.
    std::fprintf(log.f, "%s\n", text ? text : "");
    return 1;
}
