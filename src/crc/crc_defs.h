// SPDX-License-Identifier: MIT
// The four fixed-generator CRCs: width, generator and the constants of the
// folding path (derivation at the top of crc_pclmul_engine.h). Every remainder
// constant is a w-bit value moved to the top of a 32-bit word, so that one
// reduction routine serves the 16- and the 24-bit CRCs alike.
#pragma once

#include "nupeq4.h"

// Most 16-byte lanes the folding path keeps in flight; fold[] below holds
// one constant pair per folding distance 128, 256, ..., 128 * kCrcMaxLanes bits.
constexpr int kCrcMaxLanes = 8;

// Z = x^degree + x^e[terms-1] + ... + x^e[0] + 1, a multiple of the generator:
// every e is at most degree - 128, so a 64-bit word moved on by Z lands at
// least two words further on (crc_nopclmul.cpp).
struct CrcSparseMultiple {
    int degree;
    int terms;  // entries of e in use
    int e[4];
};

// One constant pair per folding distance, as CrcDef::fold.
struct CrcFoldPairs {
    alignas(16) Nup64u k[kCrcMaxLanes][2];
};

// x^k mod G for the w-bit generator gen (x^w bit included), one step at a time.
constexpr Nup64u crcXPowMod(int k, Nup64u gen, int w) {
    Nup64u r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (((r >> w) & 1u) != 0) r ^= gen;
    }
    return r;
}


// The pairs that fold a block D = 128 (j+1) bits before the end of the
// message straight to the 96-bit value the final reduction starts from:
// {(x^(D + w) mod G) x^(32-w), (x^(D + 64 + w) mod G) x^(32-w)}, congruent
// modulo G x^(32-w) to x^(D+32) and x^(D+96).
constexpr CrcFoldPairs crcFoldTo96(Nup64u gen, int w) {
    CrcFoldPairs p{};
    for (int j = 0; j < kCrcMaxLanes; ++j) {
        p.k[j][0] = crcXPowMod(128 * (j + 1) + w, gen, w) << (32 - w);
        p.k[j][1] = crcXPowMod(128 * (j + 1) + 64 + w, gen, w) << (32 - w);
    }
    return p;
}

// The reduction constants of the engines without carry-less multiplication
// (crc_nopclmul.cpp): C_i = x^(i+w) mod G for the bits i < 256 of a value,
// byte b of C_i at m[i / 16][b][i % 16]. Three byte planes per group of 16
// bits whatever w, so that one type serves every CRC (for w = 16 the third
// plane is zero and never read).
constexpr int kCrcPlaneGroups = 16;
constexpr int kCrcPlanes = 3;
struct CrcPlanes {
    alignas(16) Nup8u m[kCrcPlaneGroups][kCrcPlanes][16];
};

constexpr CrcPlanes crcPlanes(Nup64u gen, int w) {
    CrcPlanes t{};
    const Nup64u mask = (Nup64u{1} << w) - 1u;
    const Nup64u low = gen & mask;
    Nup64u c = low;  // x^w mod G
    for (int i = 0; i < 16 * kCrcPlaneGroups; ++i) {
        for (int b = 0; b < w / 8; ++b) {
            t.m[i / 16][b][i % 16] = static_cast<Nup8u>(c >> (8 * b));
        }
        c = ((c << 1) & mask) ^ (((c >> (w - 1)) & 1u) != 0 ? low : 0u);
    }
    return t;
}

// The constants of the short engine for 9 to 16 bytes (crc_nopclmul_engine.h),
// for the 128-bit value taken as two little-endian 8-byte loads: lane i of
// the register holds byte 7 - i of the value for i < 8, byte 23 - i above.
// m[k][b][i] is byte b of C_j for the bit j = 8 (that byte) + k, so that
// bit k of every lane selects with one mask. Three planes whatever w, as
// CrcPlanes.
struct CrcLanePlanes {
    alignas(16) Nup8u m[8][kCrcPlanes][16];
};

constexpr CrcLanePlanes crcLanePlanes(Nup64u gen, int w) {
    CrcLanePlanes t{};
    const Nup64u mask = (Nup64u{1} << w) - 1u;
    const Nup64u low = gen & mask;
    Nup64u c = low;  // C_j = x^(j+w) mod G, from j = 0
    for (int j = 0; j < 128; ++j) {
        const int byte = j / 8;
        const int lane = byte < 8 ? 7 - byte : 23 - byte;
        for (int b = 0; b < w / 8; ++b) {
            t.m[j % 8][b][lane] = static_cast<Nup8u>(c >> (8 * b));
        }
        c = ((c << 1) & mask) ^ (((c >> (w - 1)) & 1u) != 0 ? low : 0u);
    }
    return t;
}

// (x^(8n - 64 + w) mod G) x^(32-w) for n = 8 to 16 at k[n - 8], congruent
// modulo G x^(32-w) to x^(8n - 32): the weight of the first eight bytes of an
// n-byte value (the last of them 8n - 64 bits above the value's end) once
// the value is taken to 96 bits, T x^32.
struct CrcShortHigh {
    Nup64u k[9];
};

constexpr CrcShortHigh crcShortHigh(Nup64u gen, int w) {
    CrcShortHigh h{};
    for (int n = 8; n <= 16; ++n) h.k[n - 8] = crcXPowMod(8 * n - 64 + w, gen, w) << (32 - w);
    return h;
}

struct CrcDef {
    // fold[j] = {(x^(128(j+1) - 32 + w) mod G) x^(32-w), (x^(128(j+1) + 32 + w) mod G) x^(32-w)}:
    // congruent modulo G x^(32-w) to x^(128(j+1)) and x^(128(j+1) + 64). fold[0] is {K1, K2}.
    alignas(16) Nup64u fold[kCrcMaxLanes][2];
    // {K3, K4}: x^96 and x^64, the two steps from 128 down to 64 bits.
    alignas(16) Nup64u reduce[2];
    // {mu, G'}: Barrett quotient floor(x^(32+w) / G) and G x^(32-w) with its x^32 bit
    // (the 64-bit form of the Barrett step; the paths use the 96-bit one below).
    alignas(16) Nup64u barrett[2];
    // {mu96 mod x^64, G'}: the Barrett quotient floor(x^(64+w) / G) = floor(x^96 / G')
    // without its x^64 term, which reduces a 96-bit value in one step.
    alignas(16) Nup64u barrett96[2];
    Nup64u gen;  // G with its x^w bit
    int width;   // w, 16 or 24
    // The path without carry-less multiplication: a multiple of G with few
    // terms (crc_nopclmul.cpp), checked against G below.
    CrcSparseMultiple sparse;
    // crcFoldTo96: the folds onto the last block that skip its own step from
    // 128 to 96 bits, so the products of every block run side by side.
    CrcFoldPairs fold96;
    // shortHigh.k[n - 8] for the short values of n = 8 to 16 bytes
    // (crcShortHigh); shortHigh.k[8] is K3.
    CrcShortHigh shortHigh = crcShortHigh(gen, width);
    // 32 - w: the shift that takes a remainder at the top of 32 bits down to
    // the CRC, for the engines that serve every CRC from one copy.
    int topShift = 32 - width;
    // The generator below its leading term at the top of 32 bits (crcGenTop).
    Nup32u genTop = static_cast<Nup32u>(gen << (32 - width));
    CrcPlanes planes = crcPlanes(gen, width);
    // The same constants in lane order for the short engine's 9 to 16 bytes.
    CrcLanePlanes lanePlanes = crcLanePlanes(gen, width);
};

// Checked against the generators by tests/crc (constants derived there from G).
inline constexpr CrcDef kCrc16 = {
    {{0xB3650000, 0xEA080000}, {0x51B10000, 0x55370000}, {0x56260000, 0x39420000}, {0x5CED0000, 0x58DF0000},
     {0xEA230000, 0xA48F0000}, {0x2A5D0000, 0x46A50000}, {0x62290000, 0x087D0000}, {0xD6D00000, 0x479F0000}},
    {0x954E0000, 0xE4790000},
    {0x111323677, 0x110230000},
    {0x11323677EAC9F9FA, 0x110230000},
    0x11023,
    16,
    {209, 1, {28}},
    crcFoldTo96(0x11023, 16)};

inline constexpr CrcDef kCrc24a = {
    {{0x64E4D700, 0x2C8C9D00}, {0x9D89A200, 0x66DD1F00}, {0x5B703800, 0x6C1C3500}, {0x467D2400, 0x1F428700},
     {0xAE2A4900, 0xE84F6300}, {0x9F23D400, 0x6D688300}, {0x54E2ED00, 0xFD99D400}, {0x2E6A9100, 0x8A322000}},
    {0xFD7E0C00, 0xD9FE8C00},
    {0x1F845FE24, 0x1864CFB00},
    {0xF845FE2493242DA4, 0x1864CFB00},
    0x1864CFB,
    24,
    {192, 4, {22, 34, 50, 54}},
    crcFoldTo96(0x1864CFB, 24)};

inline constexpr CrcDef kCrc24b = {
    {{0x80140500, 0x42000100}, {0x84560100, 0x5634D200}, {0x89012300, 0xA5686300}, {0xA0660100, 0xB5015B00},
     {0xF95B0F00, 0x05356D00}, {0x42004300, 0x0D562200}, {0x777D9800, 0x8D622B00}, {0x016D3800, 0x78202200}},
    {0x09000200, 0x90042100},
    {0x1FFFF83FF, 0x180006300},
    {0xFFFF83FFE007F83E, 0x180006300},
    0x1800063,
    24,
    {174, 2, {30, 36}},
    crcFoldTo96(0x1800063, 24)};

inline constexpr CrcDef kCrc24c = {
    {{0x6CCC8E00, 0x8CFA5500}, {0x1957E200, 0x5F1F3100}, {0xC162FD00, 0xB2158A00}, {0x74665600, 0x1C70EC00},
     {0xA97BC300, 0xCA1B0100}, {0x7C2A6400, 0x4C0F0100}, {0x9E656A00, 0xE1B8FA00}, {0x35DC8C00, 0x92EE6700}},
    {0x13979900, 0x74809300},
    {0x1C52CDCAD, 0x1B2B11700},
    {0xC52CDCAD524AB8E3, 0x1B2B11700},
    0x1B2B117,
    24,
    {256, 4, {27, 62, 73, 77}},
    crcFoldTo96(0x1B2B117, 24)};

// The generator without its x^w bit, moved to the top of 32 bits: the XOR
// term of one bit step of the bit-serial path (register kept at the top).
constexpr Nup32u crcGenTop(const CrcDef& c) { return static_cast<Nup32u>(c.gen << (32 - c.width)); }

// Z mod G == 0 and every lower exponent leaves the gap of 128 bits.
constexpr bool crcSparseDividesByGen(const CrcDef& c) {
    const CrcSparseMultiple& z = c.sparse;
    Nup64u sum = crcXPowMod(z.degree, c.gen, c.width) ^ 1u;
    for (int j = 0; j < z.terms; ++j) {
        if (z.e[j] <= 0 || z.e[j] > z.degree - 128) return false;
        sum ^= crcXPowMod(z.e[j], c.gen, c.width);
    }
    return sum == 0 && z.degree <= 256;
}
static_assert(crcSparseDividesByGen(kCrc16), "CRC16 sparse multiple");
static_assert(crcSparseDividesByGen(kCrc24a), "CRC24a sparse multiple");
static_assert(crcSparseDividesByGen(kCrc24b), "CRC24b sparse multiple");
static_assert(crcSparseDividesByGen(kCrc24c), "CRC24c sparse multiple");
