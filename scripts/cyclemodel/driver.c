/* SPDX-License-Identifier: MIT */
/* The driver scripts/model-cycles compiles and runs under callgrind: it loads
   the library (dlopen), answers its feature query, and calls one export with
   two sizes, marking the end of each call for callgrind to dump its counts. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Answers the library's feature query in place of the core library. */
static int gFeature;
__attribute__((visibility("default"))) int32_t ownGetFeature(uint64_t mask) { (void)mask; return gFeature; }
/* callgrind dumps its counts after each call of this. */
__attribute__((noinline)) void model_mark(void) { __asm__ volatile("" ::: "memory"); }

typedef int32_t (*Bytes)(const uint8_t*, int, uint32_t*);
typedef int32_t (*Field)(const uint8_t*, int, uint8_t*, int, int);
typedef int32_t (*Detector)(const void* const*, int, int, int, const void* const*, int, void*, int, int, int,
                            int, void*, float*);

enum { kMaxSc = 4096, kBytes = 65536 };
static uint8_t gBuf[kBytes];
static int16_t gChannel[8 * kMaxSc * 2];
static int16_t gRx[4 * kMaxSc * 2];
static int16_t gDst[2 * 4 * kMaxSc * 2];

/* Inputs: pseudo-random bytes, and samples within +-4000. */
static uint32_t gSeed = 12345;
static int next(void) { gSeed = gSeed * 1103515245u + 12345u; return (int)(gSeed >> 16); }

/* driver LIB FEATURE KIND EXPORT N1,N2: for each size N, one call over N bytes (bytes), N calls over
   128-bit fields (field), N calls over LEN bytes (callsLEN), or one detector call of twelve symbols
   (detector) or S symbols (detectorS) of N subcarriers. */
int main(int argc, char** argv) {
    if (argc != 6) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) { fprintf(stderr, "%s\n", dlerror()); return 2; }
    gFeature = atoi(argv[2]);
    void* fn = dlsym(lib, argv[4]);
    if (fn == NULL) { fprintf(stderr, "no %s\n", argv[4]); return 2; }
    for (int i = 0; i < kBytes; ++i) gBuf[i] = (uint8_t)next();
    for (int i = 0; i < 8 * kMaxSc * 2; ++i) gChannel[i] = (int16_t)(next() % 8001 - 4000);
    for (int i = 0; i < 4 * kMaxSc * 2; ++i) gRx[i] = (int16_t)(next() % 8001 - 4000);
    const void* ch[2] = {gChannel, gChannel};
    const void* rx[48];
    for (int a = 0; a < 4; ++a)
        for (int s = 0; s < 12; ++s) rx[12 * a + s] = gRx + 2 * kMaxSc * a;
    float layer[2];
    uint8_t out[8];
    uint32_t crc = 0;
    int status = 0;
    for (int part = 0; part < 2; ++part) {
        const int n = atoi(part == 0 ? strtok(argv[5], ",") : strtok(NULL, ","));
        if (strcmp(argv[3], "bytes") == 0) {
            status |= ((Bytes)fn)(gBuf, n, &crc);
        } else if (strncmp(argv[3], "calls", 5) == 0) {
            const int len = atoi(argv[3] + 5);
            for (int i = 0; i < n; ++i) status |= ((Bytes)fn)(gBuf + i, len, &crc);
        } else if (strcmp(argv[3], "field") == 0) {
            for (int i = 0; i < n; ++i) status |= ((Field)fn)(gBuf + i, 0, out, 0, 128);
        } else {  /* detector, or detectorS: S symbols (12 unless said) */
            const int symbols = argv[3][8] != '\0' ? atoi(argv[3] + 8) : 12;
            status |= ((Detector)fn)(ch, 0, 4 * kMaxSc, 4 * 4 * kMaxSc, rx, 1 << 20, gDst, 4 * 4 * kMaxSc,
                                     0, symbols, n, NULL, layer);
        }
        model_mark();
    }
    printf("%d %u\n", status, crc);
    return status != 0;
}
