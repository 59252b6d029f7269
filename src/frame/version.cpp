// SPDX-License-Identifier: MIT
#include "frame/own.h"
#include "version_config.h"

#define NUP_STR2(x) #x
#define NUP_STR(x) NUP_STR2(x)

namespace {

// The text is built from the same numbers as the record's fields.
constexpr char kVersionText[] = NUP_STR(NUPEQ4_VERSION_MAJOR) "." NUP_STR(NUPEQ4_VERSION_MINOR) " (r0xf3439343)";

constexpr bool hexMatches(const char* text, Nup32u value) {
    for (int i = 0; i < 8; ++i) {
        const unsigned nib = (value >> (28 - 4 * i)) & 0xFu;
        const char want = static_cast<char>(nib < 10 ? '0' + nib : 'a' + nib - 10);
        if (text[i] != want) return false;
    }
    return text[8] == ')';
}
static_assert(hexMatches(kVersionText + sizeof(kVersionText) - 10, NUPEQ4_REVISION),
              "version text must show the revision in lower-case hex");

const NupLibraryVersion kVersion = {
    NUPEQ4_VERSION_MAJOR,
    NUPEQ4_VERSION_MINOR,
    NUPEQ4_VERSION_PATCH,
    NUPEQ4_REVISION,
    {'q', '4', '\0', '\0'},
    "nupE Lumo (q4)",
    kVersionText,
    NUPEQ4_BUILD_DATE,
};

}  // namespace

const NupLibraryVersion* owneGetLibVersion() { return &kVersion; }
