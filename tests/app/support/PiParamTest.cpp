/*
 * Pins down the memory layout of piParam and the access to it by three-letter code. Values are
 * written through the code and then looked for in the raw bytes, so a moved or resized field fails
 * here. The other tests cover defaults, the rounding of integer slots and the padding.
 */
#include "support/piParam.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PiParam, CodesMapToTheirSlotsInOrder)
{
    const QStringList expected = {"RMD", "MST", "NRB", "NGD", "ASN", "AHN", "ACC",
                                  "NCB", "MAG", "MDB", "AAG", "DMD", "DSS"};
    EXPECT_EQ(qxparam::codes(), expected);
    piParam p;
    std::memset(&p, 0, sizeof p);
    // Each slot written by code lands at its byte offset and nowhere else.
    const size_t offsets[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96};
    for (int s = 0; s < qxparam::kSlots; ++s) {
        piParam q;
        std::memset(&q, 0, sizeof q);
        ASSERT_TRUE(qxparam::setValue(q, expected[s], 3.0));
        const auto* bytes = reinterpret_cast<const unsigned char*>(&q);
        for (size_t b = 0; b < sizeof q; ++b) {
            // Slots 0 and 11, RMD and DMD, are 4-byte integers; the rest take 8 bytes. Bytes 4 to
            // 7 and 92 to 95 are therefore padding and must stay zero.
            const bool inSlot = b >= offsets[s] && b < offsets[s] + (s == 0 || s == 11 ? 4 : 8);
            if (!inSlot) {
                EXPECT_EQ(bytes[b], 0) << "slot " << s << " byte " << b;
            }
        }
        EXPECT_EQ(qxparam::value(q, expected[s]), 3.0);
    }
    EXPECT_FALSE(qxparam::setValue(p, "XYZ", 1.0));
    EXPECT_EQ(qxparam::slotOf("XYZ"), -1);
}

TEST(PiParam, DefaultsAreZeroButBlackLevelAndBandingWidth)
{
    const piParam d = qxparam::defaults();
    for (int s = 0; s < qxparam::kSlots; ++s) {
        // Slot 7 is NCB and slot 12 is DSS in the order of codes().
        const double want = s == 7 ? 1.0 : s == 12 ? 20.0 : 0.0;
        EXPECT_EQ(qxparam::value(d, s), want) << qxparam::codes()[s].toStdString();
    }
    EXPECT_EQ(d.RMD_pad, 0);
    EXPECT_EQ(d.DMD_pad, 0);
}

TEST(PiParam, IntegerSlotsTruncateAndBandingWidthIsTruncated)
{
    piParam p = qxparam::defaults();
    qxparam::setValue(p, "DMD", 2.9);
    // Truncation goes towards zero: -0.7 gives 0, where rounding down would give -1.
    qxparam::setValue(p, "RMD", -0.7);
    EXPECT_EQ(p.DMD, 2);
    EXPECT_EQ(p.RMD, 0);
    // DSS itself keeps the fraction; it is cut only when bandingWidth() reads it.
    p.DSS = 20.9;
    EXPECT_EQ(qxparam::bandingWidth(p), 20);
    qxparam::setValue(p, "DMD", 1e12); // no overflow into the padding
    EXPECT_EQ(p.DMD_pad, 0);
}

TEST(PiParam, PlainCopyKeepsThePaddingBytes)
{
    piParam p = qxparam::defaults();
    p.RMD_pad = 0x5A5A5A5A;
    p.DMD_pad = -7;
    piParam q = p;
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}
