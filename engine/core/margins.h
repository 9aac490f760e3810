// Border and margin routines: replicate the strips along the four edges of a
// plane in place, copy them from another image, set them, or extend an image to
// a larger size by repeating its last row and column.
#pragma once

#include "core/IMG.h"

void replicateEdges_32f(void* data, int step, PrimSize size, int top, int bottom, int left, int right);
void replicateEdges_8u(u8* data, int step, PrimSize size, int top, int bottom, int left, int right);
void replicateEdges_8u_C3(u8* data, int step, PrimSize size, int top, int bottom, int left, int right);

void replicateMargins_32f(IMG<float, 1>& img, int left, int top, int right, int bottom);
void replicateMargins_32f_C3(IMG3<float>& img, int left, int top, int right, int bottom);
void replicateMargins_16s(GIMG<short>& img, int left, int top, int right, int bottom);
void replicateMargins_16u(GIMG<unsigned short>& img, int left, int top, int right, int bottom);
void replicateMargins_8u(GIMG<unsigned char>& img, int left, int top, int right, int bottom);

void copyMargins_32f(const IMG<float, 1>& src, IMG<float, 1>& dst, int top, int bottom, int left, int right);
void copyMargins_16s(const GIMG<short>& src, GIMG<short>& dst, int mx, int my);
void copyMargins_16u(const GIMG<unsigned short>& src, GIMG<unsigned short>& dst, int mx, int my);
void copyMargins_8u(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst, int mx, int my);
void copyMarginsRaw_16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mx, int my);

void setMargins_8u(GIMG<unsigned char>& img, u8 value, int mx, int my);

int copyExtend_32f(const IMG<float, 1>& src, IMG<float, 1>& dst);
