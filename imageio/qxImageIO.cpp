// The two calls of the library: format detection, the hand-over to the
// record, and the save through a temporary file renamed over the target.
#include "imageFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace qxio {

void fail(Fault fault, const std::string& path, const std::string& detail)
{
    const std::string file = "\"" + path + "\"";
    std::string text;
    switch (fault) {
    case Fault::Open: text = "Cannot open " + file; break;
    case Fault::NotImage: text = file + " is not a TIFF or PNG image"; break;
    case Fault::Damaged: text = file + " is damaged or truncated"; break;
    case Fault::Layout: text = file + " has a layout that cannot be saved back unchanged"; break;
    case Fault::Memory: text = "Not enough memory for " + file; break;
    case Fault::Record: text = "Cannot save " + file + ": the image is not usable"; break;
    case Fault::Write: text = "Cannot save " + file; break;
    }
    if (!detail.empty())
        text += ": " + detail;
    throw Error(text);
}

void Picture::setSize(int w, int h, int bitsPerSample, const std::string& path)
{
    const int bytes = bitsPerSample == 16 ? 2 : 1;
    if (w <= 0 || h <= 0 || w > INT_MAX / (3 * bytes))
        fail(Fault::Layout, path, "image size " + std::to_string(w) + " x " + std::to_string(h));
    const size_t rb = static_cast<size_t>(w) * 3 * bytes;
    // A larger size is a damaged header, not a reason to exhaust memory.
    if (rb * static_cast<size_t>(h) > kMaxImageBytes)
        fail(Fault::Memory, path, "image size " + std::to_string(w) + " x " + std::to_string(h));
    pixels.reset();
    rowsHeld_ = 0;
    path_ = path;
    width = w;
    height = h;
    bits = bytes == 2 ? 16 : 8;
    rowBytes = static_cast<int>(rb);
}

unsigned char* Picture::fill(int y)
{
    // The first room taken holds this much; after that it doubles, which
    // realloc grows in place or by remapping for rows this large.
    constexpr size_t kFirstRoomBytes = size_t(16) << 20;
    if (y >= rowsHeld_) {
        const size_t rb = static_cast<size_t>(rowBytes);
        size_t rows = std::max({static_cast<size_t>(y) + 1, 2 * static_cast<size_t>(rowsHeld_), kFirstRoomBytes / rb});
        rows = std::min(rows, static_cast<size_t>(height));
        void* p = std::realloc(pixels.get(), rows * rb);
        if (!p)
            fail(Fault::Memory, path_, "image size " + std::to_string(width) + " x " + std::to_string(height));
        (void)pixels.release();
        pixels.reset(static_cast<unsigned char*>(p));
        rowsHeld_ = static_cast<int>(rows);
    }
    return row(y);
}

std::unique_ptr<unsigned char, FreeDeleter> decodeBuffer(size_t bytes, const std::string& path)
{
    void* p = std::malloc(std::max<size_t>(bytes, 1));
    if (!p)
        fail(Fault::Memory, path);
    return std::unique_ptr<unsigned char, FreeDeleter>(static_cast<unsigned char*>(p));
}

RowSource::RowSource(const QxImageRecord& record)
    : rec_(record), sixteen_(record.bitsPerChannel != 8), bits_(sixteen_ ? 16 : 8)
{
    // Grey at the depth the file had; any other layout value is written as
    // RGB, which keeps every sample.
    const int fileBits = record.layout & QXIO_LAYOUT_BITS;
    if ((record.layout & ~QXIO_LAYOUT_BITS) == QXIO_LAYOUT_GREY &&
        (sixteen_ ? fileBits == 16 : (fileBits == 1 || fileBits == 2 || fileBits == 4 || fileBits == 8))) {
        grey_ = true;
        bits_ = fileBits;
    }
    const size_t samples = static_cast<size_t>(record.width) * (grey_ ? 1 : 3);
    if (sixteen_)
        scratch16_.resize(samples);
    else
        scratch8_.resize(samples);
}

const void* RowSource::row(int y)
{
    const unsigned char* src = (sixteen_ ? reinterpret_cast<const unsigned char*>(rec_.rgb16) : rec_.rgb8) +
                               static_cast<size_t>(rec_.rowBytes) * y;
    if (!sixteen_) {
        if (!grey_) {
            std::memcpy(scratch8_.data(), src, scratch8_.size());
            return scratch8_.data();
        }
        const unsigned top = (1u << bits_) - 1;
        for (size_t x = 0; x < scratch8_.size(); ++x) {
            const unsigned mean = (src[3 * x] + src[3 * x + 1] + src[3 * x + 2] + 1) / 3;
            scratch8_[x] = static_cast<uint8_t>((mean * top + 127) / 255);
        }
        return scratch8_.data();
    }
    // The host's rows need not be aligned for 16-bit loads.
    const size_t perPixel = grey_ ? 3 : 1;
    for (size_t i = 0; i < scratch16_.size(); ++i) {
        uint32_t sum = 0;
        for (size_t c = 0; c < perPixel; ++c) {
            uint16_t v;
            std::memcpy(&v, src + 2 * (perPixel * i + c), sizeof v);
            sum += v;
        }
        scratch16_[i] = toFile16(static_cast<uint16_t>((sum + perPixel / 2) / perPixel));
    }
    return scratch16_.data();
}

} // namespace qxio

namespace {

using namespace qxio;

// The text a failure throws: held per thread until its next call, so the
// caller can show it after the throw. It is kept under a POSIX thread key, not
// in a thread_local: the program loads this library by name, which would put a
// thread_local in a dynamically allocated TLS block, and GCC 12's leak checker
// misreads such a block when the heap places it 16 bytes into a page (it takes
// the allocator's chunk header for an old glibc's TLS header) and crashes at
// exit.
pthread_once_t gTextOnce = PTHREAD_ONCE_INIT;
pthread_key_t gTextKey;
bool gHaveTextKey = false;

void makeTextKey()
{
    gHaveTextKey = pthread_key_create(&gTextKey, std::free) == 0;
}

// Unloading the library leaves no key whose destructor would point into it.
__attribute__((destructor)) void dropTextKey()
{
    if (!gHaveTextKey)
        return;
    std::free(pthread_getspecific(gTextKey));
    pthread_key_delete(gTextKey);
}

[[noreturn]] void throwText(const std::string& text)
{
    static const char kNoRoom[] = "The image file could not be read or written (no memory left for the reason)";
    pthread_once(&gTextOnce, makeTextKey);
    char* copy = gHaveTextKey ? strdup(text.c_str()) : nullptr;
    if (!copy)
        throw static_cast<const char*>(kNoRoom);
    void* previous = pthread_getspecific(gTextKey);
    if (pthread_setspecific(gTextKey, copy) != 0) {
        std::free(copy);
        throw static_cast<const char*>(kNoRoom);
    }
    std::free(previous);
    throw static_cast<const char*>(copy);
}

int detectFormat(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail(Fault::Open, path, std::strerror(errno));
    unsigned char magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n == 8 && std::memcmp(magic, png, 8) == 0)
        return QXIO_FORMAT_PNG;
    // Classic and big TIFF, either byte order.
    if (n >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                   (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43))))
        return QXIO_FORMAT_TIFF;
    fail(Fault::NotImage, path);
}

int formatFromName(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return QXIO_FORMAT_UNKNOWN;
    const std::string ext = path.substr(dot + 1);
    if (!strcasecmp(ext.c_str(), "tif") || !strcasecmp(ext.c_str(), "tiff"))
        return QXIO_FORMAT_TIFF;
    if (!strcasecmp(ext.c_str(), "png"))
        return QXIO_FORMAT_PNG;
    return QXIO_FORMAT_UNKNOWN;
}

void load(const std::string& path, QxImageRecord& image)
{
    Picture pic;
    const int format = detectFormat(path);
    if (format == QXIO_FORMAT_TIFF)
        readTiff(path, pic);
    else
        readPng(path, pic);

    unsigned char* icc = nullptr;
    if (!pic.icc.empty()) {
        icc = static_cast<unsigned char*>(std::malloc(pic.icc.size()));
        if (!icc)
            fail(Fault::Memory, path);
        std::memcpy(icc, pic.icc.data(), pic.icc.size());
    }
    if (pic.bits == 16) {
        uint16_t* s = reinterpret_cast<uint16_t*>(pic.pixels.get());
        const size_t n = static_cast<size_t>(pic.rowBytes / 2) * pic.height;
        for (size_t i = 0; i < n; ++i)
            s[i] = toHost16(s[i]);
    }
    image.rgb8 = nullptr;
    image.rgb16 = nullptr;
    if (pic.bits == 16)
        image.rgb16 = reinterpret_cast<unsigned short*>(pic.pixels.release());
    else
        image.rgb8 = pic.pixels.release();
    image.rowBytes = pic.rowBytes;
    image.width = pic.width;
    image.height = pic.height;
    image.format = format;
    image.iccProfile = icc;
    image.iccSize = static_cast<long long>(pic.icc.size());
    image.bitsPerChannel = pic.bits;
    image.layout = pic.layout;
}

// The record must describe rows the save can read in full.
void checkRecord(const QxImageRecord& r, const std::string& path)
{
    const bool eight = r.bitsPerChannel == 8;
    const long long rowNeed = static_cast<long long>(r.width) * 3 * (eight ? 1 : 2);
    if (r.width <= 0 || r.height <= 0 || (eight ? !r.rgb8 : !r.rgb16) || r.rowBytes < rowNeed)
        fail(Fault::Record, path, "no pixel rows of the size it gives");
    if (r.iccSize < 0 || (r.iccSize > 0 && !r.iccProfile) || r.iccSize > 0x7fffffffLL)
        fail(Fault::Record, path, "a colour profile of impossible size");
}

// A file beside the target under a temporary name, renamed over the target
// only once it is complete and on disk, and removed on every other path.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(resolve(target))
    {
        const size_t slash = target_.find_last_of('/');
        dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string tmpl = dir_ + "/." + base + ".XXXXXX";
        fd_ = mkstemp(tmpl.data());
        if (fd_ < 0)
            fail(Fault::Write, target, std::strerror(errno));
        name_ = tmpl;
        fchmod(fd_, modeFor(target_));
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!name_.empty())
            unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }

    void commit(const std::string& shownPath)
    {
        if (fsync(fd_) != 0)
            fail(Fault::Write, shownPath, std::strerror(errno));
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            fail(Fault::Write, shownPath, std::strerror(errno));
        if (rename(name_.c_str(), target_.c_str()) != 0)
            fail(Fault::Write, shownPath, std::strerror(errno));
        name_.clear();
        const int dirFd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }

private:
    // Through a symbolic link to the file it names, so the link stays a link.
    static std::string resolve(const std::string& path)
    {
        char buf[PATH_MAX];
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), buf))
            return buf;
        return path;
    }
    // The replaced file's permissions, or the usual ones for a new file.
    static mode_t modeFor(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            return st.st_mode & 07777;
        const mode_t mask = umask(022);
        umask(mask);
        return 0666 & ~mask;
    }

    std::string target_, dir_, name_;
    int fd_ = -1;
};

void save(const std::string& path, const QxImageRecord& image)
{
    checkRecord(image, path);
    int format = image.format;
    if (format != QXIO_FORMAT_TIFF && format != QXIO_FORMAT_PNG)
        format = formatFromName(path);
    if (format == QXIO_FORMAT_UNKNOWN)
        fail(Fault::Write, path, "the name does not end in .tif, .tiff or .png");
    struct stat st;
    const bool replacing = stat(path.c_str(), &st) == 0;
    if (replacing) {
        if (!S_ISREG(st.st_mode))
            fail(Fault::Write, path, "not a regular file");
        // The new file is renamed over the old one, which needs only the
        // folder to be writable: the file's own protection is checked here.
        // Its mode bits count even for the super-user, whom the access check
        // lets write anything.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            fail(Fault::Write, path, "the file is write-protected");
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            fail(Fault::Write, path, errno == EACCES ? "the file is write-protected" : std::strerror(errno));
    }
    // Only a record the load made, over a file of its format and size, has
    // its rows in the order that file's tags describe.
    DisplayTags tags;
    if (replacing && image.format == format)
        (format == QXIO_FORMAT_TIFF ? readTiffTags : readPngTags)(path, image.width, image.height, tags);
    RowSource rows(image);
    TempFile tmp(path);
    if (format == QXIO_FORMAT_TIFF)
        writeTiff(tmp.fd(), path, rows, tags);
    else
        writePng(tmp.fd(), path, rows, tags);
    tmp.commit(path);
}

} // namespace

extern "C" QXIO_EXPORT int qxImageLoad(const char* path, QxImageRecord* image, char** argv, int reserved)
{
    if (!path || !image)
        return 1;
    try {
        load(path, *image);
        return 0;
    } catch (const Error& e) {
        throwText(e.what());
    } catch (const std::bad_alloc&) {
        throwText(std::string("Not enough memory for \"") + path + "\"");
    }
}

extern "C" QXIO_EXPORT int qxImageSave(const char* path, QxImageRecord* image, int reserved)
{
    if (!path || !image)
        throwText("Cannot save: no file name or no image");
    try {
        save(path, *image);
        return 0;
    } catch (const Error& e) {
        throwText(e.what());
    } catch (const std::bad_alloc&) {
        throwText(std::string("Not enough memory to save \"") + path + "\"");
    }
}
