// Exhaustive block matcher: for every reference block it scores each block of
// a square search window around it by the exact sum of squared differences,
// all offsets at once by FFT correlation plus block energies from a summed-area
// table, and keeps the best non-overlapping ones in a MatchGroups record.
//
// The window spectrum and block energies are reused while the clamped window
// origin moves by less than moveStep. One object serves one thread at a time.
#pragma once

#include "core/IMG.h"
#include "core/blockMatching.h"
#include "dct3d/MatchGroups.h"
#include "prim/primFft.h"

class ImBMFFT {
public:
    int blockW = 8, blockH = 8;
    int windowPadX = 2, windowPadY = 2; // taken off the window's free room when centring it
    int winW = 64, winH = 64;
    int moveStep = 4;
    int exclX = 0, exclY = 0; // half-size of the square suppressed around each match; below blockW
    int nChannels = 0;
    // Summed-area tables of the squared channels.
    qxbm::SquaredSums ssi[2];
    int fftW = 0, fftH = 0;
    int fftRow = 0; // floats per row of the in-place FFT buffers
    PrimFftPlan planFwd = nullptr, planInv = nullptr;

    // Blocks of 8 in windows of 64; the plans are made by makePlans (or the
    // first proc).
    ImBMFFT() = default;
    // excl must be below block.
    ImBMFFT(int block, int window, int moveStep, int excl);
    ~ImBMFFT();
    ImBMFFT(const ImBMFFT&) = delete;
    ImBMFFT& operator=(const ImBMFFT&) = delete;

    // Plans the window transforms; throws 107 when the planning buffer cannot
    // be had, 106 when a plan cannot be made.
    void makePlans();
    // Keeps or reallocates `channels` (1 or 2) summed-area tables of w x h;
    // other counts do nothing.
    void prepare(int width, int height, int channels);
    // Fills g's index and distance for every reference block of the image's
    // region: match 0 is the reference itself (distance 0), then the best
    // blocks of its window, each at least excl + 1 away from the earlier ones.
    // The region must be at least winW x winH, g must describe blocks of
    // blockW on it. Returns 1; throws 111 when a work buffer cannot be had.
    int proc(GIMG<float>* image, MatchGroups* g);
    // The summed-area table of the squared image (what proc does first).
    void computeSSI(GIMG<float>* image);
};
