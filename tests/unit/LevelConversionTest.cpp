/*
 * Tests the conversion from sample amplitude to decibels and from decibels to linear gain, once
 * for each SIMD path in the parameter list. SetUp skips any path this processor cannot run. Each
 * test body then holds a ScopedSimdLevel for its path while it runs. The block converters must
 * give, bit for bit, what the single-value conversions give. Both must also stay within
 * maximumErrorDb of double-precision log10 and pow. The inputs are sweeps that step raw float bit
 * patterns across the whole range, plus the floors, their neighbours, zeros, infinities and NaN.
 */
#include "numeric/LevelConversion.h"

#include "support/ScopedSimdLevel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
// Both the level sweep and the gain sweep must keep their worst deviation at or below this. 1e-4
// dB is an amplitude ratio of about 1 + 1.15e-5.
constexpr double maximumErrorDb = 1.0e-4;
// 1021 = 127 × 8 + 4 + 1. Every full block ends in the same pattern as specialRunLength, and the
// sweep's last block is whatever remains.
constexpr int sweepBlockSize = 1021;                // odd: every block ends in the scalar path
constexpr int specialRunLength = 13;                // one step of eight, one of four, one single
constexpr float processorFloorAmplitude = 1.0e-21f; // the detector's floor, −420 dB
constexpr float silenceFloorAmplitude = 1.0e-10f;   // −200 dB, the trackers' "no signal"

// memcpy copies the bit pattern between float and uint32_t, the well-defined way to reinterpret it
// in C++.
float floatFromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsFromFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bitwise equality tells +0 from −0 (0.0f and −0.0f compare unequal here). NaNs are accepted in
// any pair, whatever their payload bits.
bool sameValue(float a, float b)
{
    return bitsFromFloat(a) == bitsFromFloat(b) || (std::isnan(a) && std::isnan(b));
}

// Every stride-th positive float from 0 (denormals included) to the largest finite value,
// each also negated, plus the values where the conversion changes its branch.
std::vector<float> sweepAmplitudes(std::uint32_t stride)
{
    std::vector<float> values;
    const std::uint32_t largest = bitsFromFloat(std::numeric_limits<float>::max());
    // Positive floats order the same as their bit patterns, so stepping the bits walks every
    // binade from +0 up to the largest finite value. Stopping at largest − stride keeps bits +
    // stride / 2 finite.
    for (std::uint32_t bits = 0; bits <= largest - stride; bits += stride)
    {
        values.push_back(floatFromBits(bits));
        // The negative half is offset by half a stride (254 for a stride of 509), so it probes bit
        // patterns the positive half skips.
        values.push_back(-floatFromBits(bits + stride / 2));
    }

    // Each floor with its neighbours just below and just above sits on both sides of the clamp.
    for (float floor : {processorFloorAmplitude, silenceFloorAmplitude})
        values.insert(values.end(),
                      {floor, std::nextafter(floor, 0.0f), std::nextafter(floor, 1.0f), -floor});
    values.insert(values.end(),
                  {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                   std::numeric_limits<float>::min(), 1.0f, -1.0f, 1.41421354f, 1.41421366f,
                   0.70710677f, 2.0f, 0.5f, std::numeric_limits<float>::max()});
    return values;
}

double referenceLevelDb(float sample, float floorAmplitude)
{
    // The reference takes the magnitude in double and clamps it to the floor before log10. A
    // sample of 0 at the 1e-10 floor reads 20 · log10(1e-10) = −200 dB.
    return 20.0 * std::log10(std::max(std::fabs((double)sample), (double)floorAmplitude));
}

// Converts the sweep in odd-sized blocks, so both the vector and the scalar code run, and
// returns the largest deviation from double-precision libm; the block results must also be
// exactly what the single-value (scalar) conversion gives.
double maximumLevelErrorDb(const std::vector<float>& samples, float floorAmplitude)
{
    std::vector<float> levels(samples.size());
    for (size_t start = 0; start < samples.size(); start += sweepBlockSize)
    {
        // The last block is the remainder, so the block converter also sees a length other than
        // 1021.
        const int length = (int)std::min<size_t>(sweepBlockSize, samples.size() - start);
        LevelConversion::levelsDbFromSamples(samples.data() + start, levels.data() + start, length,
                                             floorAmplitude);
    }

    double worst = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const float scalar = LevelConversion::levelDbFromSample(samples[i], floorAmplitude);
        EXPECT_TRUE(sameValue(levels[i], scalar))
            << "sample " << samples[i] << ": block " << levels[i] << ", scalar " << scalar;
        worst =
            std::max(worst, std::fabs(levels[i] - referenceLevelDb(samples[i], floorAmplitude)));
    }
    return worst;
}

// Every test runs on each vector path this processor has; each path must give exactly what the
// scalar single-value conversion gives.
class LevelConversionPaths : public ::testing::TestWithParam<SimdLevel::Level>
{
protected:
    void SetUp() override
    {
        // Skipping here, before the body runs, means no ScopedSimdLevel is ever built for a level
        // this processor lacks.
        if (!ScopedSimdLevel::runsHere(GetParam()))
            GTEST_SKIP() << "this processor lacks " << ScopedSimdLevel::name(GetParam());
    }
};

TEST_P(LevelConversionPaths, LevelsStayWithinTheStatedErrorOverTheWholeFloatRange)
{
    const ScopedSimdLevel limit(GetParam());
    // A stride of 509 gives about 4.2 million positive values and as many negative ones, plus the
    // branch values.
    const auto samples = sweepAmplitudes(509);

    for (float floor : {processorFloorAmplitude, silenceFloorAmplitude})
    {
        SCOPED_TRACE(floor);
        const double worst = maximumLevelErrorDb(samples, floor);
        std::cout << "[ level ] floor " << floor << ": largest error " << worst << " dB\n";
        EXPECT_LE(worst, maximumErrorDb);

        // The signal path runs with denormals flushed; the floor hides them either way.
        juce::ScopedNoDenormals noDenormals;
        // Second pass under ScopedNoDenormals, with the same bound.
        EXPECT_LE(maximumLevelErrorDb(samples, floor), maximumErrorDb);
    }
}

TEST_P(LevelConversionPaths, LevelsOfSpecialValues)
{
    const ScopedSimdLevel limit(GetParam());
    struct Case
    {
        float sample;
        float expectedDb;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0.0f},
        {-1.0f, 0.0f},
        {0.0f, -420.0f},
        {-0.0f, -420.0f},
        {std::numeric_limits<float>::denorm_min(), -420.0f},
        {inf, inf},
        {-inf, inf},
    };

    for (const auto& c : cases)
    {
        float level = 0.0f;
        LevelConversion::levelsDbFromSamples(&c.sample, &level, 1, processorFloorAmplitude);
        // Infinite expectations are compared exactly, because EXPECT_NEAR would take inf − inf,
        // which is NaN, and fail.
        if (std::isinf(c.expectedDb))
            EXPECT_EQ(level, c.expectedDb) << c.sample;
        else
            EXPECT_NEAR(level, c.expectedDb, 1.0e-4) << c.sample;
        // Thirteen copies converted in place (same input and output pointer). Each must match the
        // length-1 result bit for bit.
        std::vector<float> run(specialRunLength, c.sample);
        LevelConversion::levelsDbFromSamples(run.data(), run.data(), specialRunLength,
                                             processorFloorAmplitude);
        for (float runLevel : run)
            EXPECT_TRUE(sameValue(runLevel, level)) << c.sample;
    }

    // A NaN sample keeps the level NaN, so that the trackers take their falling branch.
    std::vector<float> nans(specialRunLength, std::numeric_limits<float>::quiet_NaN());
    LevelConversion::levelsDbFromSamples(nans.data(), nans.data(), specialRunLength,
                                         processorFloorAmplitude);
    for (float level : nans)
        EXPECT_TRUE(std::isnan(level));
}

// Every stride-th float of the supported level range, both signs.
std::vector<float> sweepLevelsDb(std::uint32_t stride)
{
    std::vector<float> values;
    for (float limit : {LevelConversion::maximumGainDb, -LevelConversion::minimumGainDb})
    {
        // The second pass walks the magnitudes of the lower limit and negates them. Appending the
        // limit itself covers the case where the stride steps past it.
        const float sign = limit == LevelConversion::maximumGainDb ? 1.0f : -1.0f;
        for (std::uint32_t bits = 0; bits <= bitsFromFloat(limit); bits += stride)
            values.push_back(sign * floatFromBits(bits));
        values.push_back(sign * limit);
    }
    for (float db = -758.0f; db <= 767.0f; db += 0.5f) // octave boundaries and ties
        values.push_back(db);
    return values;
}

TEST_P(LevelConversionPaths, GainsStayWithinTheStatedErrorOverTheSupportedRange)
{
    const ScopedSimdLevel limit(GetParam());
    const auto levels = sweepLevelsDb(127);
    std::vector<float> gains(levels.size());
    for (size_t start = 0; start < levels.size(); start += sweepBlockSize)
    {
        const int length = (int)std::min<size_t>(sweepBlockSize, levels.size() - start);
        LevelConversion::gainsFromDb(levels.data() + start, gains.data() + start, length);
    }

    double worst = 0.0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        // The block result must equal gainFromDb bit for bit and stay strictly positive across the
        // supported range. The error is the dB of the ratio to the double reference, so it is
        // relative.
        ASSERT_TRUE(sameValue(gains[i], LevelConversion::gainFromDb(levels[i]))) << levels[i];
        ASSERT_GT(gains[i], 0.0f) << levels[i];
        const double reference = std::pow(10.0, (double)levels[i] / 20.0);
        worst = std::max(worst, std::fabs(20.0 * std::log10((double)gains[i] / reference)));
    }
    std::cout << "[ gain ] largest error " << worst << " dB\n";
    EXPECT_LE(worst, maximumErrorDb);
}

TEST_P(LevelConversionPaths, GainsOfSpecialValues)
{
    const ScopedSimdLevel limit(GetParam());
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float levelDb;
        float expectedGain;
    };
    const Case cases[] = {
        {0.0f, 1.0f},    {-0.0f, 1.0f},       {std::numeric_limits<float>::denorm_min(), 1.0f},
        {-800.0f, 0.0f}, {-inf, 0.0f},        {800.0f, inf},
        {inf, inf},      {-200.0f, 1.0e-10f}, {20.0f, 10.0f},
    };

    for (const auto& c : cases)
    {
        std::vector<float> gains(specialRunLength, c.levelDb);
        LevelConversion::gainsFromDb(gains.data(), gains.data(), specialRunLength);
        for (float gain : gains)
        {
            // Exact comparison for infinite, 0 and 1, because the ratio test would divide by zero
            // or by infinity. The other cases allow a relative 2e-6, about 1.7e-5 dB.
            if (std::isinf(c.expectedGain) || c.expectedGain == 0.0f || c.expectedGain == 1.0f)
                EXPECT_EQ(gain, c.expectedGain) << c.levelDb;
            else
                EXPECT_NEAR(gain / c.expectedGain, 1.0f, 2.0e-6f) << c.levelDb;
        }
    }

    std::vector<float> nans(specialRunLength, std::numeric_limits<float>::quiet_NaN());
    LevelConversion::gainsFromDb(nans.data(), nans.data(), specialRunLength);
    for (float gain : nans)
        EXPECT_TRUE(std::isnan(gain));
}
// Three paths, named by ScopedSimdLevel::name so each test's name shows the path it ran.
INSTANTIATE_TEST_SUITE_P(Paths, LevelConversionPaths,
                         ::testing::Values(SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2),
                         [](const auto& info) { return ScopedSimdLevel::name(info.param); });
} // namespace
