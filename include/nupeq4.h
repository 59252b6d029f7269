/* SPDX-License-Identifier: MIT */
/*
 * nupeq4: physical-layer primitives for x86-64 cores with SSE2 and SSSE3
 * (carry-less multiplication used where the processor has it).
 *
 * Every function but nupeGetLibVersion returns a NupStatus: 0 on success, a
 * negative value on failure. Arguments are checked before any input is read
 * or output written; a failing call writes nothing. The library keeps no
 * state: any number of threads may call any function at once as long as no
 * two calls write the same output buffer.
 */
#ifndef NUPEQ4_H
#define NUPEQ4_H

#include <stdint.h>

/* Version of this header; the library's version record carries the same
 * numbers (checked when the library is built). 2021.x releases keep the
 * interface; a new major number may change it. */
#define NUPEQ4_VERSION_MAJOR 2021
#define NUPEQ4_VERSION_MINOR 2
#define NUPEQ4_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NUPEQ4_BUILDING)
#define NUPEQ4_API __attribute__((visibility("default")))
#else
#define NUPEQ4_API
#endif

typedef uint8_t Nup8u;
typedef int16_t Nup16s;
typedef int32_t Nup32s;
typedef uint32_t Nup32u;
typedef uint64_t Nup64u;
typedef float Nup32f;

/* Complex sample: two signed 16-bit integers, real part first (4 bytes). */
typedef struct {
    Nup16s re;
    Nup16s im;
} Nup16sc;

/* Result of every function but nupeGetLibVersion. */
typedef Nup32s NupStatus;

enum {
    nupStatusOk = 0,                  /* completed; outputs written */
    nupStatusContextMismatch = -5,    /* prepared polynomial differs from the polynomial */
    nupStatusSizeError = -6,          /* a length or count is out of range */
    nupStatusNullPointer = -8,        /* a required pointer or pointer-table entry is null */
    nupStatusOffsetError = -32,       /* a bit offset is negative */
    nupStatusPolynomialError = -228   /* CRC polynomial degree is not 8, 16, 24 or 32 */
};

/* Constant description of this build; valid while the library is loaded. */
typedef struct {
    Nup32s versionMajor;     /* 2021 */
    Nup32s versionMinor;     /* 2 */
    Nup32s versionPatch;     /* 0 */
    Nup32u revision;         /* the hex number shown after "r0x" in versionText */
    char cpuCode[4];         /* "q4" and two NUL characters */
    const char* libraryName; /* "nupE Lumo (q4)" */
    const char* versionText; /* "2021.2 (r0xf3439343)" */
    const char* buildDate;   /* "Feb 26 2021" */
} NupLibraryVersion;

/* Returns the address of the library's constant version record (always the same address). */
NUPEQ4_API const NupLibraryVersion* nupeGetLibVersion(void);

/*
 * CRCs over bytes. Bits are taken most significant first within each byte, the
 * register starts at zero, nothing is reflected and no final value is XORed in.
 * The CRC is written right-aligned in *crc (bits above the width are zero).
 * Checks: src null, crc null (nupStatusNullPointer); len <= 0 (nupStatusSizeError).
 *
 * CRC16 uses x^16 + x^12 + x^5 + x + 1 (0x11023, check value 0x9867 over "123456789"),
 * not the 0x11021 of the cellular standards' gCRC16; that one is nupsCRC_8u with
 * poly 0x11021.
 */
/* 16-bit CRC, generator 0x11023, over len bytes. */
NUPEQ4_API NupStatus nupsCRC16_8u(const Nup8u* src, int len, Nup32u* crc);
/* 24-bit CRC, generator gCRC24A 0x1864CFB, over len bytes. */
NUPEQ4_API NupStatus nupsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc);
/* 24-bit CRC, generator gCRC24B 0x1800063, over len bytes. */
NUPEQ4_API NupStatus nupsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc);
/* 24-bit CRC, generator gCRC24C 0x1B2B117, over len bytes. */
NUPEQ4_API NupStatus nupsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc);

/*
 * CRCs over bit fields. The field is the n = ceil(bitLen / 8) bytes at src with the
 * srcBitOffset low bits of src[0] and the bits above bitLen mod 8 of src[n-1] taken
 * as zero (bit 0 is the least significant bit). The CRC, shifted left by
 * dstBitOffset, is written little-endian at dst: 2 bytes (16-bit CRC) or 3 bytes
 * (24-bit CRCs) when dstBitOffset is 0; otherwise one more, and the first and last
 * of these bytes are ORed rather than overwritten.
 * Checks: src null, dst null (nupStatusNullPointer); bitLen <= 0 (nupStatusSizeError);
 * an offset < 0 (nupStatusOffsetError). Offsets are meant to be 0 to 7.
 */
/* 16-bit CRC (0x11023) of a bit field, written as a bit field. */
NUPEQ4_API NupStatus nupsCRC16_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
/* CRC24A of a bit field, written as a bit field. */
NUPEQ4_API NupStatus nupsCRC24a_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
/* CRC24B of a bit field, written as a bit field. */
NUPEQ4_API NupStatus nupsCRC24b_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
/* CRC24C of a bit field, written as a bit field. */
NUPEQ4_API NupStatus nupsCRC24c_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);

/*
 * CRC with a caller's generator poly (bit i = coefficient of x^i, degree 8, 16, 24 or
 * 32 taken from bits 32..0) and initial register init, same bit order as above.
 * init is not reduced: bits at and above the degree move up and stay visible.
 * Checks: src null, crc null (nupStatusNullPointer); len <= 0 (nupStatusSizeError);
 * bad degree (nupStatusPolynomialError); preparedPoly not null and *preparedPoly !=
 * poly (nupStatusContextMismatch).
 */
NUPEQ4_API NupStatus nupsCRC_8u(const Nup8u* src, int len, Nup64u poly, const Nup64u* preparedPoly,
                                Nup32u init, Nup32u* crc);
/* Checks poly's degree and stores it, unchanged, as the prepared polynomial for nupsCRC_8u. */
NUPEQ4_API NupStatus nupsGenCRCOptPoly_8u(Nup64u poly, Nup64u* preparedPoly);

/*
 * MMSE detectors: 1 or 2 layers on 2 or 4 receive antennas, for numSymbols (1..12)
 * symbols of numSubcarriers (1..32764; a multiple of 4 for two layers) subcarriers.
 *   pChannel       two channel base pointers (both required)
 *   channel*Stride byte strides between channel rows of consecutive symbols,
 *                  antennas and layers (rounded down to even)
 *   pRx            48 received-row pointers, entry 12 * antenna + symbol
 *   noiseVariance  noise term added to the Gram diagonal: the noise power in squared
 *                  sample units for 1X2, 2X2 and 2X4; 1X4 uses only its upper 16 bits and
 *                  adds about half of it (see docs/fixed-point.md)
 *   pDst           output: symbol i, subcarrier k, layer l at element
 *                  (i >> 2) * (dstSymbolGroupStride >> 2) + 4k + (i & 3) + l * (dstLayerStride >> 2)
 *   reserved       ignored
 *   pLayerResult   two floats: per-layer SINR estimates (two-layer detectors only,
 *                  still required by the single-layer ones, which leave it alone)
 * Outputs are fixed point with 2048 = 1.0. Checks, in order: pChannel, pChannel[0],
 * pChannel[1], pRx, pDst null (nupStatusNullPointer); numSymbols, numSubcarriers out of
 * range (nupStatusSizeError); pLayerResult null (nupStatusNullPointer).
 */
/* The signature all four detectors share, for callers that pick one at run time. */
typedef NupStatus (*NupMimoDetectorFn)(const Nup16sc* const pChannel[2], int channelSymbolStride,
                                       int channelAntennaStride, int channelLayerStride,
                                       const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                                       int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                                       int numSubcarriers, void* reserved, Nup32f* pLayerResult);

/* One layer, two receive antennas. */
NUPEQ4_API NupStatus nupsMimoMMSE_1X2_16sc(const Nup16sc* const pChannel[2], int channelSymbolStride,
                                           int channelAntennaStride, int channelLayerStride,
                                           const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                                           int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                                           int numSubcarriers, void* reserved, Nup32f* pLayerResult);
/* One layer, four receive antennas. */
NUPEQ4_API NupStatus nupsMimoMMSE_1X4_16sc(const Nup16sc* const pChannel[2], int channelSymbolStride,
                                           int channelAntennaStride, int channelLayerStride,
                                           const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                                           int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                                           int numSubcarriers, void* reserved, Nup32f* pLayerResult);
/* Two layers, two receive antennas, with per-layer SINR estimates. */
NUPEQ4_API NupStatus nupsMimoMMSE_2X2_16sc(const Nup16sc* const pChannel[2], int channelSymbolStride,
                                           int channelAntennaStride, int channelLayerStride,
                                           const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                                           int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                                           int numSubcarriers, void* reserved, Nup32f* pLayerResult);
/* Two layers, four receive antennas, with per-layer SINR estimates. */
NUPEQ4_API NupStatus nupsMimoMMSE_2X4_16sc(const Nup16sc* const pChannel[2], int channelSymbolStride,
                                           int channelAntennaStride, int channelLayerStride,
                                           const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                                           int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                                           int numSubcarriers, void* reserved, Nup32f* pLayerResult);

#ifdef __cplusplus
}
#endif

#endif /* NUPEQ4_H */
