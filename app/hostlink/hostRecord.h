// Checks of what the host wrote before the program relies on it, and the
// write-back of a failure.
#pragma once

#include "hostlink/IPCParams.h"

#include <QString>

#include <cstdint>
#include <optional>

struct HostRecordProblem {
    int code;          // the error shown to the user
    QString title;
    QString detail;
    QString errorText; // written back for the host
};

// The host values must describe an image that lies inside the pixel segment
// and a profile inside the profile segment. Nothing when they do.
std::optional<HostRecordProblem> checkHostRecord(const IPCParams& record, uint64_t pixelBytes, uint64_t iccBytes);

// The engine's pixel type code for the host's image type: 1 (8 bits) or 3 (16 bits).
inline int pixelTypeCode(int imageType) { return imageType == 2 ? 3 : 1; }

// Status 2 with the text, cut to fit and always terminated.
void setHostFailure(IPCParams* record, const QString& text);
