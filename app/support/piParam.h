// The filter parameter record: thirteen 8-byte slots, 104 bytes, the layout
// the host exchanges through the parameter segment. Copied by value
// everywhere; the padding after the two integer slots travels along unread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct piParam {
    int32_t RMD;      // 0 absolute values, 1 noise slots relative to the noise estimate
    int32_t RMD_pad;
    double MST;       // overall strength
    double NRB;       // red colour adjustment
    double NGD;       // blue colour adjustment
    double ASN;       // shadow adjustment
    double AHN;       // highlight adjustment
    double ACC;       // clean colour
    double NCB;       // black-level correction
    double MAG;       // detail recovery
    double MDB;       // blur reduction
    double AAG;       // added grain
    int32_t DMD;      // debanding bits: 1 rows, 2 columns
    int32_t DMD_pad;
    double DSS;       // banding width in pixels, used truncated
};

static_assert(sizeof(piParam) == 104, "piParam is part of the host's shared-memory format");
static_assert(offsetof(piParam, MST) == 8 && offsetof(piParam, DMD) == 88 && offsetof(piParam, DSS) == 96);

namespace qxparam {

inline constexpr int kSlots = 13;

// The slot codes in slot order.
const QStringList& codes();

// Slot index of a code, or -1.
int slotOf(const QString& code);

// The five slots that a relative record holds as ratios to the image's noise
// estimate: MST, NRB, NGD, ASN and AHN.
bool isNoiseSlot(const QString& code);

// Everything 0 except NCB 1.0 and DSS 20.0: what the dialog starts with
// without host parameters.
piParam defaults();

// Value of a slot as a double (the integer slots converted).
double value(const piParam& p, int slot);
double value(const piParam& p, const QString& code);

// Stores a value; the integer slots take it truncated toward zero. Returns
// false for an unknown slot or code.
bool setValue(piParam& p, int slot, double v);
bool setValue(piParam& p, const QString& code, double v);

// The banding width as the engine uses it.
inline int bandingWidth(const piParam& p) { return int(p.DSS); }

} // namespace qxparam
