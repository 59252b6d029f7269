// SPDX-License-Identifier: MIT
#include "frame/own.h"
#include "version_config.h"

// Builds one constant record describing the library and hands out its address. While compiling, it
// checks the version text against the numbers in that record, so a mismatch stops the build.
#define NUP_VERSION_STR2(x) #x
// The extra level expands x first; used directly, the inner macro would give the macro's name
// instead of its number.
#define NUP_VERSION_STR(x) NUP_VERSION_STR2(x)

// The public header's version macros are the project's version.
static_assert(NUPEQ4_VERSION_MAJOR == NUPEQ4_CONFIG_VERSION_MAJOR &&
                  NUPEQ4_VERSION_MINOR == NUPEQ4_CONFIG_VERSION_MINOR &&
                  NUPEQ4_VERSION_PATCH == NUPEQ4_CONFIG_VERSION_PATCH,
              "NUPEQ4_VERSION_* in include/nupeq4.h differ from project(VERSION) in CMakeLists.txt");

namespace {

// The text is made by the build from the same numbers as the record's fields
// (src/CMakeLists.txt); the checks below hold the two together.
constexpr char kVersionText[] = NUPEQ4_VERSION_TEXT;

// Counts the digits, compares them from the last back, then requires end right after them. For 10
// and a space, text must begin with "10 "; zero counts as one digit.
constexpr bool decimalMatches(const char* text, int value, char end) {
    int digits = 1;
    for (int v = value; v >= 10; v /= 10) ++digits;
    for (int i = digits - 1, v = value; i >= 0; --i, v /= 10) {
        if (text[i] != '0' + v % 10) return false;
    }
    return value >= 0 && text[digits] == end;
}
// The sizeof counts the digits and the terminator, which equals digits plus dot: major 12 gives 3,
// where minor starts.
static_assert(decimalMatches(kVersionText, NUPEQ4_VERSION_MAJOR, '.') &&
                  decimalMatches(kVersionText + sizeof(NUP_VERSION_STR(NUPEQ4_VERSION_MAJOR)),
                                 NUPEQ4_VERSION_MINOR, ' '),
              "version text must start with major.minor");

constexpr bool hexMatches(const char* text, Nup32u value) {
    for (int i = 0; i < 8; ++i) {
        const unsigned nib = (value >> (28 - 4 * i)) & 0xFu;
        const char want = static_cast<char>(nib < 10 ? '0' + nib : 'a' + nib - 10);
        if (text[i] != want) return false;
    }
    return text[8] == ')';
}
// Eight digits, the closing parenthesis and the terminator make the 10.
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
