// The five preset sets of 8x8 relative threshold tables of the 3-D DCT
// denoiser, one table per pyramid band: set-major, then band, then the 64
// entries row-major (entry (u, v) belongs to vertical frequency u and
// horizontal frequency v).
#pragma once

constexpr int kThresholdSets = 5;
constexpr int kThresholdBands = 4;

// 5 x 4 x 64 floats, built once on first use.
const float* thresholdPresets();

// The table of one band, interpolated piecewise-linearly in t between the
// sets placed at t = 0, 0.5, 1, 1.5 and 2 (clamped outside).
void interpolateThresholds(float t, int band, float* table64);
