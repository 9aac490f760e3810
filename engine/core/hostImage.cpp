/*
 * Converts rectangles of host pixels, 8 or 16 bits a sample, to float images of roughly 0 to 1 and
 * writes such images back. The type number selects the sample width, the pixel size, the scale and
 * whether a leading sample is skipped. On the way in, block converters clip to the host image,
 * convert the part inside and fill the right and bottom surplus from the last pixels; biased forms
 * also add 0.49 of a host step. On the way out, samples are multiplied back to host units in the
 * caller's own floats, converted and, at 16 bits, clamped. Nothing is shared between calls.
 */
#include "core/hostImage.h"

#include "core/margins.h"
#include "core/owned.h"

namespace {

// Both scales are powers of two, so multiplying by one and later by its reciprocal adds no
// rounding error of its own. An 8-bit 255 becomes 255 / 256, about 0.996, not 1.
constexpr float kScale8 = 1.0f / 256.0f;
constexpr float kScale16 = 1.0f / 32768.0f;
// Largest 16-bit host value written. It maps to exactly 1.0 under kScale16.
constexpr u16 kTop16 = 32768;

// Types 1, 5 and 7 have 8-bit samples. An unknown type also counts as 8-bit here, so callers must
// reject it by other means.
bool is16(int type) { return type == 3 || type == 6 || type == 8; }
bool isColour(int type) { return type == 1 || type == 3 || type == 5 || type == 6; }
float scaleOf(int type) { return is16(type) ? kScale16 : kScale8; }

// Byte offset of colour sample c inside a host pixel.
int sampleOffset(int type, int c)
{
    // Types 5 and 6 carry one extra sample before the colours, so theirs start at byte 1 and byte
    // 2. The last colour of type 6 lies at 2 + 2 * 2 = 6.
    switch (type) {
    case 1: return c;
    case 3: return 2 * c;
    case 5: return 1 + c;
    case 6: return 2 + 2 * c;
    default: return 0;
    }
}

// Works on the whole region, surplus included, so margins filled beforehand are scaled along with
// the rest. The bias is already in scaled units and must be added after the multiplication: an
// 8-bit 100 becomes 100 / 256 + 0.49 / 256, about 0.3925.
void scaleAndBias(GIMG<float>& img, int type, bool bias)
{
    img.status = primMulConstInPlace32f(scaleOf(type), img.roi, img.step, img.roiSize());
    if (bias)
        img.status = primAddConstInPlace32f(psBlockBias(type), img.roi, img.step, img.roiSize());
}

void scaleAndBias(IMG3<float>& img, int type, bool bias)
{
    const float s = scaleOf(type);
    const float k[3] = {s, s, s};
    img.status = primMulConstInPlace32fC3(k, img.roi, img.step, img.roiSize());
    if (bias) {
        const float b = psBlockBias(type);
        const float bb[3] = {b, b, b};
        img.status = primAddConstInPlace32fC3(bb, img.roi, img.step, img.roiSize());
    }
}

// One colour sample of every pixel of a host rectangle into a float plane.
// tmp8/tmp16 are the caller's contiguous temporaries.
int extractToFloat(int type, const u8* p, int rowBytes, int c, PrimSize rect, GIMG<float>& dst,
                   GIMG<unsigned char>* tmp8, GIMG<unsigned short>* tmp16)
{
    // Moving the start pointer selects the channel: the extraction calls take no channel index and
    // step on by whole pixels from here.
    const u8* s = p + sampleOffset(type, c);
    if (!is16(type)) {
        const int pix = type == 5 ? 4 : 3;
        if (pix == 3)
            primExtractChannel8uC3(s, rowBytes, tmp8->roi, tmp8->step, rect);
        else
            primExtractChannel8uC4(s, rowBytes, tmp8->roi, tmp8->step, rect);
        return primConvert8u32f(tmp8->roi, tmp8->step, dst.roi, dst.step, rect);
    }
    // Only the pointer type changes for 16-bit samples; rowBytes remains a byte count.
    const u16* s16p = reinterpret_cast<const u16*>(s);
    if (type == 3)
        primExtractChannel16uC3(s16p, rowBytes, tmp16->roi, tmp16->step, rect);
    else
        primExtractChannel16uC4(s16p, rowBytes, tmp16->roi, tmp16->step, rect);
    return primConvert16u32f(tmp16->roi, tmp16->step, dst.roi, dst.step, rect);
}

// Fills three planes from a host rectangle, replicating the right and bottom
// surplus after each plane's conversion when asked.
void colourToPlanes(int type, const u8* p, int rowBytes, PrimSize rect, GIMG<float>* planes[3],
                    bool replicateEach, int overX, int overY)
{
    // Only the temporary that matches the sample width is built, and the three channels reuse it.
    // It has the full size of plane 0, so a clipped rectangle fits as well; the other two planes
    // must be no smaller than that rectangle.
    qx::Owned<GIMG<unsigned char>> t8;
    qx::Owned<GIMG<unsigned short>> t16;
    if (is16(type))
        t16.emplace(planes[0]->width, planes[0]->height);
    else
        t8.emplace(planes[0]->width, planes[0]->height);
    for (int c = 0; c < 3; ++c) {
        planes[c]->status = extractToFloat(type, p, rowBytes, c, rect, *planes[c], t8.get(), t16.get());
        if (replicateEach)
            replicateMargins_32f(*planes[c], 0, 0, overX, overY);
    }
}

// Interleaved 3-channel float image from a host rectangle of any colour type.
void colourToC3(int type, const u8* p, int rowBytes, PrimSize rect, IMG3<float>& dst)
{
    // Types 1 and 3 have no leading sample, so their pixels already have the layout of dst and
    // convert in one call. Types 5 and 6 are first repacked to three channels, one channel at a
    // time.
    if (type == 1) {
        dst.status = primConvert8u32fC3(p, rowBytes, dst.roi, dst.step, rect);
        return;
    }
    if (type == 3) {
        dst.status = primConvert16u32fC3(reinterpret_cast<const u16*>(p), rowBytes, dst.roi, dst.step, rect);
        return;
    }
    if (type == 5) {
        IMG3<unsigned char> tmp(dst.width, dst.height);
        GIMG<unsigned char> plane(dst.width, dst.height);
        for (int c = 0; c < 3; ++c) {
            primExtractChannel8uC4(p + 1 + c, rowBytes, plane.roi, plane.step, rect);
            primInsertChannel8uC3(plane.roi, plane.step, tmp.roi + c, tmp.step, rect);
        }
        dst.status = primConvert8u32fC3(tmp.roi, tmp.step, dst.roi, dst.step, rect);
        return;
    }
    // The signed images merely carry the 16 bits. A host 32768 is held as -32768 here and becomes
    // 32768 again when the final conversion reads the same bits as unsigned.
    IMG3<short> tmp(dst.width, dst.height);
    GIMG<short> plane(dst.width, dst.height);
    for (int c = 0; c < 3; ++c) {
        primExtractChannel16C4(reinterpret_cast<const s16*>(p + 2 + 2 * c), rowBytes, plane.roi,
                               plane.step, rect);
        primInsertChannel16C3(plane.roi, plane.step, tmp.roi + c, tmp.step, rect);
    }
    dst.status = primConvert16u32fC3(reinterpret_cast<const u16*>(tmp.roi), tmp.step, dst.roi,
                                     dst.step, rect);
}

// Clipped rectangle of a block at (x, y).
struct Clip {
    int overX, overY;
    PrimSize rect;
};
// Only the right and bottom sides are clipped, so x and y must not be negative and must lie inside
// the host image. With bw = 64, hostW = 500 and x = 480, overX is 480 + 64 - 500 = 44 and 20
// columns are converted. A block starting past the edge would give a width of zero or less.
Clip clipBlock(int bw, int bh, int hostW, int hostH, int x, int y)
{
    Clip c;
    c.overX = x + bw - hostW > 0 ? x + bw - hostW : 0;
    c.overY = y + bh - hostH > 0 ? y + bh - hostH : 0;
    c.rect = {bw - c.overX, bh - c.overY};
    return c;
}

// The own edge loop of the unbiased block converters: right band of every
// converted row, then whole rows below.
void repeatEdges(GIMG<float>& img, int bw, int bh, int overX, int overY)
{
    const int cw = bw - overX, chh = bh - overY;
    // With no converted pixel there is nothing to copy from, and cw - 1 or chh - 1 would index
    // before the region.
    if (cw <= 0 || chh <= 0)
        return;
    for (int y = 0; y < chh; ++y) {
        float* r = img.roiRow(y);
        for (int x = cw; x < bw; ++x)
            r[x] = r[cw - 1];
    }
    // Must follow the loop above: the source row then already has its right band, so the bottom
    // right corner receives the last converted pixel.
    for (int y = chh; y < bh; ++y) {
        float* r = img.roiRow(y);
        const float* s = img.roiRow(chh - 1);
        for (int x = 0; x < bw; ++x)
            r[x] = s[x];
    }
}

} // namespace

// Just under half a host step. A sample v read with the bias returns to host units as v + 0.49,
// whose nearest integer is still v, so an unprocessed pixel survives the round trip.
float psBlockBias(int type) { return 0.49f * scaleOf(type); }

// Counts the skipped leading sample of types 5 and 6. The 0 for an unknown type is relied on:
// psPixelAddress turns it into a null pointer and rowsUsable into a refusal.
int psBytesPerPixel(int type)
{
    switch (type) {
    case 1: return 3;
    case 3: return 6;
    case 5: return 4;
    case 6: return 8;
    case 7: return 1;
    case 8: return 2;
    default: return 0;
    }
}

u8* psPixelAddress(int type, u8* data, int rowBytes, int x, int y)
{
    const int bpp = psBytesPerPixel(type);
    if (!bpp)
        return nullptr;
    // The row offset is computed in 64 bits because it can exceed an int: 60000 bytes a row times
    // row 40000 is 2.4 billion.
    return data + static_cast<long long>(rowBytes) * static_cast<long long>(y) + bpp * x;
}

// Counts colour samples only, so types 5 and 6 give 3 although their pixels hold four samples. Do
// not derive the pixel size from it.
int psChannels(int type)
{
    if (isColour(type))
        return 3;
    return (type == 7 || type == 8) ? 1 : 0;
}

int psBytesPerChannel(int type) { return is16(type) ? 2 : 1; }

// Agrees with psBytesPerPixel for colour types, but gives 0 for the single-channel types 7 and 8.
int psBytesPerColourPixel(int type)
{
    switch (type) {
    case 1: return 3;
    case 3: return 6;
    case 5: return 4;
    case 6: return 8;
    default: return 0;
    }
}

bool rowsUsable(const void* p, int step, int w, int h, int bytesPerPixel)
{
    if (!p || w <= 0 || h <= 0 || bytesPerPixel <= 0)
        return false;
    // The product is taken in 64 bits so that a huge width cannot wrap and pass. A negative step
    // fails too, since the right side is positive. The buffer's real length is not known here and
    // remains the caller's responsibility.
    return static_cast<long long>(step) >= static_cast<long long>(w) * bytesPerPixel;
}

bool psImageUsable(const QXPSImage* image)
{
    return image && rowsUsable(image->data, image->rowBytes, image->width, image->height,
                               psBytesPerPixel(image->type));
}

// ---- forward ----------------------------------------------------------------

int psRegionToC3_32f(int type, u8* data, int rowBytes, int x, int y, IMG3<float>& dst)
{
    if (!isColour(type))
        return 0;
    // There is no host size to clip against, so the whole of dst must lie inside the image when
    // placed at (x, y).
    colourToC3(type, psPixelAddress(type, data, rowBytes, x, y), rowBytes, {dst.width, dst.height}, dst);
    scaleAndBias(dst, type, true);
    return 1;
}

int psBlockToC3_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, IMG3<float>& dst)
{
    // Narrower than isColour: the types with a leading sample, 5 and 6, are refused here and in
    // psBlockToP3_32f.
    if (type != 1 && type != 3)
        return 0;
    const Clip c = clipBlock(dst.width, dst.height, hostW, hostH, x, y);
    colourToC3(type, psPixelAddress(type, data, rowBytes, x, y), rowBytes, c.rect, dst);
    // The surplus is copied while still in host units. The scaling below covers the whole region,
    // so a margin pixel ends up equal to the edge pixel it came from.
    replicateMargins_32f_C3(dst, 0, 0, c.overX, c.overY);
    scaleAndBias(dst, type, true);
    return 1;
}

int psBlockToP3_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, GIMG<float>* planes[3])
{
    if (type != 1 && type != 3)
        return 0;
    const Clip c = clipBlock(planes[0]->width, planes[0]->height, hostW, hostH, x, y);
    colourToPlanes(type, psPixelAddress(type, data, rowBytes, x, y), rowBytes, c.rect, planes, true,
                   c.overX, c.overY);
    for (int k = 0; k < 3; ++k)
        scaleAndBias(*planes[k], type, true);
    return 1;
}

// Takes all four colour types and adds no bias, so a host 0 stays exactly 0 and a 16-bit 32768
// becomes exactly 1.
int psBlockToP3Unbiased_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y,
                            GIMG<float>* planes[3])
{
    if (!isColour(type))
        return 0;
    const int bw = planes[0]->width, bh = planes[0]->height;
    const Clip c = clipBlock(bw, bh, hostW, hostH, x, y);
    colourToPlanes(type, psPixelAddress(type, data, rowBytes, x, y), rowBytes, c.rect, planes, false, 0, 0);
    for (int k = 0; k < 3; ++k) {
        scaleAndBias(*planes[k], type, false);
        // Here the edges follow the scaling, which has also run over the still unfilled surplus;
        // this step overwrites those samples with finished ones.
        repeatEdges(*planes[k], bw, bh, c.overX, c.overY);
    }
    return 1;
}

// The block form for single-channel types is unbiased, whereas psDataToP1_32f adds the bias. The
// two give slightly different floats for the same pixel.
int psBlockToP1_32f(int type, u8* data, int rowBytes, int hostW, int hostH, int x, int y, GIMG<float>& dst)
{
    if (type != 7 && type != 8)
        return 0;
    const Clip c = clipBlock(dst.width, dst.height, hostW, hostH, x, y);
    const u8* p = psPixelAddress(type, data, rowBytes, x, y);
    if (type == 7)
        dst.status = primConvert8u32f(p, rowBytes, dst.roi, dst.step, c.rect);
    else
        dst.status = primConvert16u32f(reinterpret_cast<const u16*>(p), rowBytes, dst.roi, dst.step, c.rect);
    scaleAndBias(dst, type, false);
    repeatEdges(dst, dst.width, dst.height, c.overX, c.overY);
    return 1;
}

int psDataToP1_32f(int type, u8* data, int rowBytes, GIMG<float>& dst)
{
    if (type != 7 && type != 8)
        return 0;
    const PrimSize rect = {dst.width, dst.height};
    if (type == 7)
        dst.status = primConvert8u32f(data, rowBytes, dst.roi, dst.step, rect);
    else
        dst.status = primConvert16u32f(reinterpret_cast<const u16*>(data), rowBytes, dst.roi, dst.step, rect);
    scaleAndBias(dst, type, true);
    return 1;
}

// Data points at the first pixel to read, and plane 0 sets the size of the rectangle. Nothing is
// clipped.
int psDataToP3_32f(int type, u8* data, int rowBytes, GIMG<float>* planes[3])
{
    if (!isColour(type))
        return 0;
    colourToPlanes(type, data, rowBytes, {planes[0]->width, planes[0]->height}, planes, false, 0, 0);
    for (int k = 0; k < 3; ++k)
        scaleAndBias(*planes[k], type, true);
    return 1;
}

// Reuses planes that already have the wanted size and replaces the others, so each entry must be
// null or an object allocated with new that the array owns. The host size parameters are unused:
// the region must lie inside the image.
int psRegionToP3_32f(int type, u8* data, int rowBytes, int, int, int x, int y, int w, int h,
                     GIMG<float>* planes[3])
{
    for (int k = 0; k < 3; ++k) {
        if (planes[k] && planes[k]->width == w && planes[k]->height == h)
            continue;
        GIMG<float>* old = planes[k];
        // The entry is emptied before the delete and the new allocation, so if either raises an
        // error the caller's array holds no dangling pointer.
        planes[k] = nullptr;
        delete old;
        planes[k] = new GIMG<float>(w, h);
    }
    u8* p = psPixelAddress(type, data, rowBytes, x, y);
    if (p)
        psDataToP3_32f(type, p, rowBytes, planes);
    return 3;
}

// ---- inverse ----------------------------------------------------------------

namespace {

// Floats above 1.0 land above the host's top value: 1.2 becomes about 39322 and is cut to 32768.
// The 8-bit types match neither branch and pass unchanged.
void clampColour16(int type, u8* data, int rowBytes, PrimSize rect)
{
    const u16 lim[3] = {kTop16, kTop16, kTop16};
    if (type == 3)
        primClampHighInPlace16uC3(lim, reinterpret_cast<u16*>(data), rowBytes, rect);
    else if (type == 6)
        primClampHighInPlace16uAC4(lim, reinterpret_cast<u16*>(data + 2), rowBytes, rect);
}

// Writes three bare float planes (already in host units) into host pixels.
void planesToHost(float* const planes[3], const int steps[3], PrimSize rect, int type, u8* data, int rowBytes)
{
    // One plane-sized temporary serves all three channels in turn. Only the colour offsets are
    // targeted, so the leading sample of types 5 and 6 is not given a value here.
    if (!is16(type)) {
        GIMG<unsigned char> tmp(rect.width, rect.height);
        for (int c = 0; c < 3; ++c) {
            primConvert32f8u(planes[c], steps[c], tmp.roi, tmp.step, rect);
            u8* d = data + sampleOffset(type, c);
            if (type == 1)
                primInsertChannel8uC3(tmp.roi, tmp.step, d, rowBytes, rect);
            else
                primInsertChannel8uC4(tmp.roi, tmp.step, d, rowBytes, rect);
        }
        return;
    }
    GIMG<unsigned short> tmp(rect.width, rect.height);
    for (int c = 0; c < 3; ++c) {
        primConvert32f16u(planes[c], steps[c], tmp.roi, tmp.step, rect);
        u16* d = reinterpret_cast<u16*>(data + sampleOffset(type, c));
        if (type == 3)
            primInsertChannel16uC3(tmp.roi, tmp.step, d, rowBytes, rect);
        else
            primInsertChannel16uC4(tmp.roi, tmp.step, d, rowBytes, rect);
    }
    clampColour16(type, data, rowBytes, rect);
}

} // namespace

// Scales src in place, so afterwards it holds host units and must not be written or processed
// again as a 0 to 1 image. The bias is not subtracted: a pixel read as 100.49 / 256 comes back as
// 100.49.
int psFromC3_32f(IMG3<float>& src, int type, u8* data, int rowBytes)
{
    if (!isColour(type))
        return 0;
    const float k = 1.0f / scaleOf(type);
    const float kk[3] = {k, k, k};
    src.status = primMulConstInPlace32fC3(kk, src.roi, src.step, src.roiSize());
    const PrimSize rect = {src.width, src.height};
    switch (type) {
    case 1:
        primConvert32f8uC3(src.roi, src.step, data, rowBytes, rect);
        break;
    case 3:
        primConvert32f16uC3(src.roi, src.step, reinterpret_cast<u16*>(data), rowBytes, rect);
        clampColour16(3, data, rowBytes, rect);
        break;
    case 5: {
        IMG3<unsigned char> tmp(rect.width, rect.height);
        GIMG<unsigned char> plane(rect.width, rect.height);
        primConvert32f8uC3(src.roi, src.step, tmp.roi, tmp.step, rect);
        for (int c = 0; c < 3; ++c) {
            primExtractChannel8uC3(tmp.roi + c, tmp.step, plane.roi, plane.step, rect);
            primInsertChannel8uC4(plane.roi, plane.step, data + 1 + c, rowBytes, rect);
        }
        break;
    }
    case 6: {
        IMG3<short> tmp(rect.width, rect.height);
        GIMG<short> plane(rect.width, rect.height);
        // The unsigned result is stored in signed images purely as bits, and the clamp waits until
        // the host pixels can be viewed as unsigned again. Clamping tmp as signed would misread
        // 32768 and above as negative.
        primConvert32f16uC3(src.roi, src.step, reinterpret_cast<u16*>(tmp.roi), tmp.step, rect);
        for (int c = 0; c < 3; ++c) {
            primExtractChannel16C3(tmp.roi + c, tmp.step, plane.roi, plane.step, rect);
            primInsertChannel16C4(plane.roi, plane.step, reinterpret_cast<s16*>(data + 2 + 2 * c),
                                  rowBytes, rect);
        }
        clampColour16(6, data, rowBytes, rect);
        break;
    }
    }
    return 1;
}

// All three planes are scaled in place, each over its own region, but plane 0 alone sets the
// rectangle written. The planes must therefore share one size.
int psFromP3_32f(GIMG<float>* planes[3], int type, u8* data, int rowBytes)
{
    if (!isColour(type))
        return 0;
    const float k = 1.0f / scaleOf(type);
    for (int c = 0; c < 3; ++c)
        planes[c]->status = primMulConstInPlace32f(k, planes[c]->roi, planes[c]->step, planes[c]->roiSize());
    float* const ptrs[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    const int steps[3] = {planes[0]->step, planes[1]->step, planes[2]->step};
    planesToHost(ptrs, steps, {planes[0]->width, planes[0]->height}, type, data, rowBytes);
    return 1;
}

// The form for bare pointers: size must not be null, and the caller's floats are left in host
// units just as with the image forms.
int psFromP3Ptr_32f(float* planes[3], int steps[3], const PrimSize* size, int type, u8* data, int rowBytes)
{
    if (!isColour(type))
        return 0;
    const float k = 1.0f / scaleOf(type);
    for (int c = 0; c < 3; ++c)
        primMulConstInPlace32f(k, planes[c], steps[c], *size);
    planesToHost(planes, steps, *size, type, data, rowBytes);
    return 1;
}

int psFromP1_32f(GIMG<float>& src, int type, u8* data, int rowBytes)
{
    if (type != 7 && type != 8)
        return 0;
    src.status = primMulConstInPlace32f(1.0f / scaleOf(type), src.roi, src.step, src.roiSize());
    const PrimSize rect = {src.width, src.height};
    if (type == 7) {
        primConvert32f8u(src.roi, src.step, data, rowBytes, rect);
    } else {
        primConvert32f16u(src.roi, src.step, reinterpret_cast<u16*>(data), rowBytes, rect);
        // The clamp works directly on the host rows, after the conversion has written them.
        primClampHighInPlace16u(kTop16, reinterpret_cast<u16*>(data), rowBytes, rect);
    }
    return 1;
}

// ---- 8-bit <-> host 16-bit plane pair -----------------------------------------

int expandPlane_8u16u(const u8* src, int srcStep, int w, int h, u16* dst, int dstStep)
{
    primConvert8u16u(src, srcStep, dst, dstStep, {w, h});
    primAddConstInPlace16u(1, dst, dstStep, {w, h}, -7);
    return 1;
}

int reducePlane_16u8u(const u16* src, int srcStep, int w, int h, u8* dst, int dstStep)
{
    GIMG<unsigned short> tmp(w, h);
    // Mirrors expandPlane_8u16u: 128 is that routine's constant 1 times 2 to the power 7, and the
    // last argument has the opposite sign. The temporary leaves the source plane unmodified.
    primSubConst16u(src, srcStep, 128, tmp.roi, tmp.step, {w, h}, 7);
    primConvert16u8u(tmp.roi, tmp.step, dst, dstStep, {w, h});
    return 1;
}

// Tests by really allocating: the images are all held at once until the return, so the memory must
// suffice for them together. At most 8 are tried, so n = 20 is judged by 8 images, and n of 0 or
// less succeeds at once. The function itself only returns 1; a failed allocation leaves it as a
// raised error.
int canAllocImages3_32f(int w, int h, int n)
{
    if (n <= 0)
        return 1;
    const int count = n < 8 ? n : 8;
    qx::OwnedArray<IMG3<float>, 8> images;
    for (int i = 0; i < count; ++i)
        images.emplace(i, w, h);
    return 1;
}
