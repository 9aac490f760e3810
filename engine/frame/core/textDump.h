// Plain-text dump and load of planes, a debugging aid. A file is a header
// line "width height" and then one text row per image row, each value
// followed by one blank and each row by a line feed: floats as "%e", bytes as
// "%d". Messages go to standard output.
//
// Readers return 1 when the file was read whole; 0, with the plane unchanged,
// when it cannot be opened or its header is not two non-negative sizes the
// file could hold; 0 when the body ends early or holds something that is not
// a number, the elements from there on set to 0. A header of another size
// than the plane's is a warning: the plane is emptied and given the file's
// size (MemoryException when that fails, the plane left empty).
//
// Writers return 1 when the file was written, 0 when it could not be opened
// or written.
#pragma once

#include "frameBuffers.h"

#include <cstdint>

namespace qxframe {

// Tags the overloads for packed three-channel 8-bit planes (three values a
// pixel, in channel order).
struct PackedC3 {};
inline constexpr PackedC3 packedC3{};

int readTxt_32f(const char* path, PlaneBuffer<float>& plane);
int readTxt_8u(const char* path, PlaneBuffer<u8>& plane);
int readTxt_8u(const char* path, PlaneBuffer<u8>& plane, PackedC3);

int writeTxt_32f(const char* path, const PlaneBuffer<float>& plane);
// Two values an element, real part first; the width counts elements.
int writeTxt_32f(const char* path, const PlaneBuffer<Complex32f>& plane);
int writeTxt_8u(const char* path, const PlaneBuffer<u8>& plane);
// No header: count values on one line, then a line feed.
int writeTxt_8u(const char* path, const u8* data, int64_t count);
int writeTxt_8u(const char* path, const PlaneBuffer<u8>& plane, PackedC3);

} // namespace qxframe
