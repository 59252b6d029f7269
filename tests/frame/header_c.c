/* SPDX-License-Identifier: MIT */
/* The public header must compile as plain C99 and link against the library. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "nupeq4.h"

/* Calls the library from a plain C program and returns 0 when each check holds, or 1 at the first
   that fails. */
int main(void) {
    const NupLibraryVersion* v = nupeGetLibVersion();
    Nup8u msg[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Nup32u crc = 0;
    NupStatus st;
    if (v == NULL || v->versionMajor != 2021 || strcmp(v->libraryName, "nupE Lumo (q4)") != 0) {
        fputs("version record\n", stderr);
        return 1;
    }
    /* The length and result pointer are valid here, so only the null source can cause the error
       status. */
    st = nupsCRC16_8u(NULL, 9, &crc);
    if (st != nupStatusNullPointer) {
        fputs("null check\n", stderr);
        return 1;
    }
    st = nupsCRC24a_8u(msg, 9, &crc);
    if (st != nupStatusOk || crc != 0xCDE703u) {
        fprintf(stderr, "crc24a: status %d crc 0x%06x\n", (int)st, (unsigned)crc);
        return 1;
    }
    /* This last check fails without a message, only through the exit code. */
    return sizeof(Nup16sc) == 4 ? 0 : 1;
}
