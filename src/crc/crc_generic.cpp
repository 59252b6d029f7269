// SPDX-License-Identifier: MIT
// CRC with a caller's generator of degree d = 8, 16, 24 or 32 and a caller's
// initial register; no feature query. Short messages run bit-serially; from
// kGenericSteps bytes on the engine of crc_nopclmul.cpp derives its constants
// from the generator and takes 16 bytes per step.
//
// The register is the caller's 32-bit value, not reduced to d bits. Its bits
// below d evolve as an ordinary CRC register. Its bits at d and above never
// feed back: the bit noted at each step is bit d-1, and the generator's x^d
// term cancels exactly the bit that the step pushes into position d, so the
// high part only moves up one place per step (eight per byte) until it leaves
// bit 31. The low part therefore runs on the shared bit steps, moved to the
// top of 32 bits (or on the 16-byte engine), and the high part is shifted
// separately.
#include "crc/crc_paths.h"
#include "frame/own.h"
#include "frame/vector_state.h"

namespace {

// Position of the highest set bit among bits 32..0, or -1 when there is none.
int polyDegree(Nup64u poly) {
    const Nup64u low = poly & 0x1FFFFFFFFull;
    return low == 0 ? -1 : 63 - __builtin_clzll(low);
}

bool degreeAccepted(int d) { return d == 8 || d == 16 || d == 24 || d == 32; }

// From this length on the 16-byte engine pays for deriving its constants, on
// the in-order Atom models too (about 800 cycles there, 28 per byte bit-serially).
constexpr int kGenericSteps = 48;

}  // namespace

NupStatus ownsGenCRCOptPoly_8u(Nup64u poly, Nup64u* preparedPoly) {
    if (preparedPoly == nullptr) {
        return nupStatusNullPointer;
    }
    if (!degreeAccepted(polyDegree(poly))) {
        return nupStatusPolynomialError;
    }
    ownClearUpperVectorState();
    *preparedPoly = poly;
    return nupStatusOk;
}

NupStatus ownsCRC_8u(const Nup8u* src, int len, Nup64u poly, const Nup64u* preparedPoly, Nup32u init,
                     Nup32u* crc) {
    if (src == nullptr || crc == nullptr) {
        return nupStatusNullPointer;
    }
    if (len <= 0) {
        return nupStatusSizeError;
    }
    const int d = polyDegree(poly);
    if (!degreeAccepted(d)) {
        return nupStatusPolynomialError;
    }
    if (preparedPoly != nullptr && *preparedPoly != poly) {
        return nupStatusContextMismatch;
    }
    ownClearUpperVectorState();
    const int up = 32 - d;
    const Nup32u lowMask = 0xFFFFFFFFu >> up;
    // The low 32 bits of the generator moved up by 32 - d: its x^d bit leaves the word.
    Nup32u low;
    if (len >= kGenericSteps) {
        low = ownCrcNoClmulGeneric(init & lowMask, src, static_cast<size_t>(len), poly, d);
    } else {
        const Nup32u genTop = static_cast<Nup32u>(poly << up);
        Nup32u reg = (init & lowMask) << up;
        for (int i = 0; i < len; ++i) {
            reg = ownCrcBitStepsTop(reg ^ (static_cast<Nup32u>(src[i]) << 24), genTop);
        }
        low = reg >> up;
    }
    const Nup32u high = init & ~lowMask;
    *crc = low | (len < 4 ? high << (8 * len) : 0);
    return nupStatusOk;
}
