// The records the host and the program share: the parameter and status
// record of the parameter segment, and the companion record (element count
// and recursive mutex) of every segment.
#pragma once

#include "support/piParam.h"

#include <cstddef>
#include <cstdint>

struct IPCParams {
    uint8_t runMode;      // host: 1 show the dialog, else apply the parameters at once
    uint8_t status;       // program: 0 done, 1 cancelled, 2 failed (errorText says why)
    char errorText[258];  // program: zero-terminated, written with status 2
    int32_t width;        // host
    int32_t height;
    int32_t rowBytes;     // bytes from one pixel row to the next
    int32_t imageType;    // 1 RGB 8 bits per channel, 2 RGB 16 bits per channel
    int32_t pad0;
    piParam params;       // host: starting parameters; program: final ones after status 0
    int32_t iccSize;      // bytes of profile in the profile segment; 0 or less: none
    int32_t pad1;
};

static_assert(sizeof(IPCParams) == 392, "IPCParams is the host's shared-memory format");
static_assert(offsetof(IPCParams, width) == 260 && offsetof(IPCParams, params) == 280 &&
              offsetof(IPCParams, iccSize) == 384);

// The companion object: the element count, then the interprocess recursive
// mutex (lock word changed only by compare-and-swap, recursion count, holder
// process and thread).
struct shmInfoStruct {
    uint64_t count;
    uint32_t lockWord;
    uint32_t recursion;
    int32_t holderPid;
    uint32_t pad;
    uint64_t holderThread;
};

static_assert(sizeof(shmInfoStruct) == 32 && offsetof(shmInfoStruct, lockWord) == 8 &&
              offsetof(shmInfoStruct, holderPid) == 16 && offsetof(shmInfoStruct, holderThread) == 24);

// The three segments (note the doubled letter in the profile segment's name).
inline constexpr const char* kParamSegment = "__quillexHushmark_param";
inline constexpr const char* kRgbSegment = "__quillexHushmark_rgb";
inline constexpr const char* kIccSegment = "__quillexHushmarrk_srcIcc";

// Guard bytes after a segment's elements.
inline constexpr int kGuardBytes = 16;
inline constexpr unsigned char kGuardValue = 8;
