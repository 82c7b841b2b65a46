#include "signal/LoudnessWindow.h"

#include "support/AllocationCounter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double offsetDb = -0.621;
constexpr float floorDb = -200.0f;

// Magnitude of the analog first-order high-pass s / (s + 1) at 60 Hz after a bilinear transform
// prewarped at its corner: digital frequency f maps to the analog frequency tan(pi f / fs),
// the corner to tan(pi 60 / fs).
double highPassMagnitude(double frequencyHz, double sampleRate)
{
    const double analog = std::tan(pi * frequencyHz / sampleRate);
    const double corner = std::tan(pi * 60.0 / sampleRate);
    return analog / std::sqrt(analog * analog + corner * corner);
}

// Magnitude of the analog high shelf A (A s² + (√A / Q) s + 1) / (s² + (√A / Q) s + A),
// A = √1.585, Q = 0.707, s normalised to the 1500 Hz corner and prewarped like the high-pass.
double shelfMagnitude(double frequencyHz, double sampleRate)
{
    const double a = std::sqrt(1.585);
    const double q = 0.707;
    const std::complex<double> s(0.0, std::tan(pi * frequencyHz / sampleRate) /
                                          std::tan(pi * 1500.0 / sampleRate));
    const auto h =
        a * (a * s * s + std::sqrt(a) / q * s + 1.0) / (s * s + std::sqrt(a) / q * s + a);
    return std::abs(h);
}

double weightingMagnitude(double frequencyHz, double sampleRate)
{
    return highPassMagnitude(frequencyHz, sampleRate) * shelfMagnitude(frequencyHz, sampleRate);
}

// |H(e^jw)| of a biquad with a0 = 1.
double biquadMagnitude(const double (&b)[3], const double (&a)[2], double frequencyHz,
                       double sampleRate)
{
    const auto z1 = std::polar(1.0, -2.0 * pi * frequencyHz / sampleRate);
    return std::abs((b[0] + b[1] * z1 + b[2] * z1 * z1) / (1.0 + a[0] * z1 + a[1] * z1 * z1));
}

// The K-weighting of ITU-R BS.1770 at 48 kHz, from the coefficients published in the
// recommendation: the reference meter measures with this curve.
double kWeightingMagnitude48k(double frequencyHz)
{
    const double shelfB[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double shelfA[2] = {-1.69065929318241, 0.73248077421585};
    const double highPassB[3] = {1.0, -2.0, 1.0};
    const double highPassA[2] = {-1.99004745483398, 0.99007225036621};
    return biquadMagnitude(shelfB, shelfA, frequencyHz, 48000.0) *
           biquadMagnitude(highPassB, highPassA, frequencyHz, 48000.0);
}

double expectedSineLoudness(double frequencyHz, double sampleRate, double amplitude = 1.0)
{
    const double g = amplitude * weightingMagnitude(frequencyHz, sampleRate);
    return 10.0 * std::log10(0.5 * g * g) + offsetDb;
}

// Fills a block from a per-sample generator, the same signal in every channel unless the
// generator is given the channel.
using Generator = std::function<float(int channel, long long sampleIndex)>;

// Pushes totalSamples samples of the generated signal in blocks of blockSize samples.
void pushSignal(LoudnessWindow& window, int numChannels, int blockSize, long long totalSamples,
                const Generator& generator, long long firstSample = 0)
{
    juce::AudioBuffer<float> block(numChannels, blockSize);
    for (long long start = 0; start < totalSamples; start += blockSize)
    {
        const int n = (int)std::min<long long>(blockSize, totalSamples - start);
        block.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample(c, i, generator(c, firstSample + start + i));
        window.push(block);
    }
}

Generator sine(double frequencyHz, double sampleRate, double amplitude = 1.0)
{
    return [=](int, long long n)
    { return (float)(amplitude * std::sin(2.0 * pi * frequencyHz * (double)n / sampleRate)); };
}

Generator sineInChannels(std::vector<int> activeChannels, double frequencyHz, double sampleRate)
{
    return [=](int channel, long long n)
    {
        for (int active : activeChannels)
            if (active == channel)
                return sine(frequencyHz, sampleRate)(channel, n);
        return 0.0f;
    };
}

float steadySineReading(int numChannels, const std::vector<int>& activeChannels)
{
    LoudnessWindow window;
    window.prepare(numChannels, 512, 48000.0);
    pushSignal(window, numChannels, 512, 48000 * 7 / 2,
               sineInChannels(activeChannels, 1000.0, 48000.0));
    return window.readLoudness();
}
} // namespace

TEST(LoudnessWindow, IsHarmlessBeforePrepare)
{
    LoudnessWindow window;
    EXPECT_EQ(window.readLoudness(), floorDb);

    pushSignal(window, 2, 512, 48000, sine(1000.0, 48000.0));
    EXPECT_EQ(window.readLoudness(), floorDb);

    window.prepare(2, 512, 48000.0);
    EXPECT_EQ(window.readLoudness(), floorDb);
}

struct SteadySineCase
{
    double sampleRate;
    double frequencyHz;
    int blockSize;
};

class LoudnessWindowSteadySine : public ::testing::TestWithParam<SteadySineCase>
{
};

TEST_P(LoudnessWindowSteadySine, SettlesAtWeightedPowerMinusOffset)
{
    const auto param = GetParam();
    LoudnessWindow window;
    window.prepare(1, param.blockSize, param.sampleRate);
    pushSignal(window, 1, param.blockSize, (long long)(param.sampleRate * 3.5),
               sine(param.frequencyHz, param.sampleRate));

    EXPECT_NEAR(window.readLoudness(), expectedSineLoudness(param.frequencyHz, param.sampleRate),
                0.01);
}

INSTANTIATE_TEST_SUITE_P(
    FrequenciesAndRates, LoudnessWindowSteadySine,
    ::testing::Values(SteadySineCase{48000.0, 1000.0, 512}, SteadySineCase{48000.0, 40.0, 512},
                      SteadySineCase{48000.0, 100.0, 256}, SteadySineCase{48000.0, 2000.0, 512},
                      SteadySineCase{48000.0, 12000.0, 480}, SteadySineCase{44100.0, 5000.0, 64},
                      SteadySineCase{96000.0, 1000.0, 1024}));

TEST(LoudnessWindow, ReadsLowUntilThreeSecondsHavePassed)
{
    // Unfilled slots count as silence: after 1.5 s of a steady sine half of the 599 completed
    // slots hold signal, so the reading is 10·log10(300/599) below the settled value.
    LoudnessWindow window;
    window.prepare(1, 480, 48000.0);
    pushSignal(window, 1, 480, 72000, sine(1000.0, 48000.0));
    const double completedSlots = 72000.0 / 240.0;
    EXPECT_NEAR(window.readLoudness(),
                expectedSineLoudness(1000.0, 48000.0) + 10.0 * std::log10(completedSlots / 599.0),
                0.01);
}

struct ChannelCase
{
    int numChannels;
    std::vector<int> activeChannels;
    double weightSum; // sum of the channel weights of the active channels
};

TEST(LoudnessWindow, SumsChannelsWithSurroundPairWeighted)
{
    const float oneChannel = steadySineReading(1, {0});
    ASSERT_NEAR(oneChannel, expectedSineLoudness(1000.0, 48000.0), 0.01);

    const ChannelCase cases[] = {
        {2, {0, 1}, 2.0}, {6, {0}, 1.0}, {6, {3}, 1.0},
        {6, {4}, 1.4},    {6, {5}, 1.4}, {6, {0, 1, 2, 3, 4, 5}, 6.8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numChannels << " channels, weight " << c.weightSum);
        EXPECT_NEAR(steadySineReading(c.numChannels, c.activeChannels),
                    oneChannel + 10.0 * std::log10(c.weightSum), 0.002);
    }
}

TEST(LoudnessWindow, IgnoresChannelsBeyondItsOwn)
{
    LoudnessWindow window;
    window.prepare(1, 512, 48000.0);
    // Channel 1 of the pushed buffer is 20 dB louder than channel 0 and must not count.
    pushSignal(window, 2, 512, 48000 * 7 / 2,
               [](int channel, long long n)
               { return (channel == 0 ? 0.1f : 1.0f) * sine(1000.0, 48000.0)(0, n); });
    EXPECT_NEAR(window.readLoudness(), expectedSineLoudness(1000.0, 48000.0, 0.1), 0.01);
}

TEST(LoudnessWindow, SilenceReadsFloor)
{
    for (int numChannels : {1, 2, 6})
    {
        LoudnessWindow window;
        window.prepare(numChannels, 512, 48000.0);
        pushSignal(window, numChannels, 512, 48000 * 4, [](int, long long) { return 0.0f; });
        EXPECT_EQ(window.readLoudness(), floorDb) << numChannels << " channels";
    }

    LoudnessWindow noChannels;
    noChannels.prepare(0, 512, 48000.0);
    EXPECT_EQ(noChannels.readLoudness(), floorDb);
}

TEST(LoudnessWindow, ClosesSlotsEvery220SamplesAcrossBlockBoundariesAt44100)
{
    LoudnessWindow window;
    window.prepare(1, 64, 44100.0);
    pushSignal(window, 1, 64, 219, sine(1000.0, 44100.0));
    EXPECT_EQ(window.readLoudness(), floorDb) << "the first slot is still open after 219 samples";

    pushSignal(window, 1, 64, 1, sine(1000.0, 44100.0), 219);
    EXPECT_GT(window.readLoudness(), -60.0f) << "the first slot closes at sample 220";
}

TEST(LoudnessWindow, ReadingDoesNotDependOnBlockSize)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    const long long totalSamples = 44100 * 3 + 12345;
    std::vector<float> signal((size_t)totalSamples);
    for (auto& x : signal)
        x = noise(random);
    const Generator fromSignal = [&](int, long long n) { return signal[(size_t)n]; };

    LoudnessWindow small, large;
    small.prepare(2, 64, 44100.0);
    large.prepare(2, 512, 44100.0);
    pushSignal(small, 2, 64, totalSamples, fromSignal);
    pushSignal(large, 2, 512, totalSamples, fromSignal);

    EXPECT_GT(large.readLoudness(), -20.0f);
    EXPECT_FLOAT_EQ(small.readLoudness(), large.readLoudness());
}

TEST(LoudnessWindow, PrepareRestartsTheMeasurementAtTheNewRate)
{
    LoudnessWindow window;
    window.prepare(2, 512, 44100.0);
    pushSignal(window, 2, 512, 44100 * 2, sine(1000.0, 44100.0));
    ASSERT_GT(window.readLoudness(), -10.0f);

    window.prepare(2, 512, 96000.0);
    EXPECT_EQ(window.readLoudness(), floorDb);

    // A 40 Hz tone shows whether the filters run with the high-pass corner for the new rate.
    pushSignal(window, 2, 512, 96000 * 7 / 2, sine(40.0, 96000.0));
    EXPECT_NEAR(window.readLoudness(), expectedSineLoudness(40.0, 96000.0) + 10.0 * std::log10(2.0),
                0.01);
}

TEST(LoudnessWindow, WeightsExactlyAsJuceFiltersInEveryChannelCount)
{
    // The weighted samples are those of JUCE's IIR filters with the same coefficients, bit for
    // bit, for a single channel, a pair and channels beyond the pairs, over blocks of varying
    // length that end with states small enough to be snapped to zero.
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Stage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>;
    const double rate = 48000.0;
    const int maxBlock = 512;

    for (const int channels : {1, 2, 6})
    {
        SCOPED_TRACE(channels);
        LoudnessWindow window;
        window.prepare(channels, maxBlock, rate);
        Stage highPass, shelf;
        *highPass.state = *Coefficients::makeFirstOrderHighPass(rate, 60.0f);
        *shelf.state = *Coefficients::makeHighShelf(rate, 1500.0f, 0.707f, 1.585f);
        const juce::dsp::ProcessSpec spec{rate, (juce::uint32)maxBlock, (juce::uint32)channels};
        highPass.prepare(spec);
        shelf.prepare(spec);

        std::mt19937 random(3);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        juce::AudioBuffer<float> block(channels, maxBlock), expected(channels, maxBlock);
        // Loud, then long enough near silence for the states to fall below the snap limit,
        // then a quiet block in which an unsnapped state would still show.
        const std::pair<int, float> blocks[] = {
            {512, 0.5f},    {1, 0.5f},      {77, 0.5f},     {512, 1.0e-9f}, {512, 1.0e-9f},
            {512, 1.0e-9f}, {512, 1.0e-9f}, {512, 1.0e-9f}, {300, 1.0e-6f}, {64, 1.0e-6f}};
        for (const auto& [length, level] : blocks)
        {
            block.setSize(channels, length, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample(ch, i, level * sample(random));
            expected.makeCopyOf(block, true);

            window.push(block);
            juce::dsp::AudioBlock<float> view(expected);
            const juce::dsp::ProcessContextReplacing<float> context(view);
            highPass.process(context);
            shelf.process(context);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(window.workBuffer.getSample(ch, i), expected.getSample(ch, i))
                        << "channel " << ch << " sample " << i << " of " << length;
        }
    }
}

TEST(LoudnessWindow, TwoStereoWindowsPushedTogetherEqualEachPushedAlone)
{
    // pushTwo weights four channels in one pass; each window must end up exactly as if it had
    // been pushed alone: the weighted samples, the slots and the reading, over blocks of varying
    // length that cross slot boundaries and end in near silence.
    const double rate = 44100.0;
    const int maxBlock = 512;
    LoudnessWindow first, second, firstAlone, secondAlone;
    for (auto* window : {&first, &second, &firstAlone, &secondAlone})
        window->prepare(2, maxBlock, rate);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    juce::AudioBuffer<float> a(2, maxBlock), b(2, maxBlock);
    const std::pair<int, float> blocks[] = {{512, 0.5f},    {1, 0.3f},      {77, 0.5f},
                                            {221, 0.2f},    {512, 1.0e-9f}, {512, 1.0e-9f},
                                            {300, 1.0e-6f}, {64, 0.7f}};
    for (int round = 0; round < 40; ++round)
    {
        for (const auto& [length, level] : blocks)
        {
            a.setSize(2, length, false, false, true);
            b.setSize(2, length, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    a.setSample(ch, i, level * sample(random));
                    b.setSample(ch, i, 0.5f * level * sample(random));
                }

            LoudnessWindow::pushTwo(first, a, second, b);
            firstAlone.push(a);
            secondAlone.push(b);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_EQ(first.workBuffer.getSample(ch, i),
                              firstAlone.workBuffer.getSample(ch, i));
                    ASSERT_EQ(second.workBuffer.getSample(ch, i),
                              secondAlone.workBuffer.getSample(ch, i));
                }
        }
    }

    EXPECT_GT(first.readLoudness(), -60.0f);
    EXPECT_EQ(first.readLoudness(), firstAlone.readLoudness());
    EXPECT_EQ(second.readLoudness(), secondAlone.readLoudness());
    EXPECT_NE(first.readLoudness(), second.readLoudness());
}

TEST(LoudnessWindow, PushAndReadDoNotAllocate)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    LoudnessWindow window;
    window.prepare(2, 512, 48000.0);
    juce::AudioBuffer<float> block(2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample(c, i, std::sin(0.1f * (float)i));

    AllocationCounter counter;
    float reading = 0.0f;
    for (int b = 0; b < 400; ++b)
    {
        window.push(block);
        reading = window.readLoudness();
    }
    block.setSize(2, 100, false, false, true);
    window.push(block);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(reading, -20.0f);
}

// Cross-check against libebur128's short-term loudness (3 s window). The two meters differ by
// construction in two ways: the offset (−0.621 here against −0.691 of BS.1770, so this meter
// reads 0.07 dB higher) and the weighting curve (a first-order 60 Hz high-pass and a 1500 Hz
// shelf instead of the BS.1770 shelf and second-order high-pass). The curves stay within
// −0.21 … +0.06 dB of each other from 50 Hz up and part only below that (+3.3 dB at 20 Hz).
// The predicted difference for a signal is therefore 0.07 dB plus the ratio of the signal's
// power under the two curves, computed here from its spectrum; what is left (the 2.995 s
// against 3 s window and the spectrum of the noise generator) is within 0.02 dB.
namespace
{
constexpr double referenceRate = 48000.0;
constexpr double offsetDifferenceDb = -0.621 - -0.691;

// Power ratio under the two curves of a spectrum with density proportional to
// density(f), integrated over lowHz … highHz on a logarithmic grid.
double weightingDifferenceDb(double lowHz, double highHz,
                             const std::function<double(double)>& densityPerLogHz)
{
    double own = 0.0, reference = 0.0;
    const int steps = 20000;
    for (int i = 0; i < steps; ++i)
    {
        const double f = lowHz * std::pow(highHz / lowHz, (i + 0.5) / steps);
        const double d = densityPerLogHz(f);
        own += d * std::pow(weightingMagnitude(f, referenceRate), 2.0);
        reference += d * std::pow(kWeightingMagnitude48k(f), 2.0);
    }
    return 10.0 * std::log10(own / reference);
}

// Runs our window and libebur128 side by side on a stereo signal; calls check after every
// whole second from 3 s on with both readings.
void runSideBySide(double seconds, const Generator& generator,
                   const std::function<void(int second, double own, double reference)>& check)
{
    const int blockSize = 480; // whole slots, so every second ends on a slot boundary
    LoudnessWindow window;
    window.prepare(2, blockSize, referenceRate);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> reference(
        ebur128_init(2, (unsigned long)referenceRate, EBUR128_MODE_S),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    ASSERT_NE(reference, nullptr);

    juce::AudioBuffer<float> block(2, blockSize);
    std::vector<float> interleaved(2 * blockSize);
    const long long totalSamples = (long long)(seconds * referenceRate);
    for (long long start = 0; start < totalSamples; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float x = generator(c, start + i);
                block.setSample(c, i, x);
                interleaved[(size_t)(2 * i + c)] = x;
            }
        window.push(block);
        ASSERT_EQ(ebur128_add_frames_float(reference.get(), interleaved.data(), blockSize),
                  EBUR128_SUCCESS);

        const long long end = start + blockSize;
        if (end % (long long)referenceRate == 0 && end >= 3 * (long long)referenceRate)
        {
            double referenceLoudness = 0.0;
            ASSERT_EQ(ebur128_loudness_shortterm(reference.get(), &referenceLoudness),
                      EBUR128_SUCCESS);
            check((int)(end / (long long)referenceRate), window.readLoudness(), referenceLoudness);
        }
    }
}
} // namespace

TEST(LoudnessWindow, AgreesWithLibebur128OnPinkNoise)
{
    // Independent pink noise per channel (Paul Kellet's filter on white noise: within 0.05 dB
    // of a 1/f slope above about 10 Hz).
    struct Pink
    {
        std::mt19937 random;
        std::uniform_real_distribution<float> white{-1.0f, 1.0f};
        float b[7] = {};
        float next()
        {
            const float w = white(random);
            b[0] = 0.99886f * b[0] + w * 0.0555179f;
            b[1] = 0.99332f * b[1] + w * 0.0750759f;
            b[2] = 0.96900f * b[2] + w * 0.1538520f;
            b[3] = 0.86650f * b[3] + w * 0.3104856f;
            b[4] = 0.55000f * b[4] + w * 0.5329522f;
            b[5] = -0.7616f * b[5] - w * 0.0168980f;
            const float pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f;
            b[6] = w * 0.115926f;
            return 0.05f * pink;
        }
    };
    Pink pink[2] = {Pink{std::mt19937(1)}, Pink{std::mt19937(2)}};

    // Equal power per octave from 10 Hz to the Nyquist frequency.
    const double predicted =
        offsetDifferenceDb + weightingDifferenceDb(10.0, 24000.0, [](double) { return 1.0; });
    double largest = 0.0;
    runSideBySide(
        8.0, [&](int c, long long) { return pink[c].next(); },
        [&](int second, double own, double reference)
        {
            EXPECT_NEAR(own - reference, predicted, 0.02) << "at " << second << " s";
            largest = std::max(largest, std::abs(own - reference - predicted));
        });
    RecordProperty("predictedDifferenceDb", std::to_string(predicted));
    RecordProperty("largestDeviationDb", std::to_string(largest));
}

TEST(LoudnessWindow, AgreesWithLibebur128OnToneSweep)
{
    // Exponential sweep from 30 Hz to 16 kHz over 12 s at −6 dBFS; instantaneous frequency
    // f(t) = f0 · ratio^(t / T). A sweep spends equal time per octave, so the power in a window
    // is spread evenly over the octaves that window covers.
    const double f0 = 30.0, f1 = 16000.0, sweepSeconds = 12.0;
    const double ratio = f1 / f0;
    const double phaseScale = 2.0 * pi * f0 * sweepSeconds / std::log(ratio);
    const Generator sweep = [=](int, long long n)
    {
        const double t = (double)n / referenceRate;
        return (float)(0.5 * std::sin(phaseScale * (std::pow(ratio, t / sweepSeconds) - 1.0)));
    };
    const auto frequencyAt = [=](double t) { return f0 * std::pow(ratio, t / sweepSeconds); };

    double largest = 0.0;
    runSideBySide(sweepSeconds, sweep,
                  [&](int second, double own, double reference)
                  {
                      const double predicted =
                          offsetDifferenceDb + weightingDifferenceDb(frequencyAt(second - 3.0),
                                                                     frequencyAt(second),
                                                                     [](double) { return 1.0; });
                      EXPECT_NEAR(own - reference, predicted, 0.02) << "at " << second << " s";
                      largest = std::max(largest, std::abs(own - reference - predicted));
                  });
    RecordProperty("largestDeviationDb", std::to_string(largest));
}
