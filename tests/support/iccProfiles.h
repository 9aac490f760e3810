// ICC profiles made with LittleCMS for the colour-management tests and
// benchmarks, as the bytes of a profile file. Header-only: only targets that
// link LittleCMS include it.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace qxtest {

// The bytes of a profile; the handle is closed.
inline std::vector<uint8_t> profileBytes(cmsHPROFILE p)
{
    cmsUInt32Number n = 0;
    std::vector<uint8_t> bytes;
    if (p && cmsSaveProfileToMem(p, nullptr, &n)) {
        bytes.resize(n);
        if (!cmsSaveProfileToMem(p, bytes.data(), &n))
            bytes.clear();
    }
    if (p)
        cmsCloseProfile(p);
    return bytes;
}

inline std::vector<uint8_t> srgbProfile() { return profileBytes(cmsCreate_sRGBProfile()); }

// A wide-gamut RGB space: Adobe RGB primaries, gamma 2.2, D65 white.
inline std::vector<uint8_t> wideGamutProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profileBytes(p);
}

// A grey space: gamma 2.2, D50 white, as grey files carry.
inline std::vector<uint8_t> greyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return profileBytes(p);
}

} // namespace qxtest
