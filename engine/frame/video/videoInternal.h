// What the video stages share inside the frame library: frame-size work
// buffers and the byte histograms of pixels of four samples.
#pragma once

#include "prim/prim.h"
#include "prim/primPipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qxframe {

// A frame-size work buffer. It comes from primAllocVec rather than the image
// allocator because the stages address it with the caller's own row steps;
// going through the primitive allocator also lets the failure hook reach it.
// It frees itself on every path, also while an exception passes.
class HeapBuffer {
public:
    HeapBuffer() = default;
    // Empty when bytes is negative or the heap refuses it. Zeroed on request,
    // for stages that read cells they do not write.
    explicit HeapBuffer(int64_t bytes, bool zeroed = false)
    {
        if (bytes < 0 || static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max() / 2)
            return;
        data_ = static_cast<u8*>(primAllocVec(static_cast<size_t>(bytes)));
        if (data_ && zeroed)
            std::memset(data_, 0, static_cast<size_t>(bytes));
    }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    HeapBuffer(HeapBuffer&& o) noexcept : data_(o.data_) { o.data_ = nullptr; }
    HeapBuffer& operator=(HeapBuffer&& o) noexcept
    {
        if (this != &o) {
            primFreeVec(data_);
            data_ = o.data_;
            o.data_ = nullptr;
        }
        return *this;
    }
    ~HeapBuffer() { primFreeVec(data_); }

    u8* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    u8* data_ = nullptr;
};

// A tile (x, y, w, h) clipped to a frame of width x height into wc x hc;
// false for an empty tile or an origin outside the frame, which the tiles
// refuse.
inline bool clipTile(int width, int height, int x, int y, int w, int h, int& wc, int& hc)
{
    if (x < 0 || y < 0 || x >= width || y >= height || w <= 0 || h <= 0)
        return false;
    wc = std::min<int64_t>(w, int64_t(width) - x);
    hc = std::min<int64_t>(h, int64_t(height) - y);
    return true;
}

// bins[c][v] counts the pixels of the region whose sample c is v.
inline void byteHistogramsC4(const u8* src, int step, PrimSize size, int32_t bins[4][256])
{
    int32_t levels[4][257];
    int32_t* const binPtr[4] = {bins[0], bins[1], bins[2], bins[3]};
    int32_t* const levelPtr[4] = {levels[0], levels[1], levels[2], levels[3]};
    const int nLevels[4] = {257, 257, 257, 257}, lower[4] = {0, 0, 0, 0}, upper[4] = {256, 256, 256, 256};
    for (int c = 0; c < 4; ++c)
        std::fill(bins[c], bins[c] + 256, 0);
    primHistogramEven8uC4(src, step, size, binPtr, levelPtr, nLevels, lower, upper);
}

} // namespace qxframe
