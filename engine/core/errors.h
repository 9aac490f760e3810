// Engine error codes. Failures inside the engine are raised with qxerr::fail
// as plain ints from this list and caught only in the exports.
#pragma once

namespace qxerr {
enum Code : int {
    GroupFilterBuffer = 1,   // group 3-D DCT filter scratch
    EqualiserGrid = 1,       // local histogram equaliser grid
    BandLayout = 2,          // odd or negative size, or negative border, of a wavelet band
    DenoiserMisuse = 4,      // Denoise3DCT used out of order
    PhaseLayout = 4,         // polyphase factors or image count out of range
    WaveletLevels = 5,       // wavelet level count outside 0..7
    TileSetupRefused = 7,    // tile processor refused its layout
    Alloc20 = 20,            // separable Gaussian kernel buffer
    BlockRowStorage = 100,   // block-processor row storage
    LightnessDetail = 100,   // lightness adjuster's detail plane
    Alloc = 102,             // image or buffer allocation failed
    GuardRow = 103,          // guard row of an image overwritten
    GridGuard = 104,         // guard word of a grid or row buffer overwritten
    FftSetup = 106,          // FFT plan set-up
    FftBuffers = 107,
    GaussKernel = 108,       // Gaussian / deconvolution kernel buffers
    GroupGains = 108,        // a block denoiser slot's gains, the whitening table
    ResampleBuffer = 108,    // work buffer of a polyphase split or a float pyramid
    MaxTreeFilter = 109,     // max-tree area filtering ran out of memory
    FftWork = 111,
    JpegBuffer = 114,        // JPEG stream buffer of the artefact reduction
    ChromaWaveletInit = 115, // chroma wavelet stage
    ChromaWaveletProc = 116,
    SmootherWork = 120,      // weighted-least-squares smoother arrays
    SolverAnalysis = 121,    // direct sparse solver phases
    SolverFactor = 122,
    SolverSolve = 123,
    MattingOutOfMemory = 125, // the matting system's direct solve ran out of memory
    MattingArrays = 130,     // matting solver arrays
    Dct3dStage = 400,        // 3-D DCT stage failed
    FrameJpegBuffer = 401,   // JPEG stream buffer of the frame library's artefact reduction
    FrameFieldBuffer = 402,  // field buffer of the frame library's frame enhancement
    SusanWork = 403,         // work buffer or table of the frame library's SUSAN filters
    VideoWorkFrame = 405,    // work frame of the video-frame function
    MotionTable = 406,       // visited table of the diamond motion search
    FineBandMatch = -302,    // a refused match in the finest luma band
};

// The one way the engine fails: raises code as the int the exports catch.
[[noreturn]] inline void fail(Code code) { throw static_cast<int>(code); }

} // namespace qxerr
