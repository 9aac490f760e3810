// The host image: layout of its pixel types and the converters between host
// pixels and the engine's float work images (values 0..1).
#pragma once

#include "core/IMG.h"
#include "qxihushmark50.h"

u8* psPixelAddress(int type, u8* data, int rowBytes, int x, int y);
int psChannels(int type);
int psBytesPerChannel(int type);
int psBytesPerColourPixel(int type);
int psBytesPerPixel(int type); // 0 for an invalid type

// Forward converters: 1 when the type was handled, 0 otherwise.
int psRegionToC3_32f(int type, u8* data, int rowBytes, int x, int y, IMG3<float>& dst);
int psBlockToC3_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, IMG3<float>& dst);
int psBlockToP3_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, GIMG<float>* planes[3]);
int psBlockToP3Unbiased_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y,
                            GIMG<float>* planes[3]);
int psBlockToP1_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, GIMG<float>& dst);
int psDataToP1_32f(int type, u8* data, int rowBytes, GIMG<float>& dst);
int psDataToP3_32f(int type, u8* data, int rowBytes, GIMG<float>* planes[3]);
// Makes (or keeps) three owned w x h planes in the slots and fills them; the
// caller owns the planes afterwards. Returns 3.
int psRegionToP3_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, int w,
                     int h, GIMG<float>* planes[3]);

// Inverse converters: scale the source in place to host units, then write.
int psFromC3_32f(IMG3<float>& src, int type, u8* data, int rowBytes);
int psFromP3_32f(GIMG<float>* planes[3], int type, u8* data, int rowBytes);
int psFromP3Ptr_32f(float* planes[3], int steps[3], const PrimSize* size, int type, u8* data, int rowBytes);
int psFromP1_32f(GIMG<float>& src, int type, u8* data, int rowBytes);

int expandPlane_8u16u(const u8* src, int srcStep, int w, int h, u16* dst, int dstStep);
int reducePlane_16u8u(const u16* src, int srcStep, int w, int h, u8* dst, int dstStep);

int canAllocImages3_32f(int w, int h, int n);

// True when the record describes rows the engine may touch: data set, a
// positive size, a valid type, rows long enough for a pixel of its type (a
// host image comes from another process, so the exports check it before use).
bool psImageUsable(const QXPSImage* image);

// The packed RGB layouts (types 1 and 3) that the exports process; types 5
// and 6 also have three channels but in wider pixels.
inline bool psIsPackedRgb(int type) { return type == QX_PS_RGB8 || type == QX_PS_RGB16; }

// A usable record of packed RGB rows.
inline bool psPackedRgbUsable(const QXPSImage* image)
{
    return image && psIsPackedRgb(image->type) && psImageUsable(image);
}
