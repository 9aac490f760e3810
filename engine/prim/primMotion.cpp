/*
 * Sums absolute differences between a 16 x 16 block and a reference block at a whole or half-pixel
 * position. primSAD16x16_8u checks the pointers, then picks by mode the lambda that makes one
 * reference sample from two neighbouring rows. sadRows calls it for each sample and adds up the
 * differences row by row.
 */
#include "primMotion.h"

#include <cstdlib>

namespace {
// The interpolated reference sample stays in a local row, so that the
// absolute-difference loop runs over 16 contiguous bytes and vectorises.
template <class Interp>
int sadRows(const u8* cur, int curStep, const u8* ref, int refStep, Interp interp)
{
    int total = 0;
    for (int j = 0; j < 16; ++j) {
        const u8* c = primRow(cur, curStep, j);
        const u8* r0 = primRow(ref, refStep, j);
        // Formed in every mode, but only the lambdas of modes 4 and 12 read through it, so modes 0
        // and 8 stay within 16 rows.
        const u8* r1 = primRow(ref, refStep, j + 1);
        u8 row[16];
        for (int i = 0; i < 16; ++i)
            row[i] = interp(r0, r1, i);
        int sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += std::abs(int(c[i]) - int(row[i]));
        total += sum;
    }
    return total;
}
} // namespace

int primSAD16x16_8u(const u8* cur, int curStep, const u8* ref, int refStep, int* sad, int mode)
{
    if (!cur || !ref || !sad)
        return primStsNullPtrErr;
    switch (mode) {
    case 0:
        *sad = sadRows(cur, curStep, ref, refStep, [](const u8* a, const u8*, int i) { return a[i]; });
        return primStsNoErr;
    case 4:
        *sad = sadRows(cur, curStep, ref, refStep,
                       [](const u8* a, const u8* b, int i) { return u8((a[i] + b[i] + 1) >> 1); });
        return primStsNoErr;
    case 8:
        *sad = sadRows(cur, curStep, ref, refStep,
                       [](const u8* a, const u8*, int i) { return u8((a[i] + a[i + 1] + 1) >> 1); });
        return primStsNoErr;
    case 12:
        *sad = sadRows(cur, curStep, ref, refStep, [](const u8* a, const u8* b, int i) {
            // The u8 operands promote to int, so the sum, at most 1022, cannot wrap before the
            // shift: 10, 11, 11, 11 give 45 >> 2 = 11.
            return u8((a[i] + a[i + 1] + b[i] + b[i + 1] + 2) >> 2);
        });
        return primStsNoErr;
    default:
        return primStsBadArgErr;
    }
}
