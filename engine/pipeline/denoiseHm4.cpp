// The noise-reduction export: the pipeline with the 3-D DCT denoiser and the
// tiled blur reduction as its heavy stages.
#include "dct3d/Denoise3DCT.h"
#include "pipeline/denoisePipeline.h"
#include "pipeline/lumaDeblur.h"

namespace {

// The result goes back unchanged because runStages reads it: 0 is done, -1 is cancelled and
// anything else raises the stage error.
int runDenoise3DCT(GIMG<short>* planes[3], const Dct3dSettings& s, ProgressRec* progress)
{
    Denoise3DCT denoiser;
    denoiser.progress = progress;
    denoiser.setParam(true, s.bandSigma, s.channelGain, s.detail, s.groupBoost, s.lumaSmooth, s.chromaSmooth);
    // The planes must go in as Y, U, V, the order in which runStages fills channelGain.
    for (int c = 0; c < 3; ++c)
        denoiser.addChannel(planes[c]);
    return denoiser.proc();
}

} // namespace

extern "C" QX_EXPORT int qxDenoiseHm4(ProgressRec* progress, QXPSImage* image, const float* profile, float lumaSmooth,
                                      float deblur, int chromaLevel, float chromaSmooth, float blackLevel, float grain,
                                      int /*reserved*/, const BandingTable* rowBanding, const BandingTable* colBanding)
{
    // The fields are filled by position, and neighbours such as lumaSmooth and deblur share a
    // type, so a swapped pair would still compile.
    const DenoiseRequest request{progress,     image,      profile, lumaSmooth, deblur,    chromaLevel,
                                 chromaSmooth, blackLevel, grain,   rowBanding, colBanding};
    static const DenoiseStages stages = {&runDenoise3DCT, &deblurLumaTiles};
    return denoiseHm4Run(request, stages);
}
