/* SPDX-License-Identifier: MIT */
/* Processor feature query of the core library. */
#ifndef NUPCORE_H
#define NUPCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Carry-less multiplication (PCLMULQDQ). The only feature bit with a meaning. */
#define NUP_FEATURE_CLMUL 0x800ull

#if defined(NUPCORE_BUILDING)
#define NUPCORE_API __attribute__((visibility("default")))
#else
#define NUPCORE_API
#endif

/* Nonzero when the processor has every feature of mask; 0 for a mask with an unknown bit. */
NUPCORE_API int32_t ownGetFeature(uint64_t mask);

#ifdef __cplusplus
}
#endif

#endif /* NUPCORE_H */
