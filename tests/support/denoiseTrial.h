// One denoising trial on a photograph: Gaussian noise of a known sigma (8-bit
// scale, fixed seed) is added, the noise profile estimated with qxHm4NoiseEst
// (or taken from the true sigma), the image denoised with qxDenoiseHm4 and the
// PSNR measured before and after against the clean photograph.
#pragma once

#include <string>

namespace qxtest {

struct DenoiseTrialOptions {
    float sigma = 25.0f;        // on the 8-bit scale
    unsigned int seed = 1234;
    bool bits16 = false;        // host image of 16 bits per channel
    bool trueProfile = false;   // the profile of the added noise instead of the estimate
    // The dialog's defaults: black-level correction 1, detail recovery 0 (a
    // detail value below 0 keeps the estimate's), no blur reduction, grain or
    // colour cleaning.
    float blackLevel = 1.0f;
    float detail = 0.0f;
};

struct DenoiseTrialResult {
    int estimateResult = 0; // of qxHm4NoiseEst
    int denoiseResult = 0;  // of qxDenoiseHm4
    float profile[6] = {};
    double psnrNoisy = 0.0, psnrDenoised = 0.0;
    double seconds = 0.0;   // of qxDenoiseHm4 alone
    double megapixels = 0.0;
};

// An empty result (megapixels 0) when the photograph cannot be read.
DenoiseTrialResult runDenoiseTrial(const std::string& photo, const DenoiseTrialOptions& options);

} // namespace qxtest
