/*
 * Writes planes as readable numbers and loads them back through C streams. Reading goes through
 * readPlane, which checks the header against the file's length before it may resize the plane,
 * then converts one element at a time. Writing goes through writeFile, which owns the stream and
 * runs a body that prints the values. The readValue and writeValue overloads hold the format of
 * each element type, so a new type needs its own.
 */
#include "textDump.h"

#include "frameInternal.h"

#include <cstdio>
#include <memory>

namespace qxframe {

using namespace detail;

namespace {

// Closes the stream on every way out of readPlane, including an exception from sizeTo. unique_ptr
// does not call it for a null pointer, so a failed open needs no special case.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// One element from the file into *out; false when none could be converted.
bool readValue(FILE* f, float* out) { return std::fscanf(f, "%e", out) == 1; }
bool readValue(FILE* f, u8* out)
{
    // 300 is stored as 44 and -1 as 255. Text such as 1.5 gives 1, and the next read then fails at
    // the point.
    long long v = 0;
    if (std::fscanf(f, "%lld", &v) != 1)
        return false;
    *out = static_cast<u8>(static_cast<unsigned long long>(v) & 0xFFu); // low 8 bits, no clamping
    return true;
}

// The rewind matters, as the header is read next. A result of -1 makes the size check in readPlane
// refuse any header, even 0 by 0.
long fileBytes(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long n = std::ftell(f);
    std::rewind(f);
    return n;
}

template <class T>
int readPlane(const char* path, PlaneBuffer<T>& plane, int channels, const char* name)
{
    File f(path ? std::fopen(path, "r") : nullptr);
    if (!f) {
        std::printf("Cannot open file for read: %s\n", path ? path : "(null)");
        return 0;
    }
    // A header the file cannot satisfy (every element takes at least one
    // byte) would only ask for a block it can never fill.
    const long bytes = fileBytes(f.get());
    int w = 0, h = 0;
    // The product is formed in 64 bits: 50000 by 50000 would overflow an int. A header of 4 by 3
    // needs at least 12 bytes with one channel and 36 with three.
    if (std::fscanf(f.get(), "%d %d\n", &w, &h) != 2 || w < 0 || h < 0 ||
        static_cast<int64_t>(w) * h * channels > static_cast<int64_t>(bytes)) {
        std::printf("Error: %s: bad header %s\n", name, path);
        return 0;
    }
    if (!(plane.size == Size(w, h))) {
        std::printf("Warning: %s: image size not match %s %d %d\n", name, path, w, h);
        sizeTo(plane, Size(w, h), channels);
    }
    const int64_t n = static_cast<int64_t>(w) * channels;
    for (int y = 0; y < h; ++y) {
        T* row = plane.row(y);
        for (int64_t x = 0; x < n; ++x)
            if (!readValue(f.get(), &row[x])) {
                std::printf("Error: %s: file ends early or holds no number at row %d %s\n", name, y, path);
                // Zeroing starts at the failed element and runs to the plane's end. If element 2
                // of row 1 fails in a 4 by 3 plane, elements 2 and 3 of that row and all of row 2
                // become 0; earlier values stay.
                for (int yy = y; yy < h; ++yy)
                    for (T* p = plane.row(yy) + (yy == y ? x : 0); p < plane.row(yy) + n; ++p)
                        *p = T(0);
                return 0;
            }
    }
    return 1;
}

// "%e" keeps seven significant digits, so a float may not reload exactly: 16777216 is written as
// 1.677722e+07.
void writeValue(FILE* f, float v) { std::fprintf(f, "%e ", static_cast<double>(v)); }
void writeValue(FILE* f, u8 v) { std::fprintf(f, "%d ", static_cast<int>(v)); }
void writeValue(FILE* f, const Complex32f& v)
{
    writeValue(f, v.real());
    writeValue(f, v.imag());
}

// Opens for writing, runs body, and reports a stream that failed on the way
// (a full disk, say) instead of calling it written.
template <class Body>
int writeFile(const char* path, Body body)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) {
        std::printf("Cannot open file for write: %s\n", path ? path : "(null)");
        return 0;
    }
    body(f);
    // ferror must be asked before fclose ends the stream. fclose comes first in the test below so
    // that it always runs; it also flushes, which can fail by itself.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::printf("Cannot write file: %s\n", path);
        return 0;
    }
    return 1;
}

template <class T>
int writePlane(const char* path, const PlaneBuffer<T>& plane, int channels)
{
    return writeFile(path, [&](FILE* f) {
        std::fprintf(f, "%d %d\n", plane.size.width, plane.size.height);
        // The header gives the width in pixels, but a row holds width times channels values.
        const int64_t n = static_cast<int64_t>(plane.size.width) * channels;
        for (int y = 0; y < plane.size.height; ++y) {
            const T* row = plane.row(y);
            for (int64_t x = 0; x < n; ++x)
                writeValue(f, row[x]);
            std::fputc('\n', f);
        }
    });
}

} // namespace

int readTxt_32f(const char* path, PlaneBuffer<float>& plane) { return readPlane(path, plane, 1, "readTxt_32f"); }
int readTxt_8u(const char* path, PlaneBuffer<u8>& plane) { return readPlane(path, plane, 1, "readTxt_8u"); }
int readTxt_8u(const char* path, PlaneBuffer<u8>& plane, PackedC3) { return readPlane(path, plane, 3, "readTxt_8u"); }

int writeTxt_32f(const char* path, const PlaneBuffer<float>& plane) { return writePlane(path, plane, 1); }
int writeTxt_32f(const char* path, const PlaneBuffer<Complex32f>& plane) { return writePlane(path, plane, 1); }
int writeTxt_8u(const char* path, const PlaneBuffer<u8>& plane) { return writePlane(path, plane, 1); }
int writeTxt_8u(const char* path, const PlaneBuffer<u8>& plane, PackedC3) { return writePlane(path, plane, 3); }

int writeTxt_8u(const char* path, const u8* data, int64_t count)
{
    return writeFile(path, [&](FILE* f) {
        // A null data or a count of 0 or less writes just the line feed and still counts as
        // success.
        for (int64_t i = 0; data && i < count; ++i)
            writeValue(f, data[i]);
        std::fputc('\n', f);
    });
}

} // namespace qxframe
