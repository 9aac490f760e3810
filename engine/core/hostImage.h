// The host image: layout of its pixel types and the converters between host
// pixels and the engine's float work images (values 0..1).
#pragma once

#include "core/IMG.h"
#include "qxihushmark50.h"

#include <cstring>

u8* psPixelAddress(int type, u8* data, int rowBytes, int x, int y);
int psChannels(int type);
int psBytesPerChannel(int type);
int psBytesPerColourPixel(int type);
int psBytesPerPixel(int type); // 0 for an invalid type

// What the biased forward converters add to every sample after scaling it
// to 0..1: 0.49 of one level of the type. Taking it off again on the way
// back keeps a processed sample from rounding up half a level on average.
float psBlockBias(int type);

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

// True when p can hold h rows of w pixels of bytesPerPixel bytes, step bytes
// apart: p set, a positive size, rows at least as long as their pixels (so
// never a negative step). The exports check every buffer a caller hands them
// with it before any work.
bool rowsUsable(const void* p, int step, int w, int h, int bytesPerPixel);

// True when the record describes rows the engine may touch: rowsUsable for
// the pixels of a valid type (a host image comes from another process, so the
// exports check it before use).
bool psImageUsable(const QXPSImage* image);

// The packed RGB layouts (types 1 and 3) that the exports process; types 5
// and 6 also have three channels but in wider pixels.
inline bool psIsPackedRgb(int type) { return type == QX_PS_RGB8 || type == QX_PS_RGB16; }

// A 16-bit sample where the host put it. Rows from another process may start
// at any byte, so a sample is read and written through its two bytes (still
// one plain load or store on the target), never through an aligned u16.
struct HostU16 {
    unsigned char bytes[2];

    operator u16() const
    {
        u16 v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    HostU16& operator=(u16 v)
    {
        std::memcpy(bytes, &v, sizeof v);
        return *this;
    }
};
static_assert(sizeof(HostU16) == 2 && alignof(HostU16) == 1, "a host sample is two bytes at any address");

// Row y of host data as 16-bit samples.
inline HostU16* hostRow16(u8* data, int rowBytes, int y)
{
    return reinterpret_cast<HostU16*>(primRow(data, rowBytes, y));
}
inline const HostU16* hostRow16(const u8* data, int rowBytes, int y)
{
    return reinterpret_cast<const HostU16*>(primRow(data, rowBytes, y));
}

// A usable record of packed RGB rows.
inline bool psPackedRgbUsable(const QXPSImage* image)
{
    return image && psIsPackedRgb(image->type) && psImageUsable(image);
}
