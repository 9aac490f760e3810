// Ready-to-use non-local-means denoisers of float planes with values 0..1:
// CNLPolyDenoise for one plane, CNLPolyDnC3 for the three planes of a colour
// image. With factor 1 they filter the planes themselves; with factor d of 2
// to 4 every plane is split into its d x d phase planes, all of which are
// filtered together as the channels of one multi-plane call, matched on the
// mean of the phases, and interleaved back. That divides the matched and
// filtered sizes by d x d and the search size by d.
//
// A noise level below 0.0001 asks for an estimate on the plane the driver
// matches on; the estimate is reported back through noise (level, then
// correlation width).
//
// Calling order: construct, setup, then any number of estimateNoise and
// denoise calls on whole planes of any size that passes the checks. The
// drivers keep no image data between calls; the denoiser with its transform
// plans lives from one setup to the next.
#pragma once

#include "nlm/CNLImDenoise.h"
#include "nlm/CNLImDnCn.h"

class CNLPolyDenoise {
public:
    qx::Owned<CNLImDenoise> imageDenoiser; // factor 1
    qx::Owned<CNLImDnCn> phaseDenoiser;    // factors 2 to 4
    float thresholdScale = 1.2f;           // of the last denoise
    float localNoiseScale = 1.5f;
    float rampEnd = 3.0f;
    int factor = 2;
    int searchSize = 32; // at full resolution
    bool fastMode = false; // smaller groups and a larger block step

    CNLPolyDenoise() = default;
    ~CNLPolyDenoise() noexcept(false);
    CNLPolyDenoise(const CNLPolyDenoise&) = delete;
    CNLPolyDenoise& operator=(const CNLPolyDenoise&) = delete;

    // Replaces the denoiser with the one for the factor. 0; 4 (nothing
    // changed) for a factor outside 1..4. Throws 106 or 107 when the new
    // denoiser cannot plan its transforms; the driver then has none.
    int setup(int factor, int searchSize, bool fastMode);
    // The noise estimate denoise would make, into noise. 1; 0 when the plane
    // is smaller than searchSize, missing, or no estimate can be had.
    int estimateNoise(GIMG<float>* img, float noise[2]);
    // Denoises img in place. 0; 5 before setup; 4 when the plane is smaller
    // than searchSize or missing, or no estimate can be had; a refusal of
    // the denoiser (4 for more than 12 phase planes, factor 4). img is
    // unchanged on every refusal.
    int denoise(float thresholdScale, float rampEnd, float localNoiseScale, GIMG<float>* img, float noise[2]);
    static int estimatePlane(GIMG<float>* img, float noise[2]);

private:
    void releaseDenoisers();
};

class CNLPolyDnC3 {
public:
    qx::Owned<CNLImDnCn> phaseDenoiser; // every factor
    float thresholdScale = 1.2f;
    float localNoiseScale = 1.5f;
    float rampEnd = 3.0f;
    int factor = 2;
    int searchSize = 32;
    bool fastMode = false;
    int matchMode = 2; // 2: match on plane 1 and the mean of planes 0 and 2; else on all three

    CNLPolyDnC3() = default;
    ~CNLPolyDnC3() noexcept(false);
    CNLPolyDnC3(const CNLPolyDnC3&) = delete;
    CNLPolyDnC3& operator=(const CNLPolyDnC3&) = delete;

    // As CNLPolyDenoise's, on the three planes (checked on plane 0; planes
    // of unequal size give 0 from estimateNoise and 2 from denoise). The
    // estimate is made on the luma. Factors 3 and 4 exceed the denoiser's 12
    // channels: denoise returns 4.
    int setup(int factor, int searchSize, bool fastMode);
    int estimateNoise(GIMG<float>* planes[3], float noise[2]);
    int denoise(float thresholdScale, float rampEnd, float localNoiseScale, GIMG<float>* planes[3],
                float noise[2]);
    static int estimatePlane(GIMG<float>* img, float noise[2]);
};
