/* SPDX-License-Identifier: MIT */
/* The driver scripts/model-cycles compiles and runs under callgrind: it loads
   the library (dlopen), answers its feature query, and calls one export with
   two sizes, marking the end of each call for callgrind to dump its counts. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

static void* gFn;
static const char* gKind;
static const void* gCh[2];
static const void* gRxRows[48];
static uint32_t gCrc;

/* One unit of work of size n, as the kind says: one call over n bytes (bytes), n calls over 128-bit
   fields (field), n calls over LEN bytes (callsLEN), or one detector call of twelve symbols (detector)
   or S symbols (detectorS) of n subcarriers. Returns the calls' statuses or-ed. */
static int drive(int n) {
    int status = 0;
    float layer[2];
    uint8_t out[8];
    if (strcmp(gKind, "bytes") == 0) {
        status |= ((Bytes)gFn)(gBuf, n, &gCrc);
    } else if (strncmp(gKind, "calls", 5) == 0) {
        const int len = atoi(gKind + 5);
        for (int i = 0; i < n; ++i) status |= ((Bytes)gFn)(gBuf + i, len, &gCrc);
    } else if (strcmp(gKind, "field") == 0) {
        for (int i = 0; i < n; ++i) status |= ((Field)gFn)(gBuf + i, 0, out, 0, 128);
    } else {
        const int symbols = gKind[8] != '\0' ? atoi(gKind + 8) : 12;
        status |= ((Detector)gFn)(gCh, 0, 4 * kMaxSc, 4 * 4 * kMaxSc, gRxRows, 1 << 20, gDst, 4 * 4 * kMaxSc,
                                  0, symbols, n, NULL, layer);
    }
    return status;
}

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* Nanoseconds of one drive(n): the fastest of 15 batches of at least 2 ms each. */
static double time_ns(int n, int* status) {
    long reps = 1;
    for (;;) {
        const double t0 = now_ns();
        for (long r = 0; r < reps; ++r) *status |= drive(n);
        if (now_ns() - t0 >= 2e6) break;
        reps *= 2;
    }
    double best = 1e300;
    for (int b = 0; b < 15; ++b) {
        const double t0 = now_ns();
        for (long r = 0; r < reps; ++r) *status |= drive(n);
        const double t = (now_ns() - t0) / (double)reps;
        if (t < best) best = t;
    }
    return best;
}

/* The clock, in GHz: a chain of dependent additions (one cycle each on every x86-64 core), the
   fastest of 15 runs of 2^24 blocks of 64. */
static double clock_ghz(void) {
    double best = 1e300;
    for (int b = 0; b < 15; ++b) {
        uint64_t x = 0;
        const double t0 = now_ns();
        for (long i = 0; i < (1L << 24); ++i) {
            __asm__ volatile(
                ".rept 64\n\taddq $1, %0\n\t.endr" : "+r"(x));
        }
        const double t = now_ns() - t0;
        if (t < best) best = t;
    }
    return 64.0 * (double)(1L << 24) / best;
}

/* driver LIB FEATURE KIND EXPORT N1,N2 [time]: drive(N1), then drive(N2), callgrind dumping its counts
   after each (model_mark); with "time", the nanoseconds of each instead (time_ns).
   driver --clock: the clock in GHz. */
int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--clock") == 0) {
        printf("%.4f\n", clock_ghz());
        return 0;
    }
    if (argc != 6 && argc != 7) return 2;
    const int timing = argc == 7 && strcmp(argv[6], "time") == 0;
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (lib == NULL) { fprintf(stderr, "%s\n", dlerror()); return 2; }
    gFeature = atoi(argv[2]);
    gKind = argv[3];
    gFn = dlsym(lib, argv[4]);
    if (gFn == NULL) { fprintf(stderr, "no %s\n", argv[4]); return 2; }
    for (int i = 0; i < kBytes; ++i) gBuf[i] = (uint8_t)next();
    for (int i = 0; i < 8 * kMaxSc * 2; ++i) gChannel[i] = (int16_t)(next() % 8001 - 4000);
    for (int i = 0; i < 4 * kMaxSc * 2; ++i) gRx[i] = (int16_t)(next() % 8001 - 4000);
    gCh[0] = gChannel;
    gCh[1] = gChannel;
    for (int a = 0; a < 4; ++a)
        for (int s = 0; s < 12; ++s) gRxRows[12 * a + s] = gRx + 2 * kMaxSc * a;
    int status = 0;
    for (int part = 0; part < 2; ++part) {
        const int n = atoi(part == 0 ? strtok(argv[5], ",") : strtok(NULL, ","));
        if (timing) {
            printf("%s%.3f", part == 0 ? "" : " ", time_ns(n, &status));
        } else {
            status |= drive(n);
            model_mark();
        }
    }
    printf(timing ? "\n" : "%d %u\n", status, gCrc);
    return status != 0;
}
