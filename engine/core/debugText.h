// Developer routines that write planes to plain-text files and read them back,
// and a debug log. Nothing in the processing paths calls them.
//
// File format: a header "width height channels", then the samples row by row,
// the channels of a pixel side by side, each followed by a blank, floats as
// "%e" and integers as "%d", every row ended by a newline. Readers take
// whitespace-separated tokens and ignore the lines. Sizes are those of the
// region of interest. Every routine returns 1 on success, 0 on failure.
#pragma once

#include "core/IMG.h"

int saveTxt32f(const char* path, GIMG<float>& img);
int saveTxt16s(const char* path, GIMG<short>& img);
int saveTxt8u(const char* path, GIMG<unsigned char>& img);
// Channel values clamped to [-1000, 1000].
int saveTxt32fC3(const char* path, IMG3<float>& img);
int saveTxt8uC3(const char* path, IMG3<unsigned char>& img);
int saveTxtBuf32f(const char* path, const float* data, int step, int w, int h);
int saveTxtBuf16s(const char* path, const short* data, int step, int w, int h);
// Per pixel the n planes' samples at that position, clamped to [-1000, 1000].
int saveTxtPlanes32f(const char* path, GIMG<float>** planes, int n);

// Readers whose header must give the image's size and the channel count.
int loadTxt16s(const char* path, GIMG<short>& img); // saturated to 16 bits
int loadTxt8u(const char* path, GIMG<unsigned char>& img); // the low 8 bits kept
int loadTxt32fC3(const char* path, IMG3<float>& img);
int loadTxt8uC3(const char* path, IMG3<unsigned char>& img);
// Channel `channel` (1-based) of a file of at least that many channels; the
// 16-bit form clamps to [-1, 1] and scales by 32767, truncating.
int loadTxtChannel32f(const char* path, GIMG<float>& img, int channel);
int loadTxtChannel16s(const char* path, GIMG<short>& img, int channel);
// Any size: the region is cleared, then the part of the file that overlaps it
// is read into its top-left corner.
int loadTxtClipped32f(const char* path, GIMG<float>& img);

// Appends the text and a newline to "dbg.log" in the temporary directory. The
// log is never opened through a symbolic link.
int appendDebugLog(const char* text);
// Where appendDebugLog writes.
const char* debugLogPath();
