#include "numeric/Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

struct Design
{
    const char* name;
    Coefficients::Ptr coefficients;
};

std::vector<Design> designs()
{
    return {{"low-pass 5500 Hz at 48 kHz", Coefficients::makeLowPass(48000.0, 5500.0f)},
            {"high-pass 170 Hz at 48 kHz", Coefficients::makeHighPass(48000.0, 170.0f)},
            {"high shelf 19.4 kHz at 96 kHz",
             Coefficients::makeHighShelf(96000.0, 19400.0f, 0.37f, 1.0592537f)}};
}

Biquad biquadOf(const Coefficients& design)
{
    const float* c = design.getRawCoefficients();
    Biquad filter;
    filter.setCoefficients(c[0], c[1], c[2], c[3], c[4]);
    return filter;
}

// Noise that falls silent half-way, so that the states decay through the range where the
// framework flushes them to zero at the end of a block.
std::vector<float> noiseThenSilence(int numSamples)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples((size_t)numSamples, 0.0f);
    for (int i = 0; i < numSamples / 2; ++i)
        samples[(size_t)i] = uniform(random);
    return samples;
}

const int blockSizes[] = {1, 7, 64, 511, 3, 0, 256};
constexpr int totalSamples = 48000;

// Runs the framework's filter and the Biquad over the same signal in the same blocks; every
// output sample must be the same float.
TEST(Biquad, IsBitIdenticalToTheFrameworksSecondOrderFilter)
{
    for (const auto& design : designs())
    {
        SCOPED_TRACE(design.name);
        juce::dsp::IIR::Filter<float> reference(design.coefficients);
        Biquad filter = biquadOf(*design.coefficients);
        auto expected = noiseThenSilence(totalSamples);
        auto actual = expected;

        int start = 0;
        for (int block = 0; start < totalSamples; ++block)
        {
            const int size =
                std::min(blockSizes[block % std::size(blockSizes)], totalSamples - start);
            float* channels[] = {expected.data() + start};
            juce::dsp::AudioBlock<float> audio(channels, 1, (size_t)size);
            reference.process(juce::dsp::ProcessContextReplacing<float>(audio));
            reference.snapToZero();
            filter.process(actual.data() + start, size);
            start += size;
        }

        for (int i = 0; i < totalSamples; ++i)
            ASSERT_EQ(actual[(size_t)i], expected[(size_t)i]) << "sample " << i;
    }
}

TEST(Biquad, ACascadeAndAPairInOnePassEqualSeparatePassesAndResetClearsTheState)
{
    const auto all = designs();
    Biquad first = biquadOf(*all[0].coefficients), second = biquadOf(*all[1].coefficients);
    Biquad firstAlone = first, secondAlone = second;
    auto cascaded = noiseThenSilence(4096);
    auto twoPasses = cascaded;

    for (int start = 0; start < 4096; start += 512)
    {
        Biquad::processCascade(first, second, cascaded.data() + start, 512);
        firstAlone.process(twoPasses.data() + start, 512);
        secondAlone.process(twoPasses.data() + start, 512);
    }
    EXPECT_EQ(cascaded, twoPasses);

    // Two channels through two filters in one pass, as each alone.
    Biquad left = biquadOf(*all[2].coefficients), right = biquadOf(*all[0].coefficients);
    Biquad leftAlone = left, rightAlone = right;
    auto leftPair = noiseThenSilence(4096), rightPair = twoPasses;
    auto leftSingle = leftPair, rightSingle = rightPair;
    for (int start = 0; start < 4096; start += 512)
    {
        Biquad::processPair(left, leftPair.data() + start, right, rightPair.data() + start, 512);
        leftAlone.process(leftSingle.data() + start, 512);
        rightAlone.process(rightSingle.data() + start, 512);
    }
    EXPECT_EQ(leftPair, leftSingle);
    EXPECT_EQ(rightPair, rightSingle);

    // After a reset the filter answers an impulse with b0 first, as a fresh one does.
    first.reset();
    float impulse[] = {1.0f, 0.0f};
    first.process(impulse, 2);
    EXPECT_EQ(impulse[0], first.coefficient(0));
}
} // namespace
