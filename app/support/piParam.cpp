/*
 * Reads and writes the fields of a piParam record by slot number or by three-letter code. codes()
 * and kOffsets list the same fields in the same order, so a code's index in one is its slot in the
 * other, and a change to one needs the same change in the other. Slots 0 and 11 are stored as
 * int32_t, the rest as double.
 */
#include "support/piParam.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qxparam {

namespace {

constexpr size_t kOffsets[kSlots] = {
    offsetof(piParam, RMD), offsetof(piParam, MST), offsetof(piParam, NRB), offsetof(piParam, NGD),
    offsetof(piParam, ASN), offsetof(piParam, AHN), offsetof(piParam, ACC), offsetof(piParam, NCB),
    offsetof(piParam, MAG), offsetof(piParam, MDB), offsetof(piParam, AAG), offsetof(piParam, DMD),
    offsetof(piParam, DSS)};

bool isIntSlot(int slot) { return slot == 0 || slot == 11; }

// Converting an out-of-range double to an integer is undefined, so those cases are caught first:
// 1e12 gives 2147483647, NaN or infinity gives 0. Others lose their fraction, -2.9 becoming -2.
int32_t truncToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

} // namespace

const QStringList& codes()
{
    static const QStringList list = {"RMD", "MST", "NRB", "NGD", "ASN", "AHN", "ACC",
                                     "NCB", "MAG", "MDB", "AAG", "DMD", "DSS"};
    return list;
}

// An unknown code gives -1, which value() answers with 0.0 and setValue() with false.
int slotOf(const QString& code) { return int(codes().indexOf(code)); }

bool isNoiseSlot(const QString& code)
{
    const int slot = slotOf(code);
    return slot >= 1 && slot <= 5;
}

piParam defaults()
{
    piParam p;
    // Zeroes the whole record, padding included; only NCB and DSS then get another starting value.
    std::memset(&p, 0, sizeof p);
    p.NCB = 1.0;
    p.DSS = 20.0;
    return p;
}

double value(const piParam& p, int slot)
{
    if (slot < 0 || slot >= kSlots)
        return 0.0;
    const auto* base = reinterpret_cast<const unsigned char*>(&p) + kOffsets[slot];
    if (isIntSlot(slot)) {
        int32_t v;
        std::memcpy(&v, base, sizeof v);
        return double(v);
    }
    double v;
    std::memcpy(&v, base, sizeof v);
    return v;
}

double value(const piParam& p, const QString& code) { return value(p, slotOf(code)); }

bool setValue(piParam& p, int slot, double v)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    auto* base = reinterpret_cast<unsigned char*>(&p) + kOffsets[slot];
    if (isIntSlot(slot)) {
        const int32_t i = truncToInt(v);
        std::memcpy(base, &i, sizeof i);
    } else {
        std::memcpy(base, &v, sizeof v);
    }
    return true;
}

bool setValue(piParam& p, const QString& code, double v) { return setValue(p, slotOf(code), v); }

} // namespace qxparam
