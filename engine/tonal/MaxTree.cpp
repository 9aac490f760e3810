/*
 * Removes small bright regions from an 8-bit image by way of a tree of its connected components at
 * each grey level. The filter copies the region into a packed image, floods it from its darkest
 * pixel to build the tree, gives each node an output level from its area and its parent, and
 * paints the pixels back from their nodes. Flooding shares one pixel queue per level, the pending
 * flags and the per-level node counts. The output pass relies on a parent lying at a strictly
 * lower level than its child.
 */
#include "tonal/MaxTree.h"

#include "prim/prim.h"

#include <cmath>
#include <cstring>

namespace {

// count elements of T from the vector allocator, null also when the byte
// count would not fit.
template <class T>
T* allocArray(uint64_t count)
{
    // Dividing avoids the wrap that count * sizeof(T) could produce, which would pass as a small,
    // successful allocation.
    if (count > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(primAllocVec(size_t(count) * sizeof(T)));
}

template <class T>
T* allocZeroed(uint64_t count)
{
    T* p = allocArray<T>(count);
    if (p)
        std::memset(p, 0, size_t(count) * sizeof(T));
    return p;
}

// There is no bounds check: a slice holds as many entries as the level has pixels, so a pixel may
// be queued only once.
inline void push(LevelQueue* q, int level, uint64_t p)
{
    LevelQueueEntry& e = q->entries[level];
    e.slice[e.tail++] = p;
}

// Output pixels from the nodes' output levels.
uint64_t writeOutput(const MaxTreeRecord* tree, const LevelImage* input, LevelImage* output)
{
    // pixelNode is relative to its level, so the input must still hold the levels the tree was
    // built from; a changed pixel would select another level's nodes.
    const uint64_t n = input->width * input->height;
    for (uint64_t p = 0; p < n; ++p)
        output->pixels[p] = tree->nodes[tree->levelStart[input->pixels[p]] + uint64_t(tree->pixelNode[p])].outLevel;
    return n;
}

// Visits the levels upward and each level's nodes in index order, so a
// parent's output level is final before its children read it.
template <class Rule>
uint64_t applyRule(MaxTreeRecord* tree, const LevelImage* input, LevelImage* output, Rule rule)
{
    for (int l = 0; l < 256; ++l)
        for (uint64_t k = 0; k < tree->levelNodes[l]; ++k) {
            const uint64_t i = tree->levelStart[l] + k;
            MaxTreeNode& node = tree->nodes[i];
            // Only the root is its own parent, and it keeps its level whatever the rule says.
            if (node.parent == i)
                node.outLevel = node.level;
            else
                node.outLevel = rule(node, tree->nodes[node.parent]);
        }
    return writeOutput(tree, input, output);
}

} // namespace

LevelImage* LevelImageAlloc(uint64_t width, uint64_t height)
{
    if (width != 0 && height > UINT64_MAX / width)
        return nullptr;
    auto* image = allocArray<LevelImage>(1);
    if (!image)
        return nullptr;
    image->width = width;
    image->height = height;
    image->pixels = allocArray<uint8_t>(width * height);
    if (!image->pixels) {
        primFreeVec(image);
        return nullptr;
    }
    return image;
}

void LevelImageRelease(LevelImage* image)
{
    if (!image)
        return;
    primFreeVec(image->pixels);
    primFreeVec(image);
}

LevelQueue* LevelQueueAlloc(uint64_t n, const uint64_t counts[256])
{
    auto* q = allocArray<LevelQueue>(1);
    if (!q)
        return nullptr;
    q->entries = allocZeroed<LevelQueueEntry>(256);
    q->indices = allocZeroed<uint64_t>(n);
    // Both pointers are assigned before the test, so the release never reads an uninitialised
    // member.
    if (!q->entries || !q->indices) {
        LevelQueueRelease(q);
        return nullptr;
    }
    // Each level gets a consecutive slice of one array: one pixel each at levels 5, 7 and 9 gives
    // slices starting at 0, 1 and 2.
    uint64_t start = 0;
    for (int l = 0; l < 256; ++l) {
        q->entries[l].slice = q->indices + start;
        start += counts[l];
    }
    return q;
}

void LevelQueueRelease(LevelQueue* queue)
{
    if (!queue)
        return;
    primFreeVec(queue->entries);
    primFreeVec(queue->indices);
    primFreeVec(queue);
}

// Writes the neighbours right, up, left, down and returns how many exist; width must not be 0. In
// a 3x2 image, pixel 4 yields 5, 1, 3, since 4 + 3 is past the last pixel.
int PixelNeighbours4(uint64_t width, uint64_t n, uint64_t p, uint64_t out[4])
{
    int k = 0;
    const uint64_t x = p % width;
    if (x < width - 1)
        out[k++] = p + 1;
    if (p >= width)
        out[k++] = p - width;
    if (x > 0)
        out[k++] = p - 1;
    if (p + width < n)
        out[k++] = p + width;
    return k;
}

// The recursion floods strictly higher levels at each step, so it is at most
// 255 calls deep whatever the image size.
int MaxTreeFloodLevel(MaxTreeRecord* tree, LevelQueue* queue, bool pending[256], const LevelImage* image, int h,
                      uint64_t& area)
{
    const uint64_t n = image->width * image->height;
    LevelQueueEntry& q = queue->entries[h];
    while (q.head != q.tail) {
        const uint64_t p = q.slice[q.head++];
        ++area;
        // The node being filled has the number levelNodes[h], which stays fixed until the queue
        // drains and the node is closed below.
        tree->pixelNode[p] = int64_t(tree->levelNodes[h]);
        uint64_t nb[4];
        const int count = PixelNeighbours4(image->width, n, p, nb);
        for (int k = 0; k < count; ++k) {
            const uint64_t r = nb[k];
            if (tree->pixelNode[r] != -1)
                continue;
            const int v = image->pixels[r];
            push(queue, v, r);
            // Marked when queued, not when taken out, so that a second neighbour cannot queue it
            // again and overrun the level's slice.
            tree->pixelNode[r] = -2;
            pending[v] = true;
            if (v > h) {
                // A brighter neighbour is flooded to the end before this level goes on. Each call
                // returns the next lower pending level, and childArea carries over because that
                // level's node encloses the one just closed. In the row 5, 9, 7 the flood of 9
                // returns 7 with area 1, that of 7 returns 5 with area 2, and the node at 5 ends
                // with area 3. pending[h] is still set, so m cannot drop below h here.
                uint64_t childArea = 0;
                int m = v;
                do
                    m = MaxTreeFloodLevel(tree, queue, pending, image, m, childArea);
                while (m > h);
                area += childArea;
            }
        }
    }
    ++tree->levelNodes[h];
    int m = h - 1;
    while (m >= 0 && !pending[m])
        --m;
    uint64_t index, parent;
    if (m < 0) {
        index = parent = tree->levelStart[h];
    } else {
        index = tree->levelStart[h] + tree->levelNodes[h] - 1;
        // The parent is still open, so its count has not been raised yet and already gives its
        // final index.
        parent = tree->levelStart[m] + tree->levelNodes[m];
    }
    MaxTreeNode& node = tree->nodes[index];
    node.parent = parent;
    node.area = area;
    node.level = uint8_t(h);
    pending[h] = false;
    return m;
}

MaxTreeRecord* MaxTreeCreate(const LevelImage* image)
{
    const uint64_t n = image->width * image->height;
    if (n == 0)
        return nullptr;
    auto* tree = allocZeroed<MaxTreeRecord>(1);
    if (!tree)
        return nullptr;
    tree->pixelNode = allocArray<int64_t>(n);
    tree->levelStart = tree->pixelNode ? allocZeroed<uint64_t>(256) : nullptr;
    tree->levelNodes = tree->levelStart ? allocZeroed<uint64_t>(256) : nullptr;
    tree->nodes = tree->levelNodes ? allocZeroed<MaxTreeNode>(n) : nullptr;
    // Each allocation is tried only if the one before succeeded, so testing the last covers them
    // all; the zeroed record leaves the rest null for the release.
    if (!tree->nodes) {
        MaxTreeRelease(tree);
        return nullptr;
    }
    for (uint64_t p = 0; p < n; ++p)
        tree->pixelNode[p] = -1;

    bool pending[256] = {};
    uint64_t histogram[256] = {};
    for (uint64_t p = 0; p < n; ++p)
        ++histogram[image->pixels[p]];
    // A level can have no more nodes than pixels, so the histogram's running sum gives each level
    // enough room within n nodes.
    for (int l = 0; l < 255; ++l)
        tree->levelStart[l + 1] = tree->levelStart[l] + histogram[l];

    LevelQueue* queue = LevelQueueAlloc(n, histogram);
    if (!queue) {
        MaxTreeRelease(tree);
        return nullptr;
    }
    // Starting at the minimum makes one call enough: nothing can be pending below it, so the flood
    // ends only when the whole image is drained.
    uint64_t lowest = 0;
    for (uint64_t p = 1; p < n; ++p)
        if (image->pixels[p] < image->pixels[lowest])
            lowest = p;
    const int m = image->pixels[lowest];
    tree->pixelNode[lowest] = -2;
    pending[m] = true;
    push(queue, m, lowest);
    uint64_t area = 0;
    MaxTreeFloodLevel(tree, queue, pending, image, m, area);
    LevelQueueRelease(queue);
    return tree;
}

void MaxTreeRelease(MaxTreeRecord* tree)
{
    if (!tree)
        return;
    primFreeVec(tree->nodes);
    primFreeVec(tree->levelNodes);
    primFreeVec(tree->levelStart);
    primFreeVec(tree->pixelNode);
    primFreeVec(tree);
}

// Nodes smaller than the threshold take their parent's output level; an area equal to it is kept.
// For the row 5, 9, 7 a threshold of 2 gives 5, 7, 7 and a threshold of 3 gives 5, 5, 5.
uint64_t MaxTreeLevelsKeep(MaxTreeRecord* tree, const LevelImage* input, LevelImage* output, uint64_t threshold)
{
    return applyRule(tree, input, output, [threshold](const MaxTreeNode& node, const MaxTreeNode& parent) {
        return threshold > node.area ? parent.outLevel : node.level;
    });
}

uint64_t MaxTreeLevelsShift(MaxTreeRecord* tree, const LevelImage* input, LevelImage* output, uint64_t threshold)
{
    return applyRule(tree, input, output, [threshold](const MaxTreeNode& node, const MaxTreeNode& parent) {
        if (threshold > node.area)
            return parent.outLevel;
        // The parent's shift is added modulo 256, so a lowering also works in bytes: 7 to 5 is
        // 254, and 9 + 254 wraps to 7.
        return uint8_t(node.level + uint8_t(parent.outLevel - parent.level));
    });
}

// Works in place on the region. An empty region returns 0, and a failed allocation returns 7
// before anything is written back.
int MaxTree::filter(GIMG<unsigned char>& image)
{
    const int w = image.roiWidth, h = image.roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    LevelImage* input = LevelImageAlloc(uint64_t(w), uint64_t(h));
    LevelImage* output = input ? LevelImageAlloc(uint64_t(w), uint64_t(h)) : nullptr;
    MaxTreeRecord* tree = nullptr;
    if (output) {
        primCopy8u(image.roi, image.step, input->pixels, w, {w, h});
        tree = MaxTreeCreate(input);
    }
    if (!tree) {
        LevelImageRelease(output);
        LevelImageRelease(input);
        return 7;
    }
    uint64_t threshold = 0;
    // Converting a double of 2^64 or more to uint64_t is undefined, so it saturates. Negative
    // values and NaN leave 0, which keeps every node, and fractions are cut off.
    if (areaThreshold >= 18446744073709551616.0)
        threshold = UINT64_MAX;
    else if (areaThreshold > 0.0)
        threshold = uint64_t(areaThreshold);
    MaxTreeLevelsKeep(tree, input, output, threshold);
    MaxTreeRelease(tree);
    primCopy8u(output->pixels, w, image.roi, image.step, {w, h});
    LevelImageRelease(output);
    LevelImageRelease(input);
    return 0;
}
