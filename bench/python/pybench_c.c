/* SPDX-License-Identifier: MIT */
/* The C side of bench/python/bench_python.py: the calls the Python module
 * makes, made from C, timed the same way (a batch of calls, the time per
 * call printed in ns).
 *
 *   pybench_c crc9 N                       CRC24A of 9 bytes, N calls
 *   pybench_c det L A S K N                a detector on S x K, N calls
 *   pybench_c threads T L A S K N          T threads, N calls each: total calls/s
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "nupeq4.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

typedef struct {
    NupMimoDetectorFn fn;
    const Nup16sc* chan[2];
    const Nup16sc* rows[48];
    Nup16sc* dst;
    int cs, ca, cl, dls, dsgs, S, K, noise;
    long n;
    double seconds;
} Det;

static void det_setup(Det* d, int L, int A, int S, int K) {
    static const NupMimoDetectorFn fns[4] = {nupsMimoMMSE_1X2_16sc, nupsMimoMMSE_1X4_16sc, nupsMimoMMSE_2X2_16sc,
                                             nupsMimoMMSE_2X4_16sc};
    const int span = L == 2 ? K : (K + 3) / 4 * 4;
    int e, a, i;
    memset(d, 0, sizeof *d);
    d->fn = fns[(L - 1) * 2 + (A == 4)];
    d->S = S;
    d->K = K;
    d->cl = 4 * K;
    d->ca = L * d->cl;
    d->cs = 2 * d->ca;
    d->noise = L == 1 && A == 4 ? 65536 * 16 : 500000;
    for (e = 0; e < 2; ++e) {
        Nup16sc* c = malloc((size_t)d->cs * (size_t)S);
        for (i = 0; i < d->cs / 4 * S; ++i) {
            c[i].re = (Nup16s)((rand() % 12000) - 6000);
            c[i].im = (Nup16s)((rand() % 12000) - 6000);
        }
        d->chan[e] = c;
    }
    for (a = 0; a < A; ++a)
        for (i = 0; i < S; ++i) {
            Nup16sc* r = malloc(4 * (size_t)K);
            int k;
            for (k = 0; k < K; ++k) {
                r[k].re = (Nup16s)((rand() % 12000) - 6000);
                r[k].im = (Nup16s)((rand() % 12000) - 6000);
            }
            d->rows[12 * a + i] = r;
        }
    d->dsgs = 16 * span;
    d->dls = (S + 3) / 4 * d->dsgs;
    d->dst = malloc((size_t)L * (size_t)d->dls);
}

static void* det_run(void* p) {
    Det* d = p;
    Nup32f res[2];
    long j;
    const double t0 = now();
    for (j = 0; j < d->n; ++j)
        d->fn(d->chan, d->cs, d->ca, d->cl, d->rows, d->noise, d->dst, d->dls, d->dsgs, d->S, d->K, NULL, res);
    d->seconds = now() - t0;
    return NULL;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "crc9") == 0) {
        const long n = atol(argv[2]);
        static volatile unsigned char msg[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        Nup32u crc = 0, sum = 0;
        long j;
        const double t0 = now();
        for (j = 0; j < n; ++j) {
            nupsCRC24a_8u((const Nup8u*)msg, 9, &crc);
            sum += crc;
        }
        printf("%.3f %u\n", (now() - t0) / (double)n * 1e9, (unsigned)(sum & 1));
        return 0;
    }
    if (argc == 7 && strcmp(argv[1], "det") == 0) {
        Det d;
        det_setup(&d, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
        d.n = atol(argv[6]);
        det_run(&d);
        printf("%.3f\n", d.seconds / (double)d.n * 1e9);
        return 0;
    }
    if (argc == 8 && strcmp(argv[1], "threads") == 0) {
        const int t = atoi(argv[2]);
        Det* d = calloc((size_t)t, sizeof *d);
        pthread_t* th = calloc((size_t)t, sizeof *th);
        int j;
        double t0, total;
        for (j = 0; j < t; ++j) {
            det_setup(&d[j], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
            d[j].n = atol(argv[7]);
        }
        t0 = now();
        for (j = 0; j < t; ++j) pthread_create(&th[j], NULL, det_run, &d[j]);
        for (j = 0; j < t; ++j) pthread_join(th[j], NULL);
        total = now() - t0;
        printf("%.1f\n", (double)t * (double)d[0].n / total);
        return 0;
    }
    fprintf(stderr, "usage: pybench_c crc9 N | det L A S K N | threads T L A S K N\n");
    return 2;
}
