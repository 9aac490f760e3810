#include "jpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports a fatal error by calling error_exit, whose default ends the
// process; here it jumps back into the call that set the jump buffer. A longjmp
// skips destructors, so the functions that call setjmp hold plain C data only
// and allocate nothing that the jump would leak.

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are still counted in num_warnings by the default emit_message; the
// library should not print them on the host's stderr.
void silence(j_common_ptr) {}

void initErrors(ErrorManager* err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jumpOnError;
    err->pub.output_message = silence;
}

// A destination of fixed capacity. libjpeg asks for more room as soon as the
// last byte is filled, before it knows whether another byte follows, so the
// first request is answered with a small spill area of the manager's own; a
// stream that needs any of it has overflowed and fails. Nothing is written
// past the caller's capacity.
struct FixedDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    size_t capacity;
    bool spilled;
    JOCTET spill[16];
};

void destinationInit(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<FixedDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
    d->spilled = false;
}

boolean destinationFull(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<FixedDestination*>(cinfo->dest);
    if (d->spilled)
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    d->spilled = true;
    d->pub.next_output_byte = d->spill;
    d->pub.free_in_buffer = sizeof d->spill;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<FixedDestination*>(cinfo->dest);
    if (d->spilled && d->pub.free_in_buffer != sizeof d->spill)
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
}

} // namespace

struct JpegCodecState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created;
};

namespace {

// rowCallback is the callback that stands in for imageData in this direction.
bool imageFieldsValid(const JpegCodecProps* p, bool rowCallback)
{
    return (p->imageData || rowCallback) && p->imageWidth > 0 && p->imageHeight > 0 && p->imagePadBytes >= 0 &&
           p->imageChannels == 3 && p->imageColor == jpegColorRgb;
}

bool streamFieldsValid(const JpegCodecProps* p) { return !p->jpegFileName && p->jpegData && p->jpegDataSize > 0; }

size_t rowBytes(const JpegCodecProps* p)
{
    return static_cast<size_t>(p->imageWidth) * 3 + static_cast<size_t>(p->imagePadBytes);
}

int jpegColorCode(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_RGB:
        return jpegColorRgb;
    case JCS_YCbCr:
        return jpegColorYCbCr;
    default:
        return jpegColorOther;
    }
}

// Holds no C++ objects: see the note at the top.
int encode(JpegCodecProps* p)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    FixedDestination dest;
    std::memset(&cinfo, 0, sizeof cinfo);
    initErrors(&err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return jpegCodecFailed;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = destinationInit;
    dest.pub.empty_output_buffer = destinationFull;
    dest.pub.term_destination = destinationTerm;
    dest.buffer = p->jpegData;
    dest.capacity = p->jpegDataSize;
    cinfo.dest = &dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(p->imageWidth);
    cinfo.image_height = static_cast<JDIMENSION>(p->imageHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, p->jpegColor == jpegColorRgb ? JCS_RGB : JCS_YCbCr);
    const int luma = p->jpegSubsampling == jpegSampling1x1 ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = luma;
    cinfo.comp_info[0].v_samp_factor = p->jpegSubsampling == jpegSampling2x2 ? 2 : 1;
    for (int c = 1; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, p->quality, TRUE);

    jpeg_start_compress(&cinfo, TRUE);
    // The row of a callback comes from the library's own pool, which the
    // library frees whichever way the call ends.
    JSAMPROW own = p->readRow ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                           cinfo.image_width * 3, 1)[0]
                              : nullptr;
    const size_t stride = rowBytes(p);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = own;
        if (own)
            p->readRow(p->rowUser, static_cast<int>(cinfo.next_scanline), own);
        else
            row = p->imageData + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return jpegCodecOk;
}

// Holds no C++ objects: see the note at the top. The decoder object survives
// for the next read; a failed read only aborts it.
int decode(JpegCodecProps* p, int mode)
{
    JpegCodecState* s = p->state;
    jpeg_decompress_struct* cinfo = &s->cinfo;
    if (setjmp(s->err.jump)) {
        jpeg_abort_decompress(cinfo);
        return jpegCodecFailed;
    }
    cinfo->err->num_warnings = 0;
    jpeg_mem_src(cinfo, p->jpegData, static_cast<unsigned long>(p->jpegDataSize));
    jpeg_read_header(cinfo, TRUE);
    if (mode == jpegReadHeader) {
        p->jpegWidth = static_cast<int>(cinfo->image_width);
        p->jpegHeight = static_cast<int>(cinfo->image_height);
        p->jpegChannels = cinfo->num_components;
        p->jpegColor = jpegColorCode(cinfo->jpeg_color_space);
        jpeg_abort_decompress(cinfo);
        return jpegCodecOk;
    }
    if (cinfo->image_width != static_cast<JDIMENSION>(p->imageWidth) ||
        cinfo->image_height != static_cast<JDIMENSION>(p->imageHeight) || cinfo->num_components != 3 ||
        jpegColorCode(cinfo->jpeg_color_space) == jpegColorOther) {
        jpeg_abort_decompress(cinfo);
        return jpegCodecMismatch;
    }
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3 || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height) {
        jpeg_abort_decompress(cinfo);
        return jpegCodecMismatch;
    }
    JSAMPROW own = p->takeRow ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                            cinfo->output_width * 3, 1)[0]
                              : nullptr;
    const size_t stride = rowBytes(p);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = static_cast<int>(cinfo->output_scanline);
        JSAMPROW row = own ? own : p->imageData + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (own)
            p->takeRow(p->rowUser, y, own);
    }
    jpeg_finish_decompress(cinfo);
    return cinfo->err->num_warnings > 0 ? jpegCodecDamaged : jpegCodecOk;
}

// Holds no C++ objects: see the note at the top.
int createDecoder(JpegCodecState* s)
{
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    initErrors(&s->err);
    s->cinfo.err = &s->err.pub;
    if (setjmp(s->err.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        return jpegCodecFailed;
    }
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    return jpegCodecOk;
}

} // namespace

int jpegCodecInit(JpegCodecProps* props)
{
    if (!props)
        return jpegCodecBadArgument;
    *props = JpegCodecProps{};
    props->imageChannels = 3;
    props->imageColor = jpegColorRgb;
    props->jpegColor = jpegColorYCbCr;
    props->jpegSubsampling = jpegSampling2x2;
    props->quality = 75;
    return jpegCodecOk;
}

int jpegCodecWrite(JpegCodecProps* props, int mode)
{
    if (!props || mode != jpegWriteImage || !imageFieldsValid(props, props->readRow) || !streamFieldsValid(props))
        return jpegCodecBadArgument;
    if (props->jpegColor != jpegColorRgb && props->jpegColor != jpegColorYCbCr)
        return jpegCodecBadArgument;
    if (props->jpegSubsampling != jpegSampling1x1 && props->jpegSubsampling != jpegSampling2x1 &&
        props->jpegSubsampling != jpegSampling2x2)
        return jpegCodecBadArgument;
    return encode(props);
}

int jpegCodecRead(JpegCodecProps* props, int mode)
{
    if (!props || (mode != jpegReadHeader && mode != jpegReadImage) || !streamFieldsValid(props))
        return jpegCodecBadArgument;
    if (mode == jpegReadImage && !imageFieldsValid(props, props->takeRow))
        return jpegCodecBadArgument;
    if (!props->state) {
        auto* s = static_cast<JpegCodecState*>(std::calloc(1, sizeof(JpegCodecState)));
        if (!s)
            return jpegCodecFailed;
        if (createDecoder(s) != jpegCodecOk) {
            std::free(s);
            return jpegCodecFailed;
        }
        props->state = s;
    }
    return decode(props, mode);
}

int jpegCodecFree(JpegCodecProps* props)
{
    if (!props)
        return jpegCodecBadArgument;
    if (JpegCodecState* s = props->state) {
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        std::free(s);
        props->state = nullptr;
    }
    return jpegCodecOk;
}
