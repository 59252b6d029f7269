// SPDX-License-Identifier: MIT
// A recording stand-in for src/mimo/vec.h, for scripts/two-layer-steps: the
// same Vec128 type and primitive names, but each primitive appends to a
// graph the instructions it stands for (those vec.h's intrinsics compile to)
// with its operands, instead of computing. Only the primitives the detector
// stages use are here; a stage that uses another one does not compile,
// which is the signal to add its line below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct alignas(16) Vec128 {
    int id;  // the node that computes this value (16 bytes in all, as the real one)
};

namespace steptrace {

// kind: "in" (a stage's input, named), "zero", "alu" (two sources, the first
// overwritten), "un" (one source, a new register), "store".
struct Node {
    std::string kind, mn, name;
    std::vector<int> srcs;
    int imm;
    bool comm;
    std::string region;  // stores: the buffer written, and the byte offset
    long offset;
    std::string prim;  // the primitive whose call made the node, and that call's number
    int call;
};

struct Region {
    std::string name;
    const char* base;
    long size;
};

inline std::vector<Node>& nodes() {
    static std::vector<Node> n;
    return n;
}
inline std::vector<Region>& regions() {
    static std::vector<Region> r;
    return r;
}
inline std::string& prim() {
    static std::string p;
    return p;
}
inline int& call() {
    static int c = 0;
    return c;
}

inline Vec128 add(Node n) {
    n.prim = prim();
    n.call = call();
    nodes().push_back(n);
    return Vec128{static_cast<int>(nodes().size()) - 1};
}
inline Vec128 in(const std::string& name) { return add(Node{"in", "", name, {}, -1, false, "", 0, "", 0}); }
inline bool isZero(Vec128 v) { return nodes()[v.id].kind == "zero"; }
inline Vec128 alu(const char* mn, Vec128 a, Vec128 b, bool comm = false) {
    return add(Node{"alu", mn, "", {a.id, b.id}, -1, comm, "", 0, "", 0});
}
inline Vec128 un(const char* mn, Vec128 a, int imm = -1) {
    return add(Node{"un", mn, "", {a.id}, imm, false, "", 0, "", 0});
}
inline void store(const char* mn, Vec128 v, const void* p) {
    for (const Region& r : regions()) {
        const long off = static_cast<const char*>(p) - r.base;
        if (off >= 0 && off < r.size) {
            add(Node{"store", mn, "", {v.id}, -1, false, r.name, off, "", 0});
            return;
        }
    }
    add(Node{"store", mn, "", {v.id}, -1, false, "?", 0, "", 0});
}
// Marks the nodes of one primitive's call.
struct Call {
    explicit Call(const char* name) {
        prim() = name;
        ++call();
    }
    ~Call() { prim().clear(); }
};

}  // namespace steptrace

#define STEPTRACE_PRIM steptrace::Call steptraceCall(__func__)
#define ALU steptrace::alu
#define UN steptrace::un
#define ST steptrace::store

// The primitives, one line each: what vec.h's intrinsics compile to. Adding
// zero and subtracting from zero are the compiler's folds (0 - x is the
// step's "neg": pxor and psubd).
// clang-format off
inline Vec128 vZero() { return steptrace::add(steptrace::Node{"zero", "", "", {}, -1, false, "", 0, "", 0}); }
inline Vec128 vAddI32(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return steptrace::isZero(a) ? b : steptrace::isZero(b) ? a : ALU("paddd", a, b, true); }
inline Vec128 vSubI32(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return steptrace::isZero(a) ? UN("neg", b) : ALU("psubd", a, b); }
inline Vec128 vMulAddPairsI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("pmaddwd", a, b, true); }
inline Vec128 vSignI16(Vec128 a, Vec128 s) { STEPTRACE_PRIM; return ALU("psignw", a, s); }
inline Vec128 vSwapPairsI16(Vec128 a) { STEPTRACE_PRIM; return UN("pshufhw", UN("pshuflw", a, 0xB1), 0xB1); }
inline Vec128 vToFloat(Vec128 a) { STEPTRACE_PRIM; return UN("cvtdq2ps", a); }
inline Vec128 vTruncToI32(Vec128 a) { STEPTRACE_PRIM; return UN("cvttps2dq", a); }
inline Vec128 vPackSatI32ToI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("packssdw", a, b); }
inline Vec128 vInterleaveLoI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("punpcklwd", a, b); }
inline Vec128 vInterleaveHiI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("punpckhwd", a, b); }
inline Vec128 vMulF(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("mulps", a, b, true); }
inline Vec128 vAddF(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("addps", a, b, true); }
inline Vec128 vSubF(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("subps", a, b); }
inline Vec128 vRecipEstimate(Vec128 a) { STEPTRACE_PRIM; return UN("rcpps", a); }
inline void vStoreAligned(void* p, Vec128 v) { STEPTRACE_PRIM; ST("movaps", v, p); }
inline void vStoreLanesStep16(void* p, Vec128 v) { STEPTRACE_PRIM; auto* q = static_cast<char*>(p); ST("movd", v, q); ST("movd", UN("pshufd", v, 0x55), q + 16); ST("movd", UN("pshufd", v, 0xAA), q + 32); ST("movd", UN("pshufd", v, 0xFF), q + 48); }
inline void vStoreSamplePairsStep16(void* p, Vec128 a, Vec128 b) { STEPTRACE_PRIM; auto* q = static_cast<char*>(p); const Vec128 s01 = ALU("punpckldq", a, b), s23 = ALU("punpckhdq", a, b); ST("movq", s01, q); ST("movhpd", s01, q + 16); ST("movq", s23, q + 32); ST("movhpd", s23, q + 48); }
// The one-layer kernels' primitives (mmse_1x2_stages.h, mmse_1x4_stages.h). A
// shift by a constant count is one instruction that overwrites its operand
// (scripts/two-layer-steps' IN_PLACE); vToFloatSmall's two constants are
// inputs, named as vec.h's kFloatSmallBias and kFloatSmallOffset.
inline Vec128 vShiftRightI32(Vec128 a, int n) { STEPTRACE_PRIM; return UN("psrad", a, n & 31); }
inline Vec128 vShiftRightI16(Vec128 a, int n) { STEPTRACE_PRIM; return UN("psraw", a, n & 31); }
inline Vec128 vToFloatSmallBy(Vec128 a, Vec128 bias, Vec128 offset) { STEPTRACE_PRIM; return ALU("subps", ALU("paddd", a, bias, true), offset); }
inline Vec128 vShuffleBytes(Vec128 a, Vec128 m) { STEPTRACE_PRIM; return ALU("pshufb", a, m); }
inline Vec128 vAddI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("paddw", a, b, true); }
inline Vec128 vAddSatI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("paddsw", a, b, true); }
inline Vec128 vMulLoI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("pmullw", a, b, true); }
inline Vec128 vMulHiI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("pmulhw", a, b, true); }
inline Vec128 vMulRoundQ15(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("pmulhrsw", a, b, true); }
inline Vec128 vAnd(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("pand", a, b, true); }
inline Vec128 vPairSumSatI16(Vec128 a, Vec128 b) { STEPTRACE_PRIM; return ALU("phaddsw", a, b); }
inline void vStorePairsStep16(void* p, Vec128 a, Vec128 b) { STEPTRACE_PRIM; auto* q = static_cast<char*>(p); const Vec128 re = ALU("punpcklwd", a, b), im = ALU("punpckhwd", a, b), s01 = ALU("punpcklwd", re, im), s23 = ALU("punpckhwd", re, im); ST("movq", s01, q); ST("movhpd", s01, q + 16); ST("movq", s23, q + 32); ST("movhpd", s23, q + 48); }
// clang-format on

// The complex idioms: compositions of the primitives, as in vec.h.
inline Vec128 vRotConjSwapFirst(Vec128 h, Vec128 negRealSigns) { return vSignI16(vSwapPairsI16(h), negRealSigns); }
inline Vec128 vToFloatSmall(Vec128 a) { return vToFloatSmallBy(a, steptrace::in("k.floatSmallBias"), steptrace::in("k.floatSmallOffset")); }
inline Vec128 vRecip(Vec128 a) {
    const Vec128 r = vRecipEstimate(a);
    return vSubF(vAddF(r, r), vMulF(vMulF(a, r), r));
}

#undef ALU
#undef UN
#undef ST
