/*
 * Compares the host's image type, geometry and profile size with the real segment sizes and
 * returns the first mismatch found, and stores a failure with its text in the shared record.
 */
#include "hostlink/hostRecord.h"

#include <algorithm>
#include <cstring>

std::optional<HostRecordProblem> checkHostRecord(const IPCParams& record, uint64_t pixelBytes, uint64_t iccBytes)
{
    if (record.imageType != 1 && record.imageType != 2)
        return HostRecordProblem{2006, QStringLiteral("Unsupported image type"), QString::number(record.imageType),
                                 QStringLiteral("Unsupported image type")};
    // Three channels of one or two bytes each. The sizes below are multiplied in 64 bits because
    // 32 could overflow: 40000 pixels at 6 bytes over 20000 rows come to 4.8 billion bytes.
    const int64_t bytesPerPixel = record.imageType == 1 ? 3 : 6;
    // The signs are tested first, since a negative rowBytes or height cast to unsigned would
    // become a huge number.
    const bool geometryOk = record.width > 0 && record.height > 0 && record.rowBytes > 0 &&
                            int64_t(record.rowBytes) >= int64_t(record.width) * bytesPerPixel &&
                            uint64_t(record.rowBytes) * uint64_t(record.height) <= pixelBytes;
    if (!geometryOk)
        return HostRecordProblem{2005, QStringLiteral("IPC Memory Verify Failed"),
                                 QStringLiteral("width %1, height %2, row bytes %3 do not fit %4 bytes of pixels")
                                     .arg(record.width)
                                     .arg(record.height)
                                     .arg(record.rowBytes)
                                     .arg(pixelBytes),
                                 QStringLiteral("Invalid image size from host")};
    // Zero or a negative size means no profile and passes; the cast to unsigned is reached only
    // for positive sizes.
    if (record.iccSize > 0 && uint64_t(record.iccSize) > iccBytes)
        return HostRecordProblem{2005, QStringLiteral("IPC Memory Verify Failed"),
                                 QStringLiteral("profile of %1 bytes in a segment of %2 bytes")
                                     .arg(record.iccSize)
                                     .arg(iccBytes),
                                 QStringLiteral("Invalid color profile size from host")};
    return std::nullopt;
}

void setHostFailure(IPCParams* record, const QString& text)
{
    record->status = 2;
    const QByteArray bytes = text.toUtf8();
    // One byte stays reserved for the terminator, so at most 257 bytes are copied. The limit
    // counts UTF-8 bytes, not characters.
    const size_t n = std::min<size_t>(size_t(bytes.size()), sizeof record->errorText - 1);
    std::memcpy(record->errorText, bytes.constData(), n);
    record->errorText[n] = '\0';
}
