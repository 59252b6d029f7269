// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "frame/own.h"

namespace {

// Checks the public version record: a stable address, exact field values, texts that agree with
// the numbers, and agreement with the internal record.
TEST(Version, SameConstantRecordEveryCall) {
    const NupLibraryVersion* a = nupeGetLibVersion();
    const NupLibraryVersion* b = nupeGetLibVersion();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST(Version, Fields) {
    const NupLibraryVersion* v = nupeGetLibVersion();
    EXPECT_EQ(v->versionMajor, 2021);
    EXPECT_EQ(v->versionMinor, 2);
    EXPECT_EQ(v->versionPatch, 0);
    EXPECT_EQ(v->revision, 0xF3439343u);
    // Comparing four bytes covers both trailing zeros, where a string comparison would stop at the
    // first.
    EXPECT_EQ(0, std::memcmp(v->cpuCode, "q4\0\0", 4));
    EXPECT_STREQ(v->libraryName, "nupE Lumo (q4)");
    EXPECT_STREQ(v->versionText, "2021.2 (r0xf3439343)");
    EXPECT_STREQ(v->buildDate, "Feb 26 2021");
}

TEST(Version, TextIsMadeOfTheNumbers) {
    const NupLibraryVersion* v = nupeGetLibVersion();
    char text[64];
    // From 2021, 2 and 0xF3439343 this builds "2021.2 (r0xf3439343)"; the patch number does not
    // appear in the text.
    std::snprintf(text, sizeof text, "%d.%d (r0x%08x)", static_cast<int>(v->versionMajor),
                  static_cast<int>(v->versionMinor), static_cast<unsigned>(v->revision));
    EXPECT_STREQ(v->versionText, text);
    char name[64];
    // The precision stops reading after two characters, giving "q4".
    std::snprintf(name, sizeof name, "nupE Lumo (%.2s)", v->cpuCode);
    EXPECT_STREQ(v->libraryName, name);
}

TEST(Version, InternalRecordMatches) {
    const NupLibraryVersion* own = owneGetLibVersion();
    const NupLibraryVersion* pub = nupeGetLibVersion();
    // Contents are compared, not addresses, so the two functions may return separate records.
    EXPECT_EQ(own->revision, pub->revision);
    EXPECT_STREQ(own->versionText, pub->versionText);
}

}  // namespace
