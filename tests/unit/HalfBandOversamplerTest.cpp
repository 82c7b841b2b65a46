#include "signal/HalfBandOversampler.h"

#include "support/AllocationCounter.h"
#include "support/ScopedSimdLevel.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;

constexpr int maxBlockSize = 512;

// The framework's oversampler as the dynamics channel builds it: one channel, one 2x
// half-band equiripple stage at maximum quality, no integer-latency compensation.
struct Reference
{
    Reference() { oversampling.initProcessing(static_cast<size_t>(maxBlockSize)); }

    JuceOversampling oversampling{1, 1, JuceOversampling::filterHalfBandFIREquiripple, true, false};
};

enum class Signal
{
    uniformNoise,
    fullScaleSquare,
    fullScaleNoise,
    tinyNoise,
};

std::vector<float> makeSignal(Signal kind, int numSamples)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(numSamples));

    for (int i = 0; i < numSamples; ++i)
    {
        float& s = samples[static_cast<size_t>(i)];
        switch (kind)
        {
        case Signal::uniformNoise:
            s = uniform(random);
            break;
        case Signal::fullScaleSquare: // the worst case for the filter sums: +1, +1, -1, -1 ...
            s = (i / 2) % 2 == 0 ? 1.0f : -1.0f;
            break;
        case Signal::fullScaleNoise:
            s = uniform(random) < 0.0f ? -1.0f : 1.0f;
            break;
        case Signal::tinyNoise:
            s = 1.0e-30f * uniform(random);
            break;
        }
    }
    return samples;
}

// Index of the first sample where the two differ (bit patterns compared through ==, which
// also tells NaN apart), or -1.
int firstDifference(const float* a, const float* b, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (!(a[i] == b[i]))
            return i;
    return -1;
}

// A memoryless shaper run on the oversampled signal, like the saturator does between the
// two directions, so that down-sampling sees content that is not band-limited.
float shape(float x)
{
    return std::tanh(3.0f * x);
}

struct BlockPlan
{
    const char* name;
    std::vector<int> blockSizes;
};

const std::vector<BlockPlan> blockPlans = {
    {"full blocks", {512, 512, 512, 512}},
    {"odd sizes with empty blocks", {1, 0, 7, 3, 511, 0, 1, 1, 2, 5, 509, 13, 0, 64, 3}},
    {"single samples", std::vector<int>(300, 1)},
    {"shorter than the filter histories", {17, 19, 21, 39, 40, 59, 60, 61, 3, 2}},
};

std::string
signalAndPathName(const ::testing::TestParamInfo<std::tuple<Signal, SimdLevel::Level>>& info)
{
    static const char* const signalNames[] = {"UniformNoise", "FullScaleSquare", "FullScaleNoise",
                                              "TinyNoise"};
    return std::string(signalNames[static_cast<int>(std::get<0>(info.param))]) +
           ScopedSimdLevel::name(std::get<1>(info.param));
}

class HalfBandOversamplerVersusJuce
    : public ::testing::TestWithParam<std::tuple<Signal, SimdLevel::Level>>
{
};

// Runs both oversamplers over the same signal in the same blocks, shapes the oversampled
// signal identically, and compares both directions sample for sample. The polyphase sums
// form every output with the same operations in the same order as the framework's loop, so
// both directions are required to be bit-identical, not merely close, on every vector path.
TEST_P(HalfBandOversamplerVersusJuce, UpAndDownAreBitIdenticalForEveryBlockPlan)
{
    const auto [signal, level] = GetParam();
    if (!ScopedSimdLevel::runsHere(level))
        GTEST_SKIP() << "this processor lacks " << ScopedSimdLevel::name(level);
    const ScopedSimdLevel limit(level);

    for (const auto& plan : blockPlans)
    {
        SCOPED_TRACE(plan.name);
        Reference reference;
        HalfBandOversampler oversampler;
        oversampler.prepare(maxBlockSize);

        const int total = std::accumulate(plan.blockSizes.begin(), plan.blockSizes.end(), 0);
        const auto input = makeSignal(signal, total);
        std::vector<float> referenceBlock(maxBlockSize), output(maxBlockSize);
        std::vector<float> oversampled(2 * maxBlockSize);

        int start = 0;
        for (const int size : plan.blockSizes)
        {
            std::copy_n(input.begin() + start, size, referenceBlock.begin());
            float* channels[] = {referenceBlock.data()};
            juce::dsp::AudioBlock<float> block(channels, 1, static_cast<size_t>(size));
            auto referenceUp = reference.oversampling.processSamplesUp(block);
            oversampler.processUp(input.data() + start, oversampled.data(), size);

            float* referenceOversampled = referenceUp.getChannelPointer(0);
            ASSERT_EQ(firstDifference(referenceOversampled, oversampled.data(), 2 * size), -1)
                << "up-sampled block starting at " << start;

            for (int j = 0; j < 2 * size; ++j)
            {
                referenceOversampled[j] = shape(referenceOversampled[j]);
                oversampled[(size_t)j] = shape(oversampled[(size_t)j]);
            }

            reference.oversampling.processSamplesDown(block);
            oversampler.processDown(oversampled.data(), output.data(), size);
            ASSERT_EQ(firstDifference(referenceBlock.data(), output.data(), size), -1)
                << "down-sampled block starting at " << start;

            start += size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignalsAndPaths, HalfBandOversamplerVersusJuce,
    ::testing::Combine(::testing::Values(Signal::uniformNoise, Signal::fullScaleSquare,
                                         Signal::fullScaleNoise, Signal::tinyNoise),
                       ::testing::Values(SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2)),
    signalAndPathName);

TEST(HalfBandOversampler, ReportsTheFrameworksLatencyOf49HostSamples)
{
    Reference reference;
    HalfBandOversampler oversampler;
    oversampler.prepare(maxBlockSize);

    EXPECT_EQ(oversampler.getUpFilterOrder(), 118);
    EXPECT_EQ(oversampler.getDownFilterOrder(), 78);
    EXPECT_EQ(oversampler.getLatencyInSamples(), reference.oversampling.getLatencyInSamples());
    EXPECT_EQ(oversampler.getLatencyInSamples(), 49.0f);
}

// Independent of the framework: both filters are linear-phase, so an impulse sent through up-
// and down-sampling comes out symmetric about, and largest at, the reported latency.
TEST(HalfBandOversampler, ImpulseResponseIsCentredOnTheReportedLatency)
{
    constexpr int length = 128;
    HalfBandOversampler oversampler;
    oversampler.prepare(length);

    std::vector<float> impulse(length, 0.0f), oversampled(2 * length), output(length);
    impulse[0] = 1.0f;
    oversampler.processUp(impulse.data(), oversampled.data(), length);
    oversampler.processDown(oversampled.data(), output.data(), length);

    const int latency = static_cast<int>(oversampler.getLatencyInSamples());
    const auto peak = std::max_element(output.begin(), output.end()) - output.begin();
    EXPECT_EQ(peak, latency);
    const float dcGain = std::accumulate(output.begin(), output.end(), 0.0f);
    EXPECT_NEAR(dcGain, 1.0f, 1.0e-3f);
    for (int k = 1; k <= latency; ++k)
        EXPECT_NEAR(output[(size_t)(latency - k)], output[(size_t)(latency + k)], 1.0e-6f)
            << "k = " << k;
}

// A reset must forget everything: the output after it equals that of a fresh instance, and
// both equal the framework's after its own reset.
TEST(HalfBandOversampler, ResetMatchesAFreshInstanceAndTheFrameworksReset)
{
    const auto first = makeSignal(Signal::uniformNoise, 300);
    const auto second = makeSignal(Signal::fullScaleSquare, 300);
    Reference reference;
    HalfBandOversampler used, fresh;
    used.prepare(maxBlockSize);
    fresh.prepare(maxBlockSize);

    std::vector<float> scratch(600), input(first), down(300);
    float* channels[] = {input.data()};
    juce::dsp::AudioBlock<float> block(channels, 1, 300);
    reference.oversampling.processSamplesUp(block);
    reference.oversampling.processSamplesDown(block);
    used.processUp(first.data(), scratch.data(), 300);
    used.processDown(scratch.data(), down.data(), 300);

    reference.oversampling.reset();
    used.reset();

    std::vector<float> usedUp(600), freshUp(600), usedDown(300), freshDown(300);
    std::copy(second.begin(), second.end(), input.begin());
    auto referenceUp = reference.oversampling.processSamplesUp(block);
    used.processUp(second.data(), usedUp.data(), 300);
    fresh.processUp(second.data(), freshUp.data(), 300);
    EXPECT_EQ(firstDifference(usedUp.data(), freshUp.data(), 600), -1);
    EXPECT_EQ(firstDifference(referenceUp.getChannelPointer(0), usedUp.data(), 600), -1);

    reference.oversampling.processSamplesDown(block);
    used.processDown(usedUp.data(), usedDown.data(), 300);
    fresh.processDown(freshUp.data(), freshDown.data(), 300);
    EXPECT_EQ(firstDifference(usedDown.data(), freshDown.data(), 300), -1);
    EXPECT_EQ(firstDifference(input.data(), usedDown.data(), 300), -1);
}

// Blocks longer than prepared are processed in pieces; the result is the same as feeding
// the framework the same signal in prepared-size blocks. Down-sampling may run in place.
TEST(HalfBandOversampler, LongBlocksAndInPlaceDownSamplingGiveTheSameResult)
{
    constexpr int preparedSize = 64;
    constexpr int total = 1000;
    const auto input = makeSignal(Signal::uniformNoise, total);

    HalfBandOversampler pieces, whole;
    pieces.prepare(preparedSize);
    whole.prepare(preparedSize);

    std::vector<float> piecesUp(2 * total), piecesDown(total), wholeUp(2 * total);
    for (int start = 0; start < total; start += preparedSize)
    {
        const int size = std::min(preparedSize, total - start);
        pieces.processUp(input.data() + start, piecesUp.data() + 2 * start, size);
        pieces.processDown(piecesUp.data() + 2 * start, piecesDown.data() + start, size);
    }

    whole.processUp(input.data(), wholeUp.data(), total);
    EXPECT_EQ(firstDifference(piecesUp.data(), wholeUp.data(), 2 * total), -1);

    whole.processDown(wholeUp.data(), wholeUp.data(), total); // in place
    EXPECT_EQ(firstDifference(piecesDown.data(), wholeUp.data(), total), -1);
}

TEST(HalfBandOversampler, ProcessingAndResetDoNotAllocate)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    HalfBandOversampler oversampler;
    oversampler.prepare(maxBlockSize);
    const auto input = makeSignal(Signal::uniformNoise, 2 * maxBlockSize);
    std::vector<float> oversampled(4 * maxBlockSize), output(2 * maxBlockSize);

    AllocationCounter counter;
    oversampler.processUp(input.data(), oversampled.data(), 2 * maxBlockSize);
    oversampler.processDown(oversampled.data(), output.data(), 2 * maxBlockSize);
    oversampler.reset();
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
