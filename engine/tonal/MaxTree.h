// Area opening of 8-bit images through their max-tree: every 4-connected
// component of an upper level set with fewer pixels than the threshold takes
// the level of the component below it, so bright details smaller than the
// threshold flatten into their surroundings while larger structures keep
// their levels exactly. The area closing is the opening of the inverted image.
//
// Memory is linear in the pixel count and taken once per call; every call owns
// its tree, so calls on different images may run at the same time.
#pragma once

#include "core/IMG.h"

#include <cstdint>

// A packed copy of an image: rows without gaps, pixel p = y * width + x.
struct LevelImage {
    uint64_t width;
    uint64_t height;
    uint8_t* pixels;
};

// Hierarchical queue: one first-in first-out slice per grey level, cut from
// one array of pixel indices so that level l's slice holds exactly its pixels.
struct LevelQueueEntry {
    uint64_t* slice;
    uint64_t head;
    uint64_t tail;
};
struct LevelQueue {
    LevelQueueEntry* entries; // 256
    uint64_t* indices;        // one slot per pixel
};

struct MaxTreeNode {
    uint64_t parent; // the node at the next lower level containing this one; the root is its own parent
    uint64_t area;   // pixels of this node and of every node above it
    uint8_t level;
    uint8_t outLevel; // the level after filtering
};

// pixelNode: -1 not yet visited, -2 waiting in the queue, else the number of
// the pixel's node within its level. The node of pixel p is
// levelStart[value(p)] + pixelNode[p]; the levels' node ranges never overlap
// because a level has no more nodes than pixels.
struct MaxTreeRecord {
    int64_t* pixelNode;
    uint64_t* levelStart; // 256: pixels below each level
    uint64_t* levelNodes; // 256: nodes finished at each level
    MaxTreeNode* nodes;   // one per pixel
};

// Null when an allocation fails; nothing then stays allocated.
LevelImage* LevelImageAlloc(uint64_t width, uint64_t height);
void LevelImageRelease(LevelImage* image);
LevelQueue* LevelQueueAlloc(uint64_t n, const uint64_t counts[256]);
void LevelQueueRelease(LevelQueue* queue);

// The 4-connected neighbours of p in the order right, up, left, down; returns
// their count.
int PixelNeighbours4(uint64_t width, uint64_t n, uint64_t p, uint64_t out[4]);

MaxTreeRecord* MaxTreeCreate(const LevelImage* image);
// Floods level h and every level above it reached from there; area is the
// caller's running pixel count. Returns the level of the finished node's
// parent, or -1 when that node is the root.
int MaxTreeFloodLevel(MaxTreeRecord* tree, LevelQueue* queue, bool pending[256], const LevelImage* image, int h,
                      uint64_t& area);
void MaxTreeRelease(MaxTreeRecord* tree);

// Filter rules over a built tree, then every output pixel from its node's
// outLevel; return the pixels written. Keep: a node below the threshold takes
// its parent's output level. Shift: the same, and a kept node moves with its
// parent's change of level (modulo 256).
uint64_t MaxTreeLevelsKeep(MaxTreeRecord* tree, const LevelImage* input, LevelImage* output, uint64_t threshold);
uint64_t MaxTreeLevelsShift(MaxTreeRecord* tree, const LevelImage* input, LevelImage* output, uint64_t threshold);

class MaxTree {
public:
    // Pixels a component needs to keep its level. Truncated to a count; a
    // negative or NaN threshold counts as 0 (nothing changes).
    double areaThreshold = 0.0;

    MaxTree() = default;

    // Area opening of the image's region in place. 0 when done, 7 when memory
    // runs out (the image is then unchanged).
    int filter(GIMG<unsigned char>& image);
};
