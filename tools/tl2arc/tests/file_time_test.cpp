// FILETIME values as ISO 8601 text and back, exactly.
#include "file_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tl2arc {
namespace {

// Checks the conversion between 64-bit counts of 100 ns ticks since 1601 and their text in both
// directions, with known pairs, a sweep over the range, and text that must give no value.
TEST(FileTimeTest, KnownTimesAndTheirText) {
    struct Case {
        std::uint64_t fileTime;
        const char* text;
    };
    const Case cases[] = {
        {0, "1601-01-01T00:00:00.0000000Z"},
        {116'444'736'000'000'000ull, "1970-01-01T00:00:00.0000000Z"},
        {133'536'384'001'234'567ull, "2024-02-29T00:00:00.1234567Z"},
        {125'911'584'000'000'000ull, "2000-01-01T00:00:00.0000000Z"},
        {UINT64_MAX, "60056-05-28T05:36:10.9551615Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTimeToText(c.fileTime), c.text);
        EXPECT_EQ(fileTimeFromText(c.text), c.fileTime) << c.text;
    }
    // The fraction may be absent or short when read: ".5" is 5,000,000 ticks, not 5. Text that is
    // written has seven digits.
    EXPECT_EQ(fileTimeFromText("1970-01-01T00:00:01Z"), 116'444'736'010'000'000ull);
    EXPECT_EQ(fileTimeFromText("1970-01-01T00:00:00.5Z"), 116'444'736'005'000'000ull);
}

TEST(FileTimeTest, EveryValueRoundTrips) {
    // Tripling crosses the range in 32 values, and the bound keeps value * 3 from overflowing.
    for (std::uint64_t value = 1; value < UINT64_MAX / 3; value = value * 3 + 12345) {
        EXPECT_EQ(fileTimeFromText(fileTimeToText(value)), value) << fileTimeToText(value);
    }
}

TEST(FileTimeTest, MalformedOrOutOfRangeTextIsRefused) {
    // The range is tested at both ends: one second before 1601, and 11 seconds where the largest
    // value ends at 10.9551615.
    for (const char* text :
         {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
          "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:00",
          "2024-01-01 00:00:00Z", "2024-01-01T00:00:00.12345678Z", "2024-01-01T00:00:00.Z",
          "1600-12-31T23:59:59Z", "60056-05-28T05:36:11Z", "99999-01-01T00:00:00Z",
          "924-01-01T00:00:00Z", "2024-1-01T00:00:00Z", "+024-01-01T00:00:00Z"}) {
        EXPECT_FALSE(fileTimeFromText(text)) << text;
    }
}

}  // namespace
}  // namespace tl2arc
