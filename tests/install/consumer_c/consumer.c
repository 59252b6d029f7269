/* SPDX-License-Identifier: MIT */
/* A C program outside the project, built against the installed library
 * through pkg-config: the version, CRCs with their check values, and one
 * detector call. */
#include <stdio.h>
#include <string.h>

#include <nupeq4.h>

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer_c: %s\n", what);
        ++failures;
    }
}

int main(void) {
    static const Nup8u digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const NupLibraryVersion* v = nupeGetLibVersion();
    Nup32u crc = 0;
    Nup16sc h[8], y[8], out[16];
    const Nup16sc* channel[2];
    const Nup16sc* rx[48];
    Nup32f layer[2] = {0.0f, 0.0f};
    int i;

    expect(v != NULL && strcmp(v->versionText, "2021.2 (r0xf3439343)") == 0, "version text");

    expect(nupsCRC24a_8u(digits, 9, &crc) == nupStatusOk && crc == 0xCDE703u, "CRC24A check value");
    expect(nupsCRC_8u(digits, 9, 0x11021u, NULL, 0xFFFFu, &crc) == nupStatusOk && crc == 0x29B1u,
           "generic CRC with 0x11021");
    expect(nupsCRC24a_8u(digits, 0, &crc) == nupStatusSizeError, "size error for length 0");

    /* One layer, two antennas, one subcarrier (the detector works on blocks of
     * four, so rows hold four samples): antenna 0 at h[0..3], antenna 1 one
     * antenna stride (16 bytes) on. h0 = y0 = 1000 and zeros elsewhere give
     * 1000000 / (1000000 >> 11) = 2049 in the scale 2048 = 1.0. */
    memset(h, 0, sizeof h);
    memset(y, 0, sizeof y);
    h[0].re = 1000;
    y[0].re = 1000;
    channel[0] = h;
    channel[1] = h; /* not read by this detector, but must not be null */
    for (i = 0; i < 48; ++i) {
        rx[i] = y + 4; /* every entry must be a readable row */
    }
    rx[0] = y;      /* antenna 0, symbol 0 */
    rx[12] = y + 4; /* antenna 1, symbol 0 */
    memset(out, 0, sizeof out);
    expect(nupsMimoMMSE_1X2_16sc(channel, 0, 16, 0, rx, 0, out, 0, 64, 1, 1, NULL, layer) == nupStatusOk,
           "1X2 detector status");
    expect(out[0].re == 2049 && out[0].im == 0, "1X2 detector output");
    expect(nupsMimoMMSE_1X2_16sc(channel, 0, 16, 0, rx, 0, out, 0, 64, 13, 1, NULL, layer) ==
               nupStatusSizeError,
           "size error for 13 symbols");

    if (failures == 0) {
        printf("%s %s, CRC24A(\"123456789\") = 0x%06X, 1X2 output (%d, %d)\n", v->libraryName,
               v->versionText, 0xCDE703u, out[0].re, out[0].im);
    }
    return failures == 0 ? 0 : 1;
}
