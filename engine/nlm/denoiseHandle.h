// The legacy wavelet engine behind a caller-held handle. A caller estimates a
// six-value noise profile from a host image, then denoises three RGB float
// planes or a whole host image in 512 x 512 blocks with progress and
// cancellation. The handle keeps the engine that was set up for a key and a
// profile, so its denoiser and transform plans survive between calls while
// both stay the same (profiles within 1e-6).
//
// A slot is a DenoiseHandle pointer of the caller, null while it holds no
// handle; the processing functions and dnHandlePrepare may replace its
// content, dnHandleFree empties it. A record whose tag is not 0x3300 is no
// handle: it is reported with -3 and neither used nor released.
//
// Results: 1 done, 0 cancelled, -1 nothing that can be processed, -3 not a
// handle. Engine codes (102, 103, 115, 116 and the denoiser's) pass through,
// and running out of memory anywhere inside leaves as 102 too, so a caller
// that handles the codes handles every failure; the handle in the slot stays
// valid (or the slot empty) and the planes or the destination are then
// partly processed.
#pragma once

#include "core/IMG.h"
#include "core/blockProc.h"
#include "prim/primResize.h"
#include "qxihushmark50.h"

constexpr int kDenoiseHandleTag = 0x3300;

struct DenoiseHandle {
    int tag = kDenoiseHandleTag;
    int key = 0;            // chooses the engine's fast and pilot flags
    unsigned char kind = 1; // 0: the engine is a CNLPolyDenoise; else a CNLPyrWltEngine
    float profile[6] = {};  // the engine was set up with
    void* engine = nullptr; // owned, of the kind
};

// One host-image job; the record and both images belong to the caller.
struct HostImageJob {
    int type; // host pixel type: 1 or 3
    const u8* src;
    int srcRowBytes;
    u8* dst; // may be src
    int dstRowBytes;
    int width;
    int height;
    BlockAllocFn alloc;    // row-buffer callbacks, used when both are given
    BlockFreeFn release;
    ProgressProc progress; // may be null
    void* user;            // handed to the callbacks
};

// The central region dnEstimateProfile analyses: per axis 2048 centred (at an
// even offset) when the axis is that long, else the axis rounded down to a
// multiple of 4 from 0.
PrimRect dnProfileRegion(int width, int height);
// profile[0] = profile[3] = the mean level, profile[1] = 1.4 n and
// profile[4] = 0.49 n with n the noise level of the region's luma, [2] and
// [5] zero. 1; 0 with the profile untouched for a type other than 1 or 3 or
// a region smaller than 5 x 5.
int dnEstimateProfile(const u8* data, int type, int rowBytes, int width, int height, float profile[6]);

// Builds the handle for key, profile and kind in the slot, or keeps the one
// there when all three match. 1; -3 for a record without the tag (left
// alone), and for kind 0, whose record stays in the slot without an engine.
int dnHandlePrepare(int key, const float profile[6], unsigned char kind, DenoiseHandle** slot);
// Releases the handle in the slot with its engine and empties the slot. 1
// (also for an empty slot); -3 for a record without the tag, which stays.
int dnHandleFree(DenoiseHandle*& slot);

// R, G, B planes of one size, values 0..1, denoised in place: to centred
// Y, U, V, an optional chroma median (medianMode > 0), the wavelet engine
// when strength is above 0.0001 (kind 1, set up for key), grain on the luma
// when grain is above 0.01 (from a fixed seed: the same call, the same
// grain), back to R, G, B by the exact inverse of the way there. 1; -1
// (nothing touched) for
// missing planes, planes of unequal size or not whole, or with the engine
// planes below 127 x 127; -3 (nothing touched) for a slot whose record is no
// handle.
int dnProcessPlanes(GIMG<float>* planes[3], const float profile[6], int medianMode, DenoiseHandle** slot, int key,
                    float strength, float lumaSmooth, float noiseScale, float deblurSigma, float lumaGuide,
                    float chromaSmooth, float cbKeep, float crKeep, float grain, float gainFloor);
// The same for every 512 x 512 block of a host image, with key 1, each block
// with a grain seed of its own; a sample nothing changed comes back exactly,
// at 8 and at 16 bits, and a changed one is rounded to the nearest level
// (the 0.49 the block processor adds on the way in is taken off). Progress
// runs from 10000 / blocks up in equal steps, reported before each block; a
// callback returning 0 ends the call with 0, the blocks already written
// staying in dst. 1; 0 cancelled; -1 (nothing written) when the blocks
// cannot be set up or, with the engine, the image is below 127 x 127; -3
// (nothing written) for a slot whose record is no handle.
int dnProcessHostImage(const HostImageJob* job, const float profile[6], int medianMode, DenoiseHandle** slot,
                       float strength, float lumaSmooth, float noiseScale, float deblurSigma, float lumaGuide,
                       float chromaSmooth, float cbKeep, float crKeep, float grain, float gainFloor);

// Every |a[i] - b[i]| at most 1e-6.
bool dnProfilesEqual(const float a[6], const float b[6]);
void dnProfileCopy(const float src[6], float dst[6]);
