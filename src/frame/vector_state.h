// SPDX-License-Identifier: MIT
// The caller's vector state. The library is legacy SSE. On most processors
// with AVX, a caller that leaves the upper halves of the ymm/zmm registers in
// use makes every legacy-SSE instruction wait on, or merge into, those halves:
// the exports run up to 2.5 times slower. Each export therefore clears the
// upper halves (vzeroupper) after its argument checks, where that matters;
// the low 128 bits, and with them every SSE value, are left as they are.
// vzeroupper is VEX-encoded and faults without AVX, so it is gated on a fact
// about the processor learned once (cpuid and xgetbv) and then only read.
//
// AMD family 16h (Jaguar, Puma) keeps each 128-bit half of a ymm register as
// a register of its own: an SSE instruction writes the low half without
// waiting on or merging into the upper one, so a dirty upper state costs it
// nothing (LLVM's processor description gives btver2 "no performance hazard
// to writing only the lower parts of a YMM register", and its compiler emits
// no vzeroupper for it). vzeroupper itself is microcoded there: 37 micro-ops,
// about 46 cycles in LLVM's Jaguar model, more than a whole short CRC. The
// gate leaves the state alone on that family. No register a caller may rely
// on changes by this: the calling convention keeps nothing in the upper
// halves across a call.
#pragma once

#include <atomic>

#include "nupeq4.h"

// What ownUpperState holds: not yet learned; leave the upper state as it is
// (no usable AVX state, or a processor on which it costs SSE code nothing);
// or clear it (vzeroupper runs).
enum : int { kUpperStateUnknown = 0, kUpperStateLeave = 1, kUpperStateClear = 2 };

// The processor's family as CPUID leaf 1's EAX gives it: the base family,
// plus the extended family where the base is 0Fh.
constexpr Nup32u ownCpuFamily(Nup32u eax1) {
    const Nup32u base = (eax1 >> 8) & 0xFu;
    return base == 0xFu ? base + ((eax1 >> 20) & 0xFFu) : base;
}

// The gate's decision from the processor's own words: ecx1 and eax1 are CPUID
// leaf 1's ECX and EAX, xcr0 the low word of XCR0 (read only where ecx1 has
// OSXSAVE, pass 0 otherwise), amd whether leaf 0's vendor is AuthenticAMD.
// vzeroupper may run only when the processor has AVX (ECX bit 28), the
// system has enabled XSAVE (OSXSAVE, bit 27) and XCR0 has both the SSE and
// the upper AVX state (bits 1 and 2): without either bit an AVX instruction
// faults. It is left out on AMD family 16h (above).
constexpr int ownUpperStateOf(Nup32u ecx1, Nup32u xcr0, Nup32u eax1, bool amd) {
    const Nup32u kOsxsave = 1u << 27, kAvx = 1u << 28, kSseAndUpper = 0x6u;
    const bool usable = (ecx1 & kOsxsave) != 0 && (ecx1 & kAvx) != 0 && (xcr0 & kSseAndUpper) == kSseAndUpper;
    const bool harmless = amd && ownCpuFamily(eax1) == 0x16u;
    return usable && !harmless ? kUpperStateClear : kUpperStateLeave;
}

// One of the values above. Written only by ownLearnUpperState, always with
// the same value, so any number of threads may race there. Hidden, so that
// the gate reads it in one instruction rather than through the GOT.
extern std::atomic<int> ownUpperState __attribute__((visibility("hidden")));

// Reads cpuid (and xgetbv where it may) and stores ownUpperStateOf(...) in
// ownUpperState; returns it.
int ownLearnUpperState();

__attribute__((always_inline)) inline void ownVzeroupper() {
    __asm__ volatile(".byte 0xc5, 0xf8, 0x77" ::: "memory");  // vzeroupper
}

// The gate. Where the state is left (every Atom core, Jaguar) it costs one
// compare with the cached answer and one branch.
inline void ownClearUpperVectorState() {
    int state = ownUpperState.load(std::memory_order_relaxed);
    if (state != kUpperStateLeave) {
        if (__builtin_expect(state == kUpperStateUnknown, 0)) {
            state = ownLearnUpperState();
        }
        if (state == kUpperStateClear) {
            ownVzeroupper();
        }
    }
}

// The same for an entry whose fast path makes no call, so that it keeps
// nothing across one: false, and nothing done, while the answer is not yet
// known. The entry then returns ownLearnUpperStateThen<itself>(its arguments),
// which learns the answer and enters it again.
inline bool ownClearUpperVectorStateIfKnown() {
    const int state = ownUpperState.load(std::memory_order_relaxed);
    if (state != kUpperStateLeave) {
        if (__builtin_expect(state == kUpperStateUnknown, 0)) {
            return false;
        }
        ownVzeroupper();
    }
    return true;
}

template <auto Entry, class... Args>
__attribute__((noinline, cold)) NupStatus ownLearnUpperStateThen(Args... args) {
    ownLearnUpperState();
    return Entry(args...);
}
