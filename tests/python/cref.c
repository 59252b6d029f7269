/* SPDX-License-Identifier: MIT */
/* The C side of the Python tests: makes the same library calls as the Python
 * bindings, straight from C, so the tests can compare the two.
 *
 *   cref batch          one command per line on stdin, one answer per line:
 *     crc8 W HEX LEN                    -> STATUS CRC         (W: 16 24a 24b 24c)
 *     crc1 W HEXSRC SOFF HEXDST DOFF N  -> STATUS HEXDST
 *     crcgen HEX LEN POLY PREP|null INIT -> STATUS CRC
 *     genpoly POLY                      -> STATUS PREPARED
 *   HEX "-" is a null pointer, "" (written as ".") an empty buffer; numbers
 *   are decimal or 0x hexadecimal.
 *
 *   cref mimo IN OUT    one detector call described by the file IN (see
 *                       tests/python/conftest.py, write_mimo_request); writes
 *                       the status, the two floats and the output buffer to OUT.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nupeq4.h"

static unsigned char* parse_hex(const char* s, size_t* n, int* is_null) {
    size_t len = strlen(s), i;
    unsigned char* buf;
    *is_null = strcmp(s, "-") == 0;
    if (*is_null) {
        *n = 0;
        return NULL;
    }
    if (strcmp(s, ".") == 0) len = 0;
    *n = len / 2;
    buf = malloc(*n + 1);
    for (i = 0; i < *n; ++i) {
        unsigned v;
        sscanf(s + 2 * i, "%2x", &v);
        buf[i] = (unsigned char)v;
    }
    return buf;
}

static void print_hex(const unsigned char* p, size_t n) {
    size_t i;
    if (n == 0) fputc('.', stdout);
    for (i = 0; i < n; ++i) printf("%02x", p[i]);
}

typedef NupStatus (*Crc8)(const Nup8u*, int, Nup32u*);
typedef NupStatus (*Crc1)(const Nup8u*, int, Nup8u*, int, int);

static int pick(const char* w, Crc8* c8, Crc1* c1) {
    if (strcmp(w, "16") == 0) { *c8 = nupsCRC16_8u; *c1 = nupsCRC16_1u; return 1; }
    if (strcmp(w, "24a") == 0) { *c8 = nupsCRC24a_8u; *c1 = nupsCRC24a_1u; return 1; }
    if (strcmp(w, "24b") == 0) { *c8 = nupsCRC24b_8u; *c1 = nupsCRC24b_1u; return 1; }
    if (strcmp(w, "24c") == 0) { *c8 = nupsCRC24c_8u; *c1 = nupsCRC24c_1u; return 1; }
    return 0;
}

static int batch(void) {
    static char line[1 << 17];
    while (fgets(line, sizeof line, stdin)) {
        char cmd[16], a[32768], b[32768], w[8], prep[64];
        unsigned long long poly, init, pp;
        long len, soff, doff, nbits;
        size_t n, m;
        int null_a, null_b;
        Crc8 c8;
        Crc1 c1;
        Nup32u crc = 0xDEADBEEFu;
        if (sscanf(line, "%15s", cmd) != 1) continue;
        if (strcmp(cmd, "crc8") == 0 && sscanf(line, "%*s %7s %32767s %ld", w, a, &len) == 3 &&
            pick(w, &c8, &c1)) {
            unsigned char* src = parse_hex(a, &n, &null_a);
            const NupStatus st = c8(src, (int)len, &crc);
            printf("%d %u\n", st, crc);
            free(src);
        } else if (strcmp(cmd, "crc1") == 0 &&
                   sscanf(line, "%*s %7s %32767s %ld %32767s %ld %ld", w, a, &soff, b, &doff, &nbits) == 6 &&
                   pick(w, &c8, &c1)) {
            unsigned char* src = parse_hex(a, &n, &null_a);
            unsigned char* dst = parse_hex(b, &m, &null_b);
            const NupStatus st = c1(src, (int)soff, dst, (int)doff, (int)nbits);
            printf("%d ", st);
            print_hex(dst, m);
            fputc('\n', stdout);
            free(src);
            free(dst);
        } else if (strcmp(cmd, "crcgen") == 0 &&
                   sscanf(line, "%*s %32767s %ld %lli %63s %lli", a, &len, &poly, prep, &init) == 5) {
            unsigned char* src = parse_hex(a, &n, &null_a);
            Nup64u prepared = 0;
            const Nup64u* pprep = NULL;
            if (strcmp(prep, "null") != 0) {
                prepared = strtoull(prep, NULL, 0);
                pprep = &prepared;
            }
            const NupStatus st = nupsCRC_8u(src, (int)len, poly, pprep, (Nup32u)init, &crc);
            printf("%d %u\n", st, crc);
            free(src);
        } else if (strcmp(cmd, "genpoly") == 0 && sscanf(line, "%*s %lli", &poly) == 1) {
            Nup64u prepared = 0;
            const NupStatus st = nupsGenCRCOptPoly_8u(poly, &prepared);
            pp = prepared;
            printf("%d %llu\n", st, pp);
        } else {
            printf("bad command\n");
        }
        fflush(stdout);
    }
    return 0;
}

static void* read_blob(FILE* f, uint64_t n) {
    void* p = malloc(n ? n : 1);
    if (n && fread(p, 1, n, f) != n) {
        fprintf(stderr, "cref: short input\n");
        exit(2);
    }
    return p;
}

static int mimo(const char* in_path, const char* out_path) {
    typedef NupStatus (*Det)(const Nup16sc* const[2], int, int, int, const Nup16sc* const[48], int,
                             Nup16sc*, int, int, int, int, void*, Nup32f*);
    static const Det dets[4] = {nupsMimoMMSE_1X2_16sc, nupsMimoMMSE_1X4_16sc, nupsMimoMMSE_2X2_16sc,
                                nupsMimoMMSE_2X4_16sc};
    int32_t h[12];
    uint64_t sizes[4];
    int64_t offsets[48];
    unsigned char *ch0, *ch1, *rx, *dst;
    const Nup16sc* chan[2];
    const Nup16sc* table[48];
    Nup32f result[2];
    NupStatus st;
    int j;
    FILE* f = fopen(in_path, "rb");
    FILE* o;
    if (!f || fread(h, sizeof h, 1, f) != 1 || fread(sizes, sizeof sizes, 1, f) != 1 ||
        fread(offsets, sizeof offsets, 1, f) != 1 || h[0] < 0 || h[0] > 3) {
        fprintf(stderr, "cref: bad request %s\n", in_path);
        return 2;
    }
    ch0 = read_blob(f, sizes[0]);
    ch1 = read_blob(f, sizes[1]);
    rx = read_blob(f, sizes[2]);
    dst = read_blob(f, sizes[3]);
    fclose(f);
    memcpy(result, &h[10], sizeof result);
    /* flags: bit 0 channel table null, bit 1/2 entry 0/1 null, bit 3 rx table
     * null, bit 4 dst null, bit 5 layer result null */
    chan[0] = (h[9] & 2) ? NULL : (const Nup16sc*)ch0;
    chan[1] = (h[9] & 4) ? NULL : (const Nup16sc*)ch1;
    for (j = 0; j < 48; ++j) {
        table[j] = offsets[j] < 0 ? NULL : (const Nup16sc*)(rx + offsets[j]);
    }
    st = dets[h[0]]((h[9] & 1) ? NULL : chan, h[1], h[2], h[3], (h[9] & 8) ? NULL : table, h[4],
                    (h[9] & 16) ? NULL : (Nup16sc*)dst, h[5], h[6], h[7], h[8], NULL,
                    (h[9] & 32) ? NULL : result);
    o = fopen(out_path, "wb");
    if (!o) return 2;
    fwrite(&st, sizeof st, 1, o);
    fwrite(result, sizeof result, 1, o);
    fwrite(dst, 1, sizes[3], o);
    fclose(o);
    free(ch0);
    free(ch1);
    free(rx);
    free(dst);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "batch") == 0) return batch();
    if (argc == 4 && strcmp(argv[1], "mimo") == 0) return mimo(argv[2], argv[3]);
    fprintf(stderr, "usage: cref batch | cref mimo IN OUT\n");
    return 2;
}
