/*
 * Tests the tanh approximation, the PowerWindow mean-square meter, and the LevelMatcher, which
 * steers a gain per channel so that a stage's output level follows its input level. Each block
 * drives the matcher in a fixed order: measureInput on the unprocessed signal, applyGain on the
 * stage's output, measureOutput, then updateGain with the block length. Tests set and read its
 * public fields (gainDb, previousGainDb, the level vectors, smoothingCoeff, lastStepDb) to put it
 * in a chosen state and to check a single step. In the worked numbers, one update moves the gain
 * by maxStepDb · tanhApprox(error · blockSize · smoothingCoeff / maxStepDb), then clamps it to the
 * limits. PowerWindow sums squares in fixed-length slots over a ring of 199 slots and reads their
 * mean in dB.
 */
#include "dynamics/LevelMatcher.h"
#include "dynamics/PowerWindow.h"
#include "numeric/TanhApprox.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The rational tanh written out term by term in double precision.
double rationalTanh(double x)
{
    // Odd rational of degree 7 over 6 with leading coefficients 1 and 28. It therefore grows like
    // x / 28 for large |x| instead of settling at 1.
    const double x2 = x * x, x4 = x2 * x2, x6 = x4 * x2;
    return x * (x6 + 378.0 * x4 + 17325.0 * x2 + 135135.0) /
           (28.0 * x6 + 3150.0 * x4 + 62370.0 * x2 + 135135.0);
}

std::vector<float> sineSamples(int numSamples, double frequencyHz, double sampleRate,
                               double amplitude)
{
    std::vector<float> samples((size_t)numSamples);
    // The phase is computed from the sample index, starting at 0, so there is no drift from
    // accumulating an increment.
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t)i] = (float)(amplitude * std::sin(2.0 * pi * frequencyHz * i / sampleRate));
    return samples;
}

// Pushes one channel in blocks of blockSize samples.
void pushInBlocks(PowerWindow& window, const std::vector<float>& samples, int blockSize)
{
    for (size_t start = 0; start < samples.size(); start += (size_t)blockSize)
    {
        const float* channels[] = {samples.data() + start};
        // The last block is shortened to what remains. The single pointer makes a one-channel
        // array.
        window.push(channels, (int)std::min(samples.size() - start, (size_t)blockSize));
    }
}

// The compressor-stage settings of a dynamics channel: 4 s, 0 … +12 dB, 0.1 dB/s.
void prepareCompressorStage(LevelMatcher& matcher, int numChannels = 1, int blockSize = 512,
                            double sampleRate = 48000.0)
{
    // The arguments after the sample rate are the time constant in seconds, the maximum and
    // minimum gain in dB, and the rate limit in dB per second. The later tests bear this out:
    // smoothingCoeff ≈ 1 / (time · rate).
    matcher.prepare(numChannels, blockSize, sampleRate, 4.0f, 12.0f, 0.0f, 0.1f);
}
} // namespace

TEST(TanhApprox, FollowsTheRationalFormula)
{
    // The tolerance grows with |x| above 1, so large arguments are checked relative to their size.
    for (double x :
         {-1000.0, -14.93, -3.0, -0.5, 0.0, 0.001, 0.1, 1.0, 2.5, 5.0, 8.0, 14.93, 100.0, 1000.0})
        EXPECT_NEAR(tanhApprox((float)x), rationalTanh(x), 1e-6 * std::max(1.0, std::abs(x)))
            << "x = " << x;

    // Close to tanh for moderate arguments, above 1 beyond |x| ≈ 5, like x / 28 far out.
    for (double x : {0.1, 0.5, 1.0, 2.0})
        EXPECT_NEAR(tanhApprox((float)x), std::tanh(x), 2e-7) << "x = " << x;
    EXPECT_GT(tanhApprox(8.0f), 1.0f);
    EXPECT_NEAR(tanhApprox(1.0e4f) / (1.0e4f / 28.0f), 1.0, 1e-3);
}

struct PowerCase
{
    const char* name;
    double sampleRate;
    std::vector<float> samples;
    double expectedDb;
};

TEST(PowerWindow, ReadsMeanSquareOfSteadySignals)
{
    // Mean squares: a sine gives 0.5 → −3.0103 dB, 0.5 gives 0.25 → −6.0206 dB, and −1 gives 1 → 0
    // dB. Each signal is longer than one full window at its rate, so only whole-window readings
    // are compared.
    const PowerCase cases[] = {
        {"full-scale sine 48 kHz", 48000.0, sineSamples(60000, 1000.0, 48000.0, 1.0), -3.0103},
        {"full-scale sine 44.1 kHz", 44100.0, sineSamples(50000, 997.0, 44100.0, 1.0), -3.0103},
        {"constant 0.5", 44100.0, std::vector<float>(50000, 0.5f), -6.0206},
        {"constant -1", 96000.0, std::vector<float>(100000, -1.0f), 0.0},
    };
    for (const auto& c : cases)
    {
        PowerWindow window;
        window.prepare(1, c.sampleRate);
        pushInBlocks(window, c.samples, 512);
        EXPECT_NEAR(window.readLevelDb(0), c.expectedDb, 0.005) << c.name;
    }
}

TEST(PowerWindow, KeepsChannelsApart)
{
    // Three channels go in one push. The silent one reads −210 dB, the same value as a window with
    // no completed slot.
    const std::vector<float> half(48000, 0.5f), full(48000, 1.0f), silent(48000, 0.0f);
    PowerWindow window;
    window.prepare(3, 48000.0);
    const float* channels[] = {half.data(), full.data(), silent.data()};
    window.push(channels, 48000);
    EXPECT_NEAR(window.readLevelDb(0), -6.0206, 1e-3);
    EXPECT_NEAR(window.readLevelDb(1), 0.0, 1e-3);
    EXPECT_NEAR(window.readLevelDb(2), -210.0, 1e-3);
}

TEST(PowerWindow, AveragesOver199SlotsOf220SamplesAt44100)
{
    PowerWindow window;
    // Unprepared it reads −200, not the −210 of a prepared, empty window. A push must return
    // before it dereferences the channel pointers.
    EXPECT_EQ(window.readLevelDb(0), -200.0f) << "unprepared";
    const std::vector<float> none;
    window.push(nullptr, 100); // unprepared: ignored without touching the pointers

    window.prepare(1, 44100.0);
    EXPECT_NEAR(window.readLevelDb(0), -210.0, 1e-3) << "no completed slot";

    // 219 samples leave the first slot open; the 220th closes it.
    pushInBlocks(window, std::vector<float>(219, 1.0f), 64);
    EXPECT_NEAR(window.readLevelDb(0), -210.0, 1e-3);
    pushInBlocks(window, std::vector<float>(1, 1.0f), 64);
    // One slot of ones out of 199 gives a mean of 1/199, because the reading divides by the whole
    // window even while it is part-filled: −10 · log10(199) ≈ −22.99 dB.
    EXPECT_NEAR(window.readLevelDb(0), -10.0 * std::log10(199.0), 1e-4) << "220 of 199 × 220";

    // 199 × 220 = 43780 samples of ones fill the whole reading.
    pushInBlocks(window, std::vector<float>(43780 - 220, 1.0f), 64);
    EXPECT_NEAR(window.readLevelDb(0), 0.0, 1e-4);

    // One more slot of silence wraps the ring and drops one slot of ones.
    pushInBlocks(window, std::vector<float>(220, 0.0f), 64);
    // After the silence, 198 of 199 slots hold ones: 10 · log10(198/199) ≈ −0.022 dB.
    EXPECT_NEAR(window.readLevelDb(0), 10.0 * std::log10(198.0 / 199.0), 1e-4);

    // Preparing again clears the slots.
    window.prepare(1, 44100.0);
    EXPECT_NEAR(window.readLevelDb(0), -210.0, 1e-3);
}

TEST(PowerWindow, AQuietSignalAfterHoursOfLoudNoiseReadsExactly)
{
    // Three hours of full-scale noise of varying level at 2 kHz (10-sample slots), then two
    // windows' worth of a constant −160 dBFS: the reading must be −160 dB, with nothing left
    // over from the rounding of the loud hours, whose squares are 10^16 times larger.
    PowerWindow window;
    window.prepare(1, 2000.0);
    std::vector<float> block(500);
    juce::Random random(11);
    // 3 h × 3600 s × 2000 Hz / 500 = 43200 blocks.
    const int loudBlocks = 3 * 3600 * 2000 / (int)block.size();
    for (int b = 0; b < loudBlocks; ++b)
    {
        const float level = 0.1f + 0.9f * random.nextFloat();
        for (auto& x : block)
            x = level * (2.0f * random.nextFloat() - 1.0f);
        const float* channels[] = {block.data()};
        window.push(channels, (int)block.size());
    }
    EXPECT_GT(window.readLevelDb(0), -20.0f);

    // An amplitude of 1e-8 squares to 1e-16, which is −160 dB. The 8 blocks that follow are 4000
    // samples, covering the 1990-sample window (199 × 10) twice.
    std::fill(block.begin(), block.end(), 1.0e-8f);
    for (int b = 0; b < 2 * 2000 / (int)block.size(); ++b)
    {
        const float* channels[] = {block.data()};
        window.push(channels, (int)block.size());
    }
    EXPECT_NEAR(window.readLevelDb(0), -160.0f, 0.01f);
}

TEST(LevelMatcher, DoesNothingBeforePrepare)
{
    LevelMatcher matcher;
    juce::AudioBuffer<float> buffer(2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, 64);
    // Before prepare, all four block calls must leave the buffer and every vector untouched. The
    // level vectors then hold one 0 dB entry, and the loudness window reads −200.
    matcher.gainDb = {6.0f};

    matcher.measureInput(buffer.getArrayOfReadPointers(), 64);
    matcher.applyGain(buffer);
    matcher.measureOutput(buffer);
    matcher.updateGain(64);

    EXPECT_EQ(buffer.getSample(0, 63), 0.25f);
    EXPECT_EQ(buffer.getSample(1, 0), 0.25f);
    EXPECT_EQ(matcher.gainDb, std::vector<float>({6.0f}));
    EXPECT_EQ(matcher.inputLevelDb, std::vector<float>({0.0f}));
    EXPECT_EQ(matcher.outputLevelDb, std::vector<float>({0.0f}));
    EXPECT_EQ(matcher.inputLoudnessWindow.readLoudness(), -200.0f);
}

TEST(LevelMatcher, PrepareSizesPerChannelStateAndReadsFloorUntilMeasured)
{
    LevelMatcher matcher;
    // Time 6 s, limits +10 and −10 dB, 0.15 dB/s. prepare sizes each vector to two channels, with
    // gains at 0 and levels at −200 dB.
    matcher.prepare(2, 256, 44100.0, 6.0f, 10.0f, -10.0f, 0.15f);

    EXPECT_EQ(matcher.gainDb, std::vector<float>(2, 0.0f));
    EXPECT_EQ(matcher.previousGainDb, std::vector<float>(2, 0.0f));
    EXPECT_EQ(matcher.inputLevelDb, std::vector<float>(2, -200.0f));
    EXPECT_EQ(matcher.outputLevelDb, std::vector<float>(2, -200.0f));
    EXPECT_EQ(matcher.inputWindow.slots.slotLength(), 220);
    EXPECT_EQ(matcher.outputLoudnessWindow.numChannels, 2);

    // A first short block completes no slot: the measured level is the window's floor.
    const std::vector<float> ones(100, 1.0f);
    const float* channels[] = {ones.data(), ones.data()};
    matcher.measureInput(channels, 100);
    // 100 samples do not complete a 220-sample slot, so the reading is the window's −210 floor. It
    // differs from the −200 set by prepare, which shows that measureInput did write the level.
    EXPECT_NEAR(matcher.inputLevelDb[1], -210.0f, 1e-3);
}

TEST(LevelMatcher, MeasuresInputAndOutputMeanSquare)
{
    LevelMatcher matcher;
    prepareCompressorStage(matcher, 2);
    const auto sine = sineSamples(512, 1500.0, 48000.0, 1.0); // 16 whole periods per block
    const std::vector<float> quarter(512, 0.25f);
    juce::AudioBuffer<float> output(2, 512);
    output.copyFrom(0, 0, quarter.data(), 512);
    output.copyFrom(1, 0, sine.data(), 512);
    // The input and output buffers hold the sine and the constant on opposite channels, so each
    // meter must keep its own channel order. The constant 0.25 squares to 0.0625, which is
    // −12.0412 dB. 100 blocks are 51200 samples, more than the 47760-sample window at 48 kHz.
    const float* input[] = {sine.data(), quarter.data()};

    for (int block = 0; block < 100; ++block)
    {
        matcher.measureInput(input, 512);
        matcher.measureOutput(output);
    }
    EXPECT_NEAR(matcher.inputLevelDb[0], -3.0103f, 1e-3);
    EXPECT_NEAR(matcher.inputLevelDb[1], -12.0412f, 1e-3);
    EXPECT_NEAR(matcher.outputLevelDb[0], -12.0412f, 1e-3);
    EXPECT_NEAR(matcher.outputLevelDb[1], -3.0103f, 1e-3);
}

TEST(LevelMatcher, SixDecibelErrorStepsNearTheRateLimit)
{
    LevelMatcher matcher;
    prepareCompressorStage(matcher);
    // Single precision turns 1 − exp(−1/192000) into 5.1856e-6 instead of 5.2083e-6.
    EXPECT_NEAR(matcher.smoothingCoeff, 5.1856e-6, 0.0001e-6);

    matcher.inputLevelDb[0] = -20.0f;
    matcher.outputLevelDb[0] = -26.0f;
    matcher.updateGain(512);

    // The rate limit spread over the blocks of one second: 0.1 / 93.75 = 0.0010667 dB per block.
    const double maxStepDb = 0.1 / (48000.0 / 512.0);
    // 6 dB × 512 × 5.1856e-6 = 0.01593 dB before the limit. Divided by 0.0010667, that gives x ≈
    // 14.93.
    const double x = 6.0 * 512.0 * 5.185604e-6 / maxStepDb;
    EXPECT_NEAR(matcher.blocksPerSecond, 93.75f, 1e-4);
    EXPECT_NEAR(matcher.maxStepDb, 0.00106667, 1e-8);
    EXPECT_NEAR(x, 14.93, 0.01);
    EXPECT_NEAR(matcher.lastStepDb, maxStepDb * rationalTanh(x), 1e-8);
    // tanhApprox(14.93) ≈ 1.05, so the step is about 0.00112 dB. That is 0.105 dB/s, about 5%
    // above the nominal rate limit.
    EXPECT_NEAR(matcher.lastStepDb, 0.00112, 0.000005);
    EXPECT_NEAR(matcher.lastStepDb * matcher.blocksPerSecond, 0.105, 0.0005) << "dB per second";
    EXPECT_EQ(matcher.previousGainDb[0], 0.0f);
    EXPECT_EQ(matcher.gainDb[0], matcher.lastStepDb);

    // Small errors move the gain by about error × block length × coefficient.
    const float firstStepDb = matcher.lastStepDb;
    // The error drops to 0.05 dB. The unlimited step is 0.05 × 512 × 5.1856e-6 ≈ 1.33e-4 dB, so x
    // ≈ 0.124, where tanhApprox(x) is within 1% of x. Each update also copies the old gainDb into
    // previousGainDb.
    matcher.inputLevelDb[0] = -25.95f;
    matcher.updateGain(512);
    const double smallErrorDb = (double)matcher.inputLevelDb[0] - (double)matcher.outputLevelDb[0];
    const double linearStepDb = smallErrorDb * 512.0 * 5.185604e-6;
    EXPECT_NEAR(matcher.lastStepDb, maxStepDb * rationalTanh(linearStepDb / maxStepDb), 1e-9);
    EXPECT_NEAR(matcher.lastStepDb, linearStepDb, 0.01 * linearStepDb);
    EXPECT_EQ(matcher.previousGainDb[0], firstStepDb);
    EXPECT_EQ(matcher.gainDb[0], firstStepDb + matcher.lastStepDb);
}

TEST(LevelMatcher, FreezesAtOrBelowMinus120Decibels)
{
    struct Case
    {
        float inputLevelDb;
        bool updates;
    };
    // At −120 dB and below, the update leaves both gainDb and previousGainDb as they were. Just
    // above, at −119.9 dB, previousGainDb takes the old gain, and the +6 dB error raises gainDb.
    for (const Case c :
         {Case{-120.0f, false}, Case{-150.0f, false}, Case{-200.0f, false}, Case{-119.9f, true}})
    {
        LevelMatcher matcher;
        prepareCompressorStage(matcher);
        matcher.previousGainDb[0] = 1.0f;
        matcher.gainDb[0] = 2.0f;
        matcher.inputLevelDb[0] = c.inputLevelDb;
        matcher.outputLevelDb[0] = c.inputLevelDb - 6.0f;
        matcher.updateGain(512);

        SCOPED_TRACE(testing::Message() << "input " << c.inputLevelDb << " dB");
        EXPECT_EQ(matcher.previousGainDb[0], c.updates ? 2.0f : 1.0f);
        EXPECT_EQ(matcher.gainDb[0] > 2.0f, c.updates);
        EXPECT_EQ(matcher.gainDb[0] == 2.0f, !c.updates);
    }
}

TEST(LevelMatcher, ClampsTheGainToItsLimits)
{
    struct Case
    {
        float maxGainDb, minGainDb, startGainDb, errorDb, expectedGainDb;
    };
    const Case cases[] = {
        {12.0f, 0.0f, 11.9995f, 6.0f, 12.0f},
        {12.0f, 0.0f, 0.0005f, -6.0f, 0.0f},
        {8.0f, -8.0f, 7.9995f, 30.0f, 8.0f},
        {8.0f, -8.0f, -7.9995f, -30.0f, -8.0f},
        // Far from the limits the step is unclamped: coefficient 3.45707e-6, maxStepDb
        // 0.00213333, x = −24.89, tanhApprox(x) = −1.2397.
        {10.0f, -10.0f, 3.0f, -30.0f, 2.997355f},
    };
    for (const auto& c : cases)
    {
        LevelMatcher matcher;
        // At 6 s and 0.2 dB/s the step is near 0.0021 dB. That is more than the 0.0005 dB left to
        // the limit in the first four cases, so the result lands exactly on the limit.
        matcher.prepare(1, 512, 48000.0, 6.0f, c.maxGainDb, c.minGainDb, 0.2f);
        matcher.gainDb[0] = c.startGainDb;
        matcher.inputLevelDb[0] = -20.0f;
        matcher.outputLevelDb[0] = -20.0f - c.errorDb;
        matcher.updateGain(512);
        EXPECT_NEAR(matcher.gainDb[0], c.expectedGainDb, 1e-6)
            << "limits " << c.minGainDb << " … " << c.maxGainDb << ", error " << c.errorDb;
        EXPECT_GE(matcher.gainDb[0], c.minGainDb);
        EXPECT_LE(matcher.gainDb[0], c.maxGainDb);
    }
}

TEST(LevelMatcher, RepreparationKeepsGainsUnlessTheFormatChanged)
{
    struct Case
    {
        const char* name;
        int numChannels, blockSize;
        double sampleRate;
        bool keeps;
    };
    const Case cases[] = {
        {"same format", 2, 512, 48000.0, true},
        {"channel count", 1, 512, 48000.0, false},
        {"block size", 2, 256, 48000.0, false},
        {"sample rate", 2, 512, 44100.0, false},
    };
    for (const auto& c : cases)
    {
        LevelMatcher matcher;
        prepareCompressorStage(matcher, 2, 512, 48000.0);
        matcher.gainDb = {3.0f, 4.0f};
        matcher.previousGainDb = {2.5f, 3.5f};
        matcher.inputLevelDb = {-20.0f, -21.0f};
        matcher.outputLevelDb = {-22.0f, -23.0f};

        // New settings always take effect.
        matcher.prepare(c.numChannels, c.blockSize, c.sampleRate, 6.0f, 8.0f, -8.0f, 0.2f);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matcher.maxGainDb, 8.0f);
        EXPECT_EQ(matcher.minGainDb, -8.0f);
        EXPECT_EQ(matcher.maxRateDbPerSecond, 0.2f);
        EXPECT_NEAR(matcher.smoothingCoeff, 1.0 / (6.0 * c.sampleRate), 2e-7);
        EXPECT_EQ(matcher.needsReset, 0);

        if (c.keeps)
        {
            EXPECT_EQ(matcher.gainDb, std::vector<float>({3.0f, 4.0f}));
            EXPECT_EQ(matcher.previousGainDb, std::vector<float>({2.5f, 3.5f}));
            EXPECT_EQ(matcher.inputLevelDb, std::vector<float>({-20.0f, -21.0f}));
        }
        else
        {
            const auto n = (size_t)c.numChannels;
            EXPECT_EQ(matcher.gainDb, std::vector<float>(n, 0.0f));
            EXPECT_EQ(matcher.previousGainDb, std::vector<float>(n, 0.0f));
            EXPECT_EQ(matcher.inputLevelDb, std::vector<float>(n, -200.0f));
            EXPECT_EQ(matcher.outputLevelDb, std::vector<float>(n, -200.0f));
            EXPECT_EQ(matcher.inputWindow.numChannels, c.numChannels);
            EXPECT_EQ(matcher.inputLoudnessWindow.sampleRate, c.sampleRate);
        }
    }
}

TEST(LevelMatcher, AppliesALinearRampFromThePreviousGain)
{
    LevelMatcher matcher;
    prepareCompressorStage(matcher, 2);
    const float twoDb = (float)(20.0 * std::log10(2.0)); // +6.02 dB doubles the amplitude
    matcher.previousGainDb = {0.0f, -twoDb};
    matcher.gainDb = {twoDb, -twoDb};

    juce::AudioBuffer<float> buffer(2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, 512);
    matcher.applyGain(buffer);

    // Channel 0 ramps from 1 to 2: sample k gets 1 + k / 512.
    EXPECT_NEAR(buffer.getSample(0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(buffer.getSample(0, 256), 1.5f, 1e-5);
    EXPECT_NEAR(buffer.getSample(0, 511), 1.0f + 511.0f / 512.0f, 1e-5);
    // Channel 1 holds a steady 0.5.
    EXPECT_NEAR(buffer.getSample(1, 0), 0.5f, 1e-6);
    EXPECT_NEAR(buffer.getSample(1, 511), 0.5f, 1e-6);

    // A buffer flagged clear stays clear.
    buffer.clear();
    matcher.applyGain(buffer);
    // A buffer flagged as cleared must still carry the flag after applyGain.
    EXPECT_TRUE(buffer.hasBeenCleared());
}

TEST(LevelMatcher, ClosedLoopBringsTheOutputLevelToTheInputLevel)
{
    // A stage that attenuates by 6.02 dB, with the matcher after it. While the error exceeds
    // about 2 dB (x above 5) the gain rises at close to the rate limit: between 0.100 and
    // 0.1052 dB/s, tanhApprox(x) lying between its values at x = 5 and x = 14.93. Small errors
    // then decay exponentially. Without the meters the time constant would be
    // T = 1 / (smoothingCoeff · 48000) = 4.02 s; but the gain follows the output level
    // averaged over the last W = 0.995 s, which for an error e·exp(−t/τ) reads
    // e·(τ/W)·(exp(W/τ) − 1), so the loop decays with the τ that solves
    // τ = T / ((τ/W)·(exp(W/τ) − 1)), about 3.47 s.
    const double sampleRate = 48000.0;
    const int blockSize = 512;
    const double attenuationDb = 20.0 * std::log10(2.0);
    LevelMatcher matcher;
    prepareCompressorStage(matcher, 1, blockSize, sampleRate);

    juce::AudioBuffer<float> input(1, blockSize), stage(1, blockSize);
    double phase = 0.0;
    std::vector<double> gainAtSecond, errorAtSecond;
    // 48000 / 512 truncates to 93, so each recorded "second" is 93 × 512 / 48000 ≈ 0.992 s.
    const int blocksPerSecond = 48000 / blockSize; // 93 whole blocks, 0.992 s
    for (int block = 0; block < blocksPerSecond * 121; ++block)
    {
        for (int i = 0; i < blockSize; ++i, phase += 2.0 * pi * 440.0 / sampleRate)
            input.setSample(0, i, (float)(0.3 * std::sin(phase)));

        matcher.measureInput(input.getArrayOfReadPointers(), blockSize);
        // The stage halves the signal (−6.02 dB), so the matcher must settle at +6.02 dB of gain.
        stage.copyFrom(0, 0, input.getReadPointer(0), blockSize, 0.5f);
        matcher.applyGain(stage);
        matcher.measureOutput(stage);
        matcher.updateGain(blockSize);

        if ((block + 1) % blocksPerSecond == 0)
        {
            gainAtSecond.push_back(matcher.gainDb[0]);
            errorAtSecond.push_back(matcher.inputLevelDb[0] - matcher.outputLevelDb[0]);
        }
    }

    const double secondsPerStep = blocksPerSecond * blockSize / sampleRate;
    // Measured between steps 2 and 20, about 17.9 s, while the error is still large and the gain
    // rises near the rate limit.
    const double rateDbPerSecond = (gainAtSecond[20] - gainAtSecond[2]) / (18.0 * secondsPerStep);
    EXPECT_GE(rateDbPerSecond, 0.100);
    EXPECT_LE(rateDbPerSecond, 0.1052);

    const double openLoopTimeConstant = 1.0 / (5.185604e-6 * sampleRate);
    const double windowSeconds = 199.0 * 240.0 / sampleRate;
    double tau = openLoopTimeConstant;
    // Fixed-point iteration of τ = T / ((τ/W) · (exp(W/τ) − 1)), with T ≈ 4.02 s and W = 199 × 240
    // / 48000 = 0.995 s. Fifty rounds converge to about 3.47 s.
    for (int iteration = 0; iteration < 50; ++iteration)
        tau = openLoopTimeConstant / (tau / windowSeconds * (std::exp(windowSeconds / tau) - 1.0));
    EXPECT_NEAR(tau, 3.47, 0.01);

    // From about 60 s on the error is below 0.2 dB, where tanhApprox(x) ≈ x.
    ASSERT_LT(errorAtSecond[64], 0.1);
    const double decayOver8Steps = errorAtSecond[72] / errorAtSecond[64];
    // Eight steps are 7.936 s, so the error should shrink by a factor of exp(−7.936 / 3.47) ≈
    // 0.10.
    EXPECT_NEAR(decayOver8Steps, std::exp(-8.0 * secondsPerStep / tau), 0.01);

    EXPECT_NEAR(matcher.gainDb[0], attenuationDb, 0.01);
    EXPECT_NEAR(matcher.outputLevelDb[0], matcher.inputLevelDb[0], 0.01);
}

TEST(LevelMatcher, BlockOperationsDoNotAllocate)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in this build";

    LevelMatcher matcher;
    matcher.prepare(2, 512, 48000.0, 6.0f, 10.0f, -10.0f, 0.15f);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.1f, 512);
    matcher.gainDb = {1.0f, -1.0f};

    AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        matcher.measureInput(buffer.getArrayOfReadPointers(), 512);
        matcher.applyGain(buffer);
        matcher.measureOutput(buffer);
        matcher.updateGain(512);
        // Besides the four block calls, the loop also pushes to the loudness window, reads it, and
        // pushes the output window with 100 samples of a 512-sample buffer. None of these may
        // allocate.
        matcher.inputLoudnessWindow.push(buffer);
        matcher.inputLoudness = matcher.inputLoudnessWindow.readLoudness();
        matcher.outputWindow.push(buffer.getArrayOfReadPointers(), 100);
        matcher.outputLevelDb[0] = matcher.outputWindow.readLevelDb(0);
    }
    EXPECT_EQ(counter.count(), 0u);
    // Shows that the input meter ran: its level rose above −30 dB from the −200 dB set by prepare.
    EXPECT_GT(matcher.inputLevelDb[0], -30.0f);
}
