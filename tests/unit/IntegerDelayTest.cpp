#include "signal/IntegerDelay.h"

#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
namespace Interpolation = juce::dsp::DelayLineInterpolationTypes;

constexpr int maxBlockSize = 512;

std::vector<float> makeNoise(int numSamples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(numSamples));
    for (auto& s : samples)
        s = uniform(random);
    return samples;
}

// One run: the delay in force for each block and the block's length.
struct Step
{
    int delaySamples;
    int blockSize;
};

struct DelayCase
{
    const char* name;
    int capacitySamples;
    std::vector<Step> steps;
};

// The delays the signal path sets, at their largest rates: look-ahead and its dry paths (up
// to 960 samples), the detector's attack delay, the oversampler's 49 samples, the processor's
// dry path and alignment, and each line's capacity. Several cases change the delay between
// blocks, up and down, across the ring's wrap point.
const std::vector<DelayCase> delayCases = {
    {"look-ahead lines", 8192, {{96, 512}, {96, 300}, {960, 512}, {960, 7}, {0, 1}, {96, 511}}},
    {"oversampler dry path", 8192, {{49, 1}, {49, 512}, {49, 33}, {49, 0}, {49, 512}}},
    {"attack delay changes", 8192, {{132, 64}, {200, 64}, {3, 5}, {1, 1}, {8192, 512}, {7, 9}}},
    {"processor dry path", 4096, {{0, 128}, {145, 512}, {4096, 512}, {4096, 3}, {1105, 400}}},
    {"alignment", 16384, {{16384, 512}, {16384, 512}, {98, 1}, {0, 0}, {98, 512}}},
    {"delay 0 throughout", 8192, {{0, 512}, {0, 1}, {0, 17}}},
    {"maximum delay throughout", 64, {{64, 512}, {64, 63}, {64, 64}, {64, 65}, {64, 512}}},
};

// Feeds the framework's line sample by sample, the way the signal path drives it (push, then
// pop with the block's delay), and the ring block by block, and requires identical outputs.
// With a whole-number delay the Linear line returns v1 + 0·(v2 − v1) and the Thiran line
// v2 + 0·(v1 − state), which equal the stored sample for every finite input (a −0 input may
// come back as +0, which == accepts).
template <typename Interpolator> void expectRingMatches(const DelayCase& delayCase)
{
    SCOPED_TRACE(delayCase.name);
    juce::dsp::DelayLine<float, Interpolator> reference(delayCase.capacitySamples);
    reference.prepare({48000.0, static_cast<juce::uint32>(maxBlockSize), 1});
    IntegerDelay ring;
    ring.prepare(delayCase.capacitySamples, maxBlockSize);

    int total = 0;
    for (const auto& step : delayCase.steps)
        total += step.blockSize;
    const auto input = makeNoise(total, 11);

    std::vector<float> block;
    int start = 0;
    for (const auto& step : delayCase.steps)
    {
        block.assign(input.begin() + start, input.begin() + start + step.blockSize);
        ring.setDelay(step.delaySamples);
        ring.process(block.data(), step.blockSize);

        for (int i = 0; i < step.blockSize; ++i)
        {
            reference.pushSample(0, input[(size_t)(start + i)]);
            const float expected = reference.popSample(0, (float)step.delaySamples);
            ASSERT_EQ(block[(size_t)i], expected) << "sample " << i << " of the block at " << start
                                                  << ", delay " << step.delaySamples;
        }
        start += step.blockSize;
    }
}

TEST(IntegerDelay, MatchesLinearDelayLineAtWholeNumberDelays)
{
    for (const auto& delayCase : delayCases)
        expectRingMatches<Interpolation::Linear>(delayCase);
}

TEST(IntegerDelay, MatchesThiranDelayLineAtWholeNumberDelays)
{
    for (const auto& delayCase : delayCases)
        expectRingMatches<Interpolation::Thiran>(delayCase);
}

TEST(IntegerDelay, MatchesUninterpolatedDelayLine)
{
    for (const auto& delayCase : delayCases)
        expectRingMatches<Interpolation::None>(delayCase);
}

// Hand-worked: a ramp 1, 2, 3, ... delayed by d reads 0 for the first d samples, then the
// ramp d behind; blocks longer than prepared and a delay above the maximum (clamped) too.
TEST(IntegerDelay, DelaysARampByExactlyTheClampedDelay)
{
    struct RampCase
    {
        int maxDelay;
        int preparedBlock;
        int requestedDelay;
        int blockSize;
    };
    const RampCase cases[] = {
        {10, 4, 3, 4}, {10, 4, 10, 13}, {10, 4, 25, 13}, {0, 1, 5, 7}, {100, 64, 0, 200},
    };

    // In place, and from an input into a separate output.
    for (const bool inPlace : {true, false})
    {
        for (const auto& c : cases)
        {
            IntegerDelay delay;
            delay.prepare(c.maxDelay, c.preparedBlock);
            delay.setDelay(c.requestedDelay);
            const int expectedDelay = std::min(c.requestedDelay, c.maxDelay);
            EXPECT_EQ(delay.getDelay(), expectedDelay);

            std::vector<float> input, samples;
            for (int blockIndex = 0; blockIndex < 3; ++blockIndex)
            {
                input.resize((size_t)c.blockSize);
                for (int i = 0; i < c.blockSize; ++i)
                    input[(size_t)i] = (float)(blockIndex * c.blockSize + i + 1);
                samples.assign((size_t)c.blockSize, -1.0f);
                if (inPlace)
                {
                    samples = input;
                    delay.process(samples.data(), c.blockSize);
                }
                else
                {
                    delay.process(input.data(), samples.data(), c.blockSize);
                }

                for (int i = 0; i < c.blockSize; ++i)
                {
                    const int n = blockIndex * c.blockSize + i;
                    const float expected =
                        n < expectedDelay ? 0.0f : (float)(n - expectedDelay + 1);
                    ASSERT_EQ(samples[(size_t)i], expected)
                        << "n = " << n << ", max delay " << c.maxDelay << ", delay "
                        << expectedDelay << (inPlace ? ", in place" : ", into an output");
                }
            }
        }
    }
}

// The detector's level line starts from "no signal": the framework's line is primed by pushing
// the level through its whole capacity, the ring by fill. Both must then read the same.
TEST(IntegerDelay, FillMatchesAPrimedDelayLine)
{
    constexpr int capacity = 300;
    constexpr float silenceDb = -200.0f;
    juce::dsp::DelayLine<float, Interpolation::Linear> reference(capacity);
    reference.prepare({48000.0, 64u, 1});
    for (int i = 0; i <= capacity; ++i)
    {
        reference.pushSample(0, silenceDb);
        reference.popSample(0);
    }
    IntegerDelay ring;
    ring.prepare(capacity, 64);
    ring.fill(silenceDb);

    const auto input = makeNoise(640, 3);
    std::vector<float> block(64);
    for (int start = 0; start < 640; start += 64)
    {
        const int delay = start < 320 ? capacity : 132;
        std::copy_n(input.begin() + start, 64, block.begin());
        ring.setDelay(delay);
        ring.process(block.data(), 64);
        for (int i = 0; i < 64; ++i)
        {
            reference.pushSample(0, input[(size_t)(start + i)]);
            ASSERT_EQ(block[(size_t)i], reference.popSample(0, (float)delay)) << start + i;
        }
    }
}

// A block only written (its delayed output unused) must leave the same history as one
// processed: a line that writes every other block reads the same as one that processes all.
TEST(IntegerDelay, WritingABlockKeepsTheSameHistoryAsProcessingIt)
{
    for (const auto& delayCase : delayCases)
    {
        SCOPED_TRACE(delayCase.name);
        IntegerDelay processedEveryBlock;
        IntegerDelay writtenEveryOtherBlock;
        processedEveryBlock.prepare(delayCase.capacitySamples, maxBlockSize);
        writtenEveryOtherBlock.prepare(delayCase.capacitySamples, maxBlockSize);

        int start = 0;
        bool writeOnly = true;
        for (const auto& step : delayCase.steps)
        {
            const auto input = makeNoise(step.blockSize, (unsigned)(start + 1));
            auto expected = input;
            auto actual = input;
            processedEveryBlock.setDelay(step.delaySamples);
            writtenEveryOtherBlock.setDelay(step.delaySamples);
            processedEveryBlock.process(expected.data(), step.blockSize);
            if (writeOnly)
            {
                writtenEveryOtherBlock.write(actual.data(), step.blockSize);
            }
            else
            {
                writtenEveryOtherBlock.process(actual.data(), step.blockSize);
                ASSERT_EQ(actual, expected) << "block at " << start;
            }
            writeOnly = !writeOnly;
            start += step.blockSize;
        }
    }

    // Blocks longer than prepared are written in pieces, like process.
    IntegerDelay processed;
    IntegerDelay written;
    processed.prepare(40, 16);
    written.prepare(40, 16);
    processed.setDelay(37);
    written.setDelay(37);
    auto longBlock = makeNoise(100, 8);
    auto copy = longBlock;
    processed.process(longBlock.data(), 100);
    written.write(copy.data(), 100);
    auto expected = makeNoise(50, 9);
    auto actual = expected;
    processed.process(expected.data(), 50);
    written.process(actual.data(), 50);
    EXPECT_EQ(actual, expected);
}

TEST(IntegerDelay, ResetForgetsTheHistory)
{
    IntegerDelay delay;
    delay.prepare(50, 16);
    delay.setDelay(20);
    auto first = makeNoise(16, 5);
    delay.process(first.data(), 16);
    delay.reset();

    std::vector<float> ones(16, 1.0f);
    delay.process(ones.data(), 16);
    for (float s : ones)
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(delay.getDelay(), 20);
}

TEST(IntegerDelay, ProcessingDoesNotAllocate)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    IntegerDelay delay;
    delay.prepare(8192, maxBlockSize);
    auto samples = makeNoise(3 * maxBlockSize, 2);

    AllocationCounter counter;
    delay.setDelay(960);
    delay.process(samples.data(), 3 * maxBlockSize);
    delay.setDelay(0);
    delay.process(samples.data(), 7);
    delay.reset();
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
