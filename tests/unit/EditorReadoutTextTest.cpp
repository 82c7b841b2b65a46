/*
 * Checks the readoutText formatters against tables of values and the exact strings they must
 * return. Each test walks its table and streams the input value into any failure message, so a
 * failing row names itself.
 */
#include "editor/ReadoutText.h"

#include <gtest/gtest.h>

namespace
{
// One table row: an input value and the text its formatter must return.
struct TextCase
{
    float value;
    const char* text;
};

// Thresholds: above 999.9 Hz kilohertz with one decimal; low cut above 49.9 Hz whole hertz,
// below with one decimal; look-ahead above 9.99 ms whole, below with one decimal. Whole numbers
// round half to even.
TEST(ReadoutText, LowCut)
{
    // 170.5 and 171.5 show round-half-to-even (170, 172). 999.9 stays in hertz but rounds up to
    // "1000Hz".
    const TextCase table[] = {{999.0f, "999Hz"},   {1000.0f, "1.0kHz"}, {50.0f, "50Hz"},
                              {49.0f, "49.0Hz"},   {0.0f, "0.0Hz"},     {170.0f, "170Hz"},
                              {170.5f, "170Hz"},   {171.5f, "172Hz"},   {20.0f, "20.0Hz"},
                              {1500.0f, "1.5kHz"}, {5000.0f, "5.0kHz"}, {999.9f, "1000Hz"},
                              {49.9f, "49.9Hz"}};
    for (const auto& row : table)
        EXPECT_EQ(readoutText::lowCut(row.value), row.text) << row.value;
}

TEST(ReadoutText, HighCut)
{
    const TextCase table[] = {{999.0f, "999Hz"},   {1000.0f, "1.0kHz"},   {150.0f, "150Hz"},
                              {5500.0f, "5.5kHz"}, {22000.0f, "22.0kHz"}, {150.5f, "150Hz"},
                              {151.5f, "152Hz"}};
    for (const auto& row : table)
        EXPECT_EQ(readoutText::highCut(row.value), row.text) << row.value;
}

TEST(ReadoutText, Lookahead)
{
    // 9.99 stays in the one-decimal range, yet rounds up to "10.0ms".
    const TextCase table[] = {
        {9.9f, "9.9ms"}, {10.0f, "10ms"}, {0.0f, "0.0ms"}, {2.0f, "2.0ms"}, {9.99f, "10.0ms"}};
    for (const auto& row : table)
        EXPECT_EQ(readoutText::lookahead(row.value), row.text) << row.value;
}

TEST(ReadoutText, LoudnessHasOneDecimalAndNoUnit)
{
    // Loudness has no range switch: -14.26 becomes "-14.3" and 3.04 becomes "3.0".
    const TextCase table[] = {
        {-14.26f, "-14.3"}, {-200.0f, "-200.0"}, {0.0f, "0.0"}, {3.04f, "3.0"}};
    for (const auto& row : table)
        EXPECT_EQ(readoutText::loudness(row.value), row.text) << row.value;
}
} // namespace
