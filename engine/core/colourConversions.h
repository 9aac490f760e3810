// Colour-space and sample-format conversions on planes: luma from three float
// planes, YUV and HLS twists of three float planes in place, sign-bias flips
// of 16-bit planes, RGB <-> YUV between packed pixels and three 16-bit planes,
// and noise levels carried between RGB and YUV.
//
// A plane triple is three pointers (R, G, B), (Y, U, V) or (H, L, S) of planes
// with equal size and row step.
#pragma once

#include "core/IMG.h"

// out = 0.299 r + 0.587 g + 0.114 b over out's region.
void lumaFromP3_32f(GIMG<float>& r, GIMG<float>& g, GIMG<float>& b, GIMG<float>& out);
void lumaFromP3_32f(GIMG<float>* planes[3], GIMG<float>& out);

// Float YUV with U = 0.43686 (B - Y), V = 0.53192 (R - Y). Not centred, U and V
// are offset by 0.61176 and 0.53725 so they stay positive for inputs in 0..1.
// In place over planes[0]'s full size; return 1.
int qxP3RGB2YUV_32f(GIMG<float>* planes[3], bool centred);
int qxP3YUV2RGB_32f(GIMG<float>* planes[3], bool centred);
// The exact inverse of the centred qxP3RGB2YUV_32f, rounded to float once,
// with offset added to every sample. The rounded inverse of qxP3YUV2RGB_32f
// is off by up to 2e-4: that lifts unchanged R and B samples of an 8-bit
// image by a level and moves 16-bit samples by up to six. Return 1.
int qxP3YUV2RGBExact_32f(GIMG<float>* planes[3], float offset);

// RGB (0..1) <-> hue (a fraction of the full turn), lightness, saturation, in
// place; the inverse clamps its input to 0..1 first. Return 1.
int qxP3RGB2HLS(GIMG<float>* planes[3]);
int qxP3HLS2RGB(GIMG<float>* planes[3]);

// Flips the top bit of every 16-bit sample: signed <-> unsigned of the same
// order. The two are the same operation. Return 1.
int qxIppi16sTo16u(u16* data, int step, const PrimSize* size);
int qxIppi16uTo16s(u16* data, int step, const PrimSize* size);

// Packed RGB pixels into Y, U, V planes. The 8-bit form scales Y by 128 and
// centres the w x h image in planes[0]'s region, replicating it into the
// margins around; the 16-bit form writes the top-left w x h unscaled and
// leaves the margins. Return 1.
int qxRGBToYUV(const u8* rgb, int step, int w, int h, GIMG<short>* planes[3]);
int qxRGBToYUV(const short* rgb, int step, int w, int h, GIMG<short>* planes[3]);
// The inverse, reading the image where qxRGBToYUV put it; clamped to 0..255
// (8-bit, after dividing by 128) or 0..32767. Return 1.
int qxYUVToRGB(GIMG<short>* planes[3], u8* rgb, int step, int w, int h);
int qxYUVToRGB(GIMG<short>* planes[3], u16* rgb, int step, int w, int h);

// The same arithmetic in place on three 16-bit planes over planes[0]'s region.
int qxP3RGB2YUV(GIMG<short>* planes[3]);
int qxP3YUV2RGB(GIMG<short>* planes[3]);

// Standard deviations of independent noise carried from R, G, B to Y, U, V,
// and the fitted inverse.
void sigmaRgbToYuv(const float in[3], float out[3]);
void sigmaYuvToRgb(const float in[3], float out[3]);
