#include "dynamics/DynamicsChannel.h"

#include "support/AllocationCounter.h"
#include "support/ScopedSimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

// Expected figures in these tests are worked by hand from the dB and one-pole definitions
// (dB = 20·log10(amplitude), coefficient = 1 − exp(−1/(T·f))), not taken from the channel.

namespace
{
constexpr double twoPi = 6.283185307179586;

float toDb(double amplitude)
{
    return static_cast<float>(20.0 * std::log10(amplitude));
}
double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

float onePole(double timeMs, double rate)
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (timeMs * 0.001 * rate)));
}

std::vector<float> sine(double rate, double hz, double amplitude, int numSamples)
{
    std::vector<float> samples(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t)i] = static_cast<float>(amplitude * std::sin(twoPi * hz * i / rate));
    return samples;
}

std::vector<float> constant(float value, int numSamples)
{
    return std::vector<float>(static_cast<size_t>(numSamples), value);
}

std::vector<float> joined(std::vector<float> first, const std::vector<float>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs the channel over audio in blocks; the detector is the audio itself unless given.
void processBlocks(DynamicsChannel& channel, std::vector<float>& audio,
                   std::vector<float>* detector, int blockSize)
{
    for (size_t start = 0; start < audio.size(); start += (size_t)blockSize)
    {
        const auto n = std::min((size_t)blockSize, audio.size() - start);
        float* audioChannels[] = {audio.data() + start};
        juce::dsp::AudioBlock<float> audioBlock(audioChannels, 1, n);

        if (detector == nullptr)
        {
            channel.process(audioBlock, audioBlock, (int)n);
            continue;
        }

        float* detectorChannels[] = {detector->data() + start};
        juce::dsp::AudioBlock<float> detectorBlock(detectorChannels, 1, n);
        channel.process(audioBlock, detectorBlock, (int)n);
    }
}

// What the processor writes at the parameter defaults (Compression 79 %, ratio 3.18, low cut
// 170 Hz, high cut 5500 Hz, look-ahead 2 ms, attack 55 ms, release 52.6 ms, gating 1.5 dB,
// mix 25 %), formed here from the parameter formulas.
void applyProcessorDefaults(DynamicsChannel& channel)
{
    const double rate = channel.sampleRate;
    const float compressionPercent = 79.0f;
    channel.compressionDb = 0.17999999f * compressionPercent;
    channel.stageOffset2Db = 0.01f * compressionPercent * 7.2f;
    channel.stageOffset3Db = 0.01f * compressionPercent * 12.6f;
    channel.ratio = 3.18f;
    channel.setHighPass(170.0f);
    channel.setLowPass(5500.0f);
    channel.setLookahead(2.0f);
    channel.attackMs = 55.0f;
    channel.attackDelayMs = 0.05f * 55.0f;
    channel.attackDelaySamples = (float)std::nearbyint(0.00275 * rate);
    channel.attackCoeff = onePole(55.0 - 2.75, rate);
    channel.releaseCoeff = onePole(52.6, rate);
    channel.wetMix = 0.25f;
    channel.gateEnabled = 1;
    channel.gateDepthDb = 1.5f;
    channel.gateOffsetDb = 42.5f; // 65 − 45·√(1.5/6)
    channel.saturatorTrimDb = 0.03594970703125f;
    channel.peakFallPerSample = (float)(650.0 / rate);
    channel.saturatorThresholdDb = -26.0f;
    channel.saturatorMix = 0.3f;
    channel.saturatorReleaseDb = (float)(-20.0 * std::log10(1.0 - 650.0 / rate));
}

void prepareChannel(DynamicsChannel& channel, double rate, int maxBlock, bool saturatorOn,
                    int role = 0)
{
    channel.attackDelayFraction = 0.05f;
    channel.saturatorEnabled = saturatorOn ? 1 : 0;
    channel.prepare(rate, maxBlock, role);
    channel.prepareOversampling();
    applyProcessorDefaults(channel);
}

// Compressor only: no detector filters, no gate, no saturator, no delays, instant ballistics,
// wet signal only.
void isolateCompressor(DynamicsChannel& channel)
{
    channel.saturatorEnabled = 0;
    channel.highPassHz = 0.0f;
    channel.lowPassHz = 22050.0f;
    channel.gateEnabled = 0;
    channel.wetMix = 1.0f;
    channel.setLookahead(0.0f);
    channel.attackDelaySamples = 0.0f;
    channel.attackCoeff = 1.0f;
    channel.releaseCoeff = 1.0f;
}

float maxAbs(const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}
} // namespace

//==============================================================================
TEST(DynamicsChannelPreparation, RoleRateAndTimingFigures)
{
    struct Case
    {
        double rate;
        int role;
        float floorDb, fastFallDb;
        int factor;
        float latencySamples, lookaheadSamples;
    };
    // Latency of one 2x half-band stage: (118 + 78) / 2 = 98 samples at the doubled rate.
    const Case cases[] = {
        {44100.0, 0, -75.0f, 10.0f, 2, 49.0f, 88.0f},
        {48000.0, 1, -95.0f, -10.0f, 2, 49.0f, 96.0f},
        {96000.0, 0, -75.0f, 10.0f, 2, 49.0f, 192.0f},
        {176400.0, 1, -95.0f, -10.0f, 1, 0.0f, 353.0f},
        {192000.0, 0, -75.0f, 10.0f, 1, 0.0f, 384.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        DynamicsChannel channel;
        prepareChannel(channel, c.rate, 512, true, c.role);

        EXPECT_EQ(channel.levelFloorDb, c.floorDb);
        EXPECT_EQ(channel.fastFallThresholdDb, c.fastFallDb);
        EXPECT_EQ(channel.levelTrackerDb, c.floorDb);
        EXPECT_EQ(channel.thresholdDb, c.floorDb);
        EXPECT_FLOAT_EQ(channel.levelFallPerSample, (float)(2.0 / c.rate));
        EXPECT_EQ(channel.oversamplingFactor, c.factor);
        EXPECT_EQ(channel.oversamplingLatency, c.latencySamples);
        EXPECT_EQ(channel.lookaheadSamples, c.lookaheadSamples);
        EXPECT_EQ(channel.dryDelaySamples, c.lookaheadSamples);
        EXPECT_NEAR(channel.thresholdCoeff, 1.0 - std::exp(-1.0 / (4.0 * c.rate)), 1e-12);
        EXPECT_NEAR(channel.gateReleaseCoeff, 1.0 - std::exp(-1.0 / (0.001 * c.rate)), 1e-6);

        const double oversampledRate = c.factor * c.rate;
        EXPECT_NEAR(channel.saturatorAttackCoeff, onePole(10.0, oversampledRate), 1e-9);
        EXPECT_NEAR(channel.saturatorSmoothCoeff, onePole(50.0, oversampledRate), 1e-9);
        EXPECT_NEAR(channel.saturatorHoldFall, 0.4 / oversampledRate, 1e-12);
    }

    // Without the saturator the oversampler adds no latency, even where it has a stage.
    DynamicsChannel sidechained;
    prepareChannel(sidechained, 48000.0, 512, false);
    EXPECT_EQ(sidechained.oversamplingFactor, 2);
    EXPECT_EQ(sidechained.oversamplingLatency, 0.0f);
}

TEST(DynamicsChannelPreparation, AttackSplitIntoDelayAndSmoothing)
{
    // 5 % of 55 ms = 2.75 ms = 132 samples at 48 kHz; the remaining 52.25 ms smooth.
    DynamicsChannel channel;
    channel.attackDelayFraction = 0.05f;
    channel.attackMs = 55.0f;
    channel.prepare(48000.0, 512, 0);
    EXPECT_FLOAT_EQ(channel.attackDelayMs, 2.75f);
    EXPECT_EQ(channel.attackDelaySamples, 132.0f);
    EXPECT_NEAR(channel.attackCoeff, 0.00039864f, 1e-8);

    // The whole attack as delay leaves no smoothing; without the split nothing is delayed.
    channel.attackDelayFraction = 1.0f;
    channel.prepare(48000.0, 512, 0);
    EXPECT_EQ(channel.attackDelaySamples, 2640.0f);
    EXPECT_EQ(channel.attackCoeff, 1.0f);

    channel.attackDelayEnabled = 0;
    channel.prepare(48000.0, 512, 0);
    EXPECT_EQ(channel.attackDelayMs, 0.0f);
    EXPECT_EQ(channel.attackDelaySamples, 0.0f);
    EXPECT_NEAR(channel.attackCoeff, onePole(55.0, 48000.0), 1e-8);
}

//==============================================================================
TEST(DynamicsChannelGainComputer, KneeAndThreeSegments)
{
    // Threshold held at −40 dB; the detector sits d dB above it. Compression 79 %:
    // depth 14.22 dB, later segments centred 5.688 and 9.954 dB up. With ratio 3, s = 2/3,
    // W = 2, K = 4, maxReduction = s·14.22 = 9.48 dB:
    //   d = −3: below the knee                                       → 0
    //   d = −1: s·1²/8                                               → 0.083333
    //   d =  0: s·2²/8                                               → 0.333333
    //   d =  2: s·4²/8 = s·2 (both knee forms agree)                 → 1.333333
    //   d =  6: 4 + s·(6 − 5.688 − 1.2 + 2)²/8                       → 4.103045
    //   d = 12: 8 + s·3.912 + s·(12 − 9.954 − 3.1824 + 2)²/8         → 10.670150
    //   d = 20: 13.333333 + s·10.312 + s·(20 − 9.954 − 6.0624)       → 22.863733
    // Above 9.48 dB the threshold shift removes 2205/48000 of the excess at once and raises
    // the threshold by that amount / s.
    struct Case
    {
        float ratio, overshootDb, targetDb;
    };
    const Case cases[] = {{3.0f, -3.0f, 0.0f},       {3.0f, -1.0f, 0.083333f},
                          {3.0f, 0.0f, 0.333333f},   {3.0f, 2.0f, 1.333333f},
                          {3.0f, 6.0f, 4.103045f},   {3.0f, 12.0f, 10.670150f},
                          {3.0f, 20.0f, 22.863733f}, {1.0f, 20.0f, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.overshootDb);
        DynamicsChannel channel;
        prepareChannel(channel, 48000.0, 64, false);
        isolateCompressor(channel);
        channel.ratio = c.ratio;
        channel.thresholdDb = -40.0f;
        channel.thresholdCoeff = 0.0f;

        auto detector = constant((float)fromDb(-40.0 + c.overshootDb), 1);
        auto audio = constant(1.0f, 1);
        processBlocks(channel, audio, &detector, 1);

        const float slope = 1.0f - 1.0f / c.ratio;
        const float excessDb = std::max(0.0f, c.targetDb - slope * 14.22f) * 2205.0f / 48000.0f;
        const float appliedDb = c.targetDb - excessDb;

        EXPECT_NEAR(channel.targetReductionDb, c.targetDb, 2e-4);
        EXPECT_NEAR(channel.gainReductionDb, appliedDb, 2e-4);
        EXPECT_NEAR(channel.thresholdDb, -40.0f + (slope > 0 ? excessDb / slope : 0.0f), 2e-4);
        EXPECT_NEAR(audio[0], fromDb(-appliedDb), 2e-5);
    }
}

//==============================================================================
TEST(DynamicsChannelLevelTracking, ConstantSineSetsTrackerAtEveryPeak)
{
    // 100 Hz at 48 kHz peaks exactly every 240 samples (cosine phase, amplitude 0.5 = −6.0206 dB).
    // Ratio 1 keeps the threshold free of the reduction-driven shift.
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 512, false);
    isolateCompressor(channel);
    channel.ratio = 1.0f;

    std::vector<float> audio(96000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = (float)(0.5 * std::cos(twoPi * 100.0 * (double)i / rate));
    processBlocks(channel, audio, nullptr, 512);

    // After exactly 2 s the 4 s one-pole has covered 1 − e^−0.5 of the way from the floor
    // (−75) to the tracker, whose saw-tooth between peaks averages 0.005 dB below its top.
    const float trackerTopDb = toDb(0.5) - 14.22f;
    const float expectedThresholdDb =
        (trackerTopDb - 0.005f) + (-75.0f - (trackerTopDb - 0.005f)) * (float)std::exp(-0.5);
    EXPECT_NEAR(channel.thresholdDb, expectedThresholdDb, 0.02);

    // Sample 96000 is a waveform peak: the tracker sits at peak minus depth, then falls by
    // 2 dB/s (1/24000 dB per sample) until the next peak 240 samples later.
    std::vector<float> trackerDb;
    for (int i = 0; i < 241; ++i)
    {
        std::vector<float> one = {(float)(0.5 * std::cos(twoPi * 100.0 * (96000 + i) / rate))};
        processBlocks(channel, one, nullptr, 1);
        trackerDb.push_back(channel.levelTrackerDb);
    }
    EXPECT_NEAR(trackerDb[0], trackerTopDb, 1e-4);
    // (Near the next crest the level rises above the falling tracker again, so measure
    // the fall over the first 200 samples.)
    EXPECT_NEAR((trackerDb[1] - trackerDb[200]) / 199.0f, 2.0f / 48000.0f, 1e-6);
    EXPECT_NEAR(trackerDb[240], trackerTopDb, 1e-4);
}

TEST(DynamicsChannelLevelTracking, StepRaisesThresholdBeyondMaxReduction)
{
    // Constant detector (no filters), ratio 3 (s = 2/3), depth C = 14.22 dB,
    // maxReduction = s·C = 9.48 dB. The three segments give 9.48 dB at an overshoot of
    // d* = 11.0553 dB (7.3702 + 2.1040 + 0.0058). In equilibrium the 4 s smoothing pulls the
    // threshold down by c·(C − d) per sample (c = 1 − e^(−1/192000)), which the shift must
    // return: e = s·c·(C − d) = 1.0989e-5 dB per sample. That needs
    //   target − maxReduction = e/a + e·(1/rate − 1) = 0.027566 + 0.000228 dB
    // (attack a = 3.98644e-4 for 52.25 ms, rate = 2205/48000), so with the curve's slope of
    // 1.2276 at d* the overshoot is d* + 0.0226 dB, and the reduction itself sits at
    // maxReduction + e·(1/rate − 1) = 9.48023 dB.
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 512, false);
    channel.saturatorEnabled = 0;
    channel.highPassHz = 0.0f;
    channel.lowPassHz = 22050.0f;
    channel.gateEnabled = 0;
    channel.ratio = 3.0f;
    const float maxReductionDb = 9.48f;
    const float equilibriumOvershootDb = 11.0553f + 0.0226f;
    const float equilibriumReductionDb = 9.48023f;

    auto quiet = constant((float)fromDb(-40.0), 10 * 48000);
    processBlocks(channel, quiet, nullptr, 512);
    EXPECT_NEAR(channel.peakDb, -40.0f, 1e-4);
    EXPECT_NEAR(channel.levelTrackerDb, -40.0f - 14.22f, 1e-4);
    EXPECT_NEAR(channel.gainReductionDb, equilibriumReductionDb, 1e-4);
    EXPECT_NEAR(channel.thresholdDb, -40.0f - equilibriumOvershootDb, 0.002);
    const float settledThresholdDb = channel.thresholdDb;
    const float settledReductionDb = channel.gainReductionDb;

    // +20 dB: peak and tracker jump on the first sample. The reduction responds only once
    // the 132-sample detector delay has passed; until then the threshold moves by little
    // more than the 4 s smoothing's 132·c·(−34.22 + 51.078) = 0.0116 dB.
    std::vector<float> reductionDb;
    for (int k = 0; k < 200; ++k)
    {
        std::vector<float> one = {(float)fromDb(-20.0)};
        processBlocks(channel, one, nullptr, 1);
        if (k == 0)
        {
            EXPECT_NEAR(channel.peakDb, -20.0f, 1e-4);
            EXPECT_NEAR(channel.levelTrackerDb, -20.0f - 14.22f, 1e-4);
        }
        if (k == 131)
        {
            EXPECT_LT(channel.thresholdDb - settledThresholdDb, 0.02f);
        }
        reductionDb.push_back(channel.gainReductionDb);
    }
    const auto firstRise = std::find_if(reductionDb.begin(), reductionDb.end(),
                                        [&](float db) { return db > settledReductionDb + 0.005f; });
    EXPECT_EQ(firstRise - reductionDb.begin(), 132);

    // The attack pushes the reduction past maxReduction, the excess lifts the threshold, and
    // the same equilibrium is reached 20 dB higher.
    float highestReductionDb = 0.0f;
    for (int block = 0; block < 3 * 48000 / 64; ++block)
    {
        auto loud = constant((float)fromDb(-20.0), 64);
        processBlocks(channel, loud, nullptr, 64);
        highestReductionDb = std::max(highestReductionDb, channel.gainReductionDb);
    }
    EXPECT_GT(highestReductionDb, maxReductionDb + 0.01f);
    EXPECT_LT(highestReductionDb, maxReductionDb + 1.0f);
    EXPECT_NEAR(channel.thresholdDb, -20.0f - equilibriumOvershootDb, 0.002);
    EXPECT_NEAR(channel.gainReductionDb, equilibriumReductionDb, 1e-4);
}

TEST(DynamicsChannelLevelTracking, SilentDetectorFallsToFloors)
{
    // After one block of a constant level the detector goes silent. The peak falls 650 dB/s;
    // the tracker falls 10 dB/s above the fast-fall threshold and 2 dB/s below it, down to
    // the role's floor.
    struct Case
    {
        int role;
        float depthDb, levelDb, secondsSilent, trackerDb, peakDb;
    };
    const Case cases[] = {
        {0, 14.22f, -20.0f, 0.1f, -34.42f, -85.0f},  // 2 dB/s; peak −20 − 65
        {0, 14.22f, -20.0f, 1.0f, -36.22f, -200.0f}, // peak floored at −200
        {1, 0.0f, -2.0f, 0.5f, -7.0f, -200.0f},      // 10 dB/s above −10
        {1, 0.0f, -2.0f, 1.0f, -10.4f, -200.0f},     // 0.8 s fast, then 0.2 s at 2 dB/s
        {0, 14.22f, -58.0f, 2.0f, -75.0f, -200.0f},  // floor −75
        {1, 0.0f, -90.0f, 3.0f, -95.0f, -200.0f},    // floor −95
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.secondsSilent);
        SCOPED_TRACE(c.role);
        const double rate = 48000.0;
        DynamicsChannel channel;
        prepareChannel(channel, rate, 480, false, c.role);
        isolateCompressor(channel);
        channel.compressionDb = c.depthDb;

        auto level = constant((float)fromDb(c.levelDb), 480);
        processBlocks(channel, level, nullptr, 480);
        EXPECT_NEAR(channel.levelTrackerDb, c.levelDb - c.depthDb, 1e-4);

        auto silence = constant(0.0f, (int)std::lround(c.secondsSilent * rate));
        auto audio = constant(0.1f, (int)silence.size());
        processBlocks(channel, audio, &silence, 480);
        EXPECT_NEAR(channel.levelTrackerDb, c.trackerDb, 1e-3);
        EXPECT_NEAR(channel.peakDb, c.peakDb, 0.01);
    }
}

TEST(DynamicsChannelLevelTracking, SlowTrackersKeepTheirTimeConstantsAtEveryRate)
{
    // Steps of a few millionths of a dB per sample: the threshold's 4 s approach, the tracker's
    // 2 dB/s fall and the saturator hold's 0.4 dB/s fall must not stall or round at high rates.
    const double rates[] = {44100.0, 96000.0, 384000.0};
    const double seconds = 8.0;
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        const int length = (int)(seconds * rate);
        const int block = 4096;

        // A steady −20 dB detector level with no compression depth holds the tracker there;
        // the threshold starts 1 dB below and closes the gap with its 4 s time constant. Ratio
        // 1 gives no reduction, so nothing pushes the threshold.
        {
            DynamicsChannel channel;
            prepareChannel(channel, rate, block, true);
            isolateCompressor(channel);
            channel.compressionDb = 0.0f;
            channel.stageOffset2Db = channel.stageOffset3Db = 0.0f;
            channel.ratio = 1.0f;
            auto level = constant(0.1f, block);
            processBlocks(channel, level, nullptr, block);
            ASSERT_NEAR(channel.levelTrackerDb, -20.0, 1e-4);
            channel.thresholdDb = -21.0;

            auto audio = constant(0.1f, length);
            processBlocks(channel, audio, nullptr, block);
            const double expectedGapDb = std::exp(-seconds / 4.0);
            EXPECT_NEAR(-20.0 - channel.thresholdDb, expectedGapDb, 2e-4);
        }

        // Silence: the tracker falls 2 dB/s from −30 dB; the saturator's held level falls
        // 0.4 dB/s from −30 dB.
        {
            DynamicsChannel channel;
            prepareChannel(channel, rate, block, true);
            isolateCompressor(channel);
            channel.saturatorEnabled = 1;
            channel.levelTrackerDb = -30.0;
            channel.saturatorHoldDb = -30.0;
            channel.saturatorLevelDb = -30.0;

            auto silence = constant(0.0f, length);
            processBlocks(channel, silence, nullptr, block);
            EXPECT_NEAR(channel.levelTrackerDb, -30.0 - 2.0 * seconds, 1e-3);
            EXPECT_NEAR(channel.saturatorHoldDb, -30.0 - 0.4 * seconds, 1e-3);
        }
    }
}

TEST(DynamicsChannelLevelTracking, GateMovesToDepthOnSilenceAndReleasesInOneMillisecond)
{
    // Gating 3 dB: depth 3, offset 65 − 45·√0.5 = 33.18 dB. Attack smoothing 10 ms.
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 480, false);
    isolateCompressor(channel);
    channel.gateEnabled = 1;
    channel.gateDepthDb = 3.0f;
    channel.gateOffsetDb = 33.18f;
    channel.attackCoeff = onePole(10.0, rate);

    auto level = constant((float)fromDb(-20.0), 480);
    processBlocks(channel, level, nullptr, 480);
    EXPECT_EQ(channel.gateGainDb, 0.0f);

    // Silence lies far below threshold + depth − offset: after 10 ms the gate has moved
    // 1 − e^−1 of the way to its depth.
    auto silence = constant(0.0f, 480);
    auto audio = constant(0.1f, 480);
    processBlocks(channel, audio, &silence, 480);
    EXPECT_NEAR(channel.gateGainDb, 3.0 * (1.0 - std::exp(-1.0)), 0.002);

    // The signal returns: the gate releases with a 1 ms time constant (48 samples).
    const float closedDb = channel.gateGainDb;
    auto back = constant((float)fromDb(-20.0), 48);
    processBlocks(channel, back, nullptr, 48);
    EXPECT_NEAR(channel.gateGainDb, closedDb * std::exp(-1.0), 0.002);

    // The gate opens at threshold + depth − offset: −40 + 14.22 − 33.18 = −58.96 dB.
    for (const float levelDb : {-57.96f, -59.96f})
    {
        SCOPED_TRACE(levelDb);
        channel.gateGainDb = 0.0f;
        channel.peakDb = -200.0f;
        channel.gainReductionDb = 0.0f;
        channel.thresholdDb = -40.0f;
        channel.thresholdCoeff = 0.0f;
        channel.compressionDb = 14.22f;
        auto detector = constant((float)fromDb(levelDb), 480);
        auto audio = constant(0.1f, 480);
        processBlocks(channel, audio, &detector, 480);
        EXPECT_NEAR(channel.gateGainDb, levelDb < -58.96f ? 3.0 * (1.0 - std::exp(-1.0)) : 0.0,
                    0.002);
    }
}

//==============================================================================
TEST(DynamicsChannelTiming, GainLagIsAttackDelayMinusLookahead)
{
    // Detector delay 132 samples, no smoothing. A step from −60 dB to −6 dB at sample 1000
    // against a threshold fixed at −30 dB. The loud audio leaves the look-ahead at 1000 + L;
    // the gain drops at 1000 + 132. The quiet part right after preparation stays untouched:
    // the empty detector delay reads as no signal, not as a 0 dB peak.
    struct Case
    {
        float lookaheadMs;
        int lagSamples;
    };
    const Case cases[] = {{2.75f, 0}, {0.0f, 132}, {2.0f, 36}, {5.0f, -108}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lookaheadMs);
        DynamicsChannel channel;
        prepareChannel(channel, 48000.0, 2048, false);
        isolateCompressor(channel);
        channel.attackDelaySamples = 132.0f;
        channel.ratio = 4.0f;
        channel.thresholdDb = -30.0f;
        channel.thresholdCoeff = 0.0f;
        channel.setLookahead(c.lookaheadMs);
        const int lookahead = (int)channel.lookaheadSamples;

        const int stepAt = 1000;
        auto input = joined(constant(0.001f, stepAt), constant(0.5f, 1000));
        auto audio = input;
        processBlocks(channel, audio, nullptr, 2048);

        int firstReduced = -1;
        for (int i = lookahead; i < (int)audio.size() && firstReduced < 0; ++i)
            if (audio[(size_t)i] / input[(size_t)(i - lookahead)] < 0.5f)
                firstReduced = i;

        EXPECT_EQ(firstReduced - (stepAt + lookahead), c.lagSamples);
    }
}

//==============================================================================
TEST(DynamicsChannelMix, DryIsTheDelayedInputAndWetIsTheCompressedSignal)
{
    // Defaults without the saturator; a 1 kHz sine at −6 dB is compressed by several dB.
    const double rate = 48000.0;
    const float mixes[] = {0.0f, 0.25f, 1.0f};
    const auto input = sine(rate, 1000.0, 0.5, 48000);
    std::vector<float> outputs[3];
    DynamicsChannel channels[3];

    for (int k = 0; k < 3; ++k)
    {
        prepareChannel(channels[k], rate, 512, false);
        channels[k].wetMix = mixes[k];
        outputs[k] = input;
        processBlocks(channels[k], outputs[k], nullptr, 512);
    }

    // No oversampler latency without the saturator: the dry path is the look-ahead alone.
    EXPECT_EQ(channels[0].oversamplingLatency, 0.0f);
    const int lookahead = 96;
    for (int i = 0; i < (int)input.size(); ++i)
    {
        const float expected = i < lookahead ? 0.0f : input[(size_t)(i - lookahead)];
        ASSERT_EQ(outputs[0][(size_t)i], expected) << i;
    }

    // The mix is linear in wetMix, so 25 % wet is the weighted sum of the two extremes.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(outputs[1][i], 0.75f * outputs[0][i] + 0.25f * outputs[2][i], 1e-6) << i;

    // Fully wet: the delayed input times the compressor gain and the make-up ramp's end.
    const auto& wet = channels[2];
    EXPECT_GT(wet.gainReductionDb, 3.0f);
    const size_t last = input.size() - 1;
    const double expectedGain =
        fromDb(wet.compressorMatcher.previousGainDb[0] - wet.gainReductionDb - wet.gateGainDb);
    EXPECT_NEAR(outputs[2][last] / input[last - lookahead], expectedGain, 1e-3);
}

TEST(DynamicsChannelMix, LookaheadSwitchedOnLaterDelaysTheRecentInput)
{
    // Fully dry, no look-ahead: the output is the input. When a look-ahead is switched on, the
    // dry path must continue from the recent input, not from whatever its delay line held before.
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 512, false);
    channel.wetMix = 0.0f;
    channel.setLookahead(0.0f);

    const auto first = sine(rate, 440.0, 0.5, 4800);
    auto before = first;
    processBlocks(channel, before, nullptr, 512);
    ASSERT_EQ(before, first);

    channel.setLookahead(5.0f); // 240 samples
    auto silence = constant(0.0f, 240);
    processBlocks(channel, silence, nullptr, 240);
    for (size_t i = 0; i < 240; ++i)
        ASSERT_EQ(silence[i], first[first.size() - 240 + i]) << i;
}

//==============================================================================
namespace
{
// Saturator only: the compressor stage passes the signal unchanged (dry, no look-ahead).
void isolateSaturator(DynamicsChannel& channel, float saturatorMix)
{
    channel.wetMix = 0.0f;
    channel.setLookahead(0.0f);
    channel.saturatorMix = saturatorMix;
}
} // namespace

TEST(DynamicsChannelSaturator, QuietSinePassesAlignedWithTheDryPath)
{
    // A −40 dB sine is far below the point where the clipper bends; what remains is the
    // trim of 0.036 dB on the saturated share and the oversampler latency, which the dry
    // path matches sample for sample.
    struct Case
    {
        double rate;
        float mix;
        int latencySamples;
    };
    const Case cases[] = {{44100.0, 1.0f, 49}, {48000.0, 0.3f, 49}, {48000.0, 1.0f, 49},
                          {96000.0, 0.3f, 49}, {192000.0, 1.0f, 0}, {192000.0, 0.3f, 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.mix);
        DynamicsChannel channel;
        prepareChannel(channel, c.rate, 512, true);
        isolateSaturator(channel, c.mix);
        EXPECT_EQ(channel.oversamplingLatency, (float)c.latencySamples);

        const double amplitude = 0.01;
        const auto input = sine(c.rate, 1000.0, amplitude, (int)(c.rate / 2));
        auto audio = input;
        processBlocks(channel, audio, nullptr, 512);

        const double trimGain = fromDb(0.03594970703125);
        const double expectedGain = (1.0 - c.mix) + c.mix * trimGain;
        double worstError = 0.0;
        for (size_t i = input.size() / 2; i < input.size(); ++i)
        {
            const double expected = expectedGain * input[i - (size_t)c.latencySamples];
            worstError = std::max(worstError, std::abs(audio[i] - expected));
        }
        EXPECT_LT(worstError, 1e-3 * amplitude);
    }
}

TEST(DynamicsChannelSaturator, SwitchedOffAddsNothing)
{
    // With saturatorMix 0 but the stage running, the output is the input delayed by the
    // look-ahead plus the oversampler latency; switched off, by the look-ahead alone.
    const auto input = sine(48000.0, 440.0, 0.3, 4800);
    for (const bool saturatorOn : {true, false})
    {
        SCOPED_TRACE(saturatorOn);
        DynamicsChannel channel;
        prepareChannel(channel, 48000.0, 512, saturatorOn);
        channel.wetMix = 0.0f;
        channel.saturatorMix = 0.0f;
        auto audio = input;
        processBlocks(channel, audio, nullptr, 512);

        const int delay = saturatorOn ? 96 + 49 : 96;
        for (int i = delay; i < (int)input.size(); ++i)
            ASSERT_EQ(audio[(size_t)i], input[(size_t)(i - delay)]) << i;
    }
}

TEST(DynamicsChannelSaturator, SwitchedBackOnContinuesFromThePresentSignal)
{
    // Loud noise with the saturator on, then silence with it off, then on again: what comes out
    // after switching on is processed silence, not the noise it last saw before switching off.
    const double rate = 48000.0;
    const int block = 480;
    DynamicsChannel channel;
    prepareChannel(channel, rate, block, true);

    std::vector<float> noise((size_t)rate / 2);
    juce::Random random(3);
    for (auto& x : noise)
        x = 0.8f * (2.0f * random.nextFloat() - 1.0f);
    processBlocks(channel, noise, nullptr, block);

    channel.saturatorEnabled = 0;
    auto silence = constant(0.0f, (int)rate / 2);
    processBlocks(channel, silence, nullptr, block);

    channel.saturatorEnabled = 1;
    auto after = constant(0.0f, 4 * block);
    processBlocks(channel, after, nullptr, block);
    EXPECT_LT(maxAbs(after, 0, after.size()), 1e-6f);
}

TEST(DynamicsChannelSaturator, LoudBurstIsSoftlyLimitedAndStaysBounded)
{
    // After 0.25 s at −40 dB a burst at +12 dB (amplitude 4) arrives. The held level is
    // still −25 dB, so the drive exp((−26 + 25)·0.1151) = 0.89 bends the burst to about
    // tanh(0.89·4)/0.89 ≈ 1.12 until the held level catches up a few ms later.
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 512, true);
    isolateSaturator(channel, 1.0f);

    const int burstAt = 12000;
    auto quiet = sine(rate, 1000.0, 0.01, burstAt);
    auto loud = sine(rate, 1000.0, 4.0, 9600);
    auto audio = joined(quiet, loud);
    processBlocks(channel, audio, nullptr, 512);

    for (float sample : audio)
        ASSERT_TRUE(std::isfinite(sample));

    const size_t burstOut = (size_t)burstAt + 49;
    EXPECT_LT(maxAbs(audio, burstOut, burstOut + 96), 1.3f);
    EXPECT_GT(maxAbs(audio, burstOut, burstOut + 96), 0.9f);
    EXPECT_LT(maxAbs(audio, 0, audio.size()), 4.0f * 1.1f);
    EXPECT_GT(maxAbs(audio, audio.size() - 480, audio.size()), 3.5f);
}

//==============================================================================
TEST(DynamicsChannelBlocks, AnyBlockSizeGivesTheSameTrajectory)
{
    // Per-sample trackers do not depend on how the signal is cut into blocks; the output
    // differs only through the per-block make-up ramps.
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    const int maxBlock = 1024;
    const int blockSizes[] = {1, 64, 512, maxBlock};

    for (double rate : rates)
    {
        SCOPED_TRACE(rate);
        const int segment = (int)(0.15 * rate);
        auto input =
            joined(joined(sine(rate, 1000.0, 0.05, segment), sine(rate, 1000.0, 0.5, segment)),
                   sine(rate, 1000.0, 0.1, segment));

        std::vector<float> reference;
        DynamicsChannel referenceChannel;
        for (int blockSize : blockSizes)
        {
            SCOPED_TRACE(blockSize);
            DynamicsChannel channel;
            prepareChannel(channel, rate, maxBlock, true);
            auto audio = input;
            processBlocks(channel, audio, nullptr, blockSize);

            for (float sample : audio)
                ASSERT_TRUE(std::isfinite(sample));

            if (reference.empty())
            {
                reference = audio;
                referenceChannel.peakDb = channel.peakDb;
                referenceChannel.levelTrackerDb = channel.levelTrackerDb;
                referenceChannel.thresholdDb = channel.thresholdDb;
                referenceChannel.gainReductionDb = channel.gainReductionDb;
                referenceChannel.gateGainDb = channel.gateGainDb;
                referenceChannel.saturatorHoldDb = channel.saturatorHoldDb;
                EXPECT_GT(channel.gainReductionDb, 0.3f);
                continue;
            }

            EXPECT_NEAR(channel.peakDb, referenceChannel.peakDb, 1e-4);
            EXPECT_NEAR(channel.levelTrackerDb, referenceChannel.levelTrackerDb, 1e-4);
            EXPECT_NEAR(channel.thresholdDb, referenceChannel.thresholdDb, 1e-4);
            EXPECT_NEAR(channel.gainReductionDb, referenceChannel.gainReductionDb, 1e-4);
            EXPECT_NEAR(channel.gateGainDb, referenceChannel.gateGainDb, 1e-4);
            EXPECT_NEAR(channel.saturatorHoldDb, referenceChannel.saturatorHoldDb, 0.01);

            float worst = 0.0f;
            for (size_t i = 0; i < audio.size(); ++i)
                worst = std::max(worst, std::abs(audio[i] - reference[i]));
            EXPECT_LT(worst, 1e-3f);
        }
    }
}

// The gain reduction computed in passes (the gain computer vectorised while the threshold only
// follows its tracker) against the sample-by-sample loop that defines it, on signals that push
// the threshold up often (loud bursts at a high ratio and depth), open and close the gate
// (bursts from silence), drive the knee segments out of order, and carry NaN, on every vector
// path. The reduction of every sample and the output must be the same floats.
TEST(DynamicsChannelBlocks, ReductionInPassesIsTheSampleBySampleReductionBitForBit)
{
    struct Case
    {
        const char* name;
        float ratio;
        float compressionDb;
        float offset2Db;
        float offset3Db;
        bool withNaN;
    };
    const Case cases[] = {
        {"defaults", 2.8f, 7.5f, 0.0f, 0.0f, false},
        {"deep and steep: frequent threshold pushes", 4.0f, 20.0f, 2.0f, 6.0f, false},
        {"segments out of order", 3.0f, 12.0f, 5.0f, 1.0f, false},
        {"NaN samples", 2.8f, 7.5f, 0.0f, 0.0f, true}};
    const SimdLevel::Level levels[] = {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2};
    const double rate = 48000.0;
    const int blockSize = 300; // not a multiple of the run length

    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input;
    for (int burst = 0; burst < 12; ++burst)
    {
        const float level = burst % 3 == 0 ? 0.0f : (burst % 3 == 1 ? 0.9f : 0.05f);
        for (int i = 0; i < (int)(0.05 * rate); ++i)
            input.push_back(level * noise(random));
    }

    for (const auto& c : cases)
    {
        for (const auto level : levels)
        {
            if (!ScopedSimdLevel::runsHere(level))
                continue;
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(ScopedSimdLevel::name(level));
            const ScopedSimdLevel limit(level);

            DynamicsChannel inPasses, oneByOne;
            for (auto* channel : {&inPasses, &oneByOne})
            {
                prepareChannel(*channel, rate, blockSize, true);
                channel->ratio = c.ratio;
                channel->compressionDb = c.compressionDb;
                channel->stageOffset2Db = c.offset2Db;
                channel->stageOffset3Db = c.offset3Db;
                channel->keepReductionTrace = true;
            }
            oneByOne.reductionInPasses = false;

            auto signal = input;
            if (c.withNaN)
                for (size_t i = 1000; i < signal.size(); i += 977)
                    signal[i] = std::numeric_limits<float>::quiet_NaN();

            int pushes = 0;
            for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
            {
                std::vector<float> a(signal.begin() + (long)start,
                                     signal.begin() + (long)start + blockSize);
                auto b = a;
                for (auto [channel, samples] : {std::pair{&inPasses, &a}, {&oneByOne, &b}})
                {
                    float* pointers[] = {samples->data()};
                    juce::dsp::AudioBlock<float> block(pointers, 1, (size_t)blockSize);
                    channel->process(block, block, blockSize);
                }
                // A reduction left above what depth and ratio imply: the last sample pushed the
                // threshold up.
                if (inPasses.gainReductionDb > inPasses.maxReductionDb)
                    ++pushes;

                for (int i = 0; i < blockSize; ++i)
                {
                    ASSERT_EQ(std::memcmp(&inPasses.reductionTraceDb[(size_t)i],
                                          &oneByOne.reductionTraceDb[(size_t)i], sizeof(float)),
                              0)
                        << "sample " << start + (size_t)i;
                    ASSERT_EQ(std::memcmp(&a[(size_t)i], &b[(size_t)i], sizeof(float)), 0)
                        << "output sample " << start + (size_t)i;
                }
            }
            EXPECT_EQ(inPasses.thresholdDb, oneByOne.thresholdDb);
            EXPECT_EQ(inPasses.levelTrackerDb, oneByOne.levelTrackerDb);
            EXPECT_EQ(inPasses.gateGainDb, oneByOne.gateGainDb);
            if (!c.withNaN)
            {
                EXPECT_GT(pushes, 0) << "the case never pushed the threshold up";
            }
        }
    }
}

TEST(DynamicsChannelBlocks, ReductionTraceHoldsEverySampleOfTheLatestBlock)
{
    // The trace of a 512-sample block is the reduction a one-sample-block run shows after each
    // sample. A loud burst inside one block moves the reduction by several dB within it, which a
    // once-per-block value cannot show.
    const double rate = 48000.0;
    const int blockSize = 512, numBlocks = 12;
    auto input = sine(rate, 1000.0, 0.05, blockSize * numBlocks);
    for (int i = 5 * blockSize + 100; i < 5 * blockSize + 300; ++i)
        input[(size_t)i] *= 16.0f;

    DynamicsChannel traced, stepped, untraced;
    for (auto* channel : {&traced, &stepped, &untraced})
    {
        prepareChannel(*channel, rate, blockSize, true);
        channel->attackCoeff = onePole(1.0, rate); // fast enough to follow the burst
        channel->releaseCoeff = onePole(10.0, rate);
    }
    traced.keepReductionTrace = true;

    std::vector<float> perSampleDb;
    auto steppedAudio = input;
    for (size_t i = 0; i < steppedAudio.size(); ++i)
    {
        float* samples[] = {steppedAudio.data() + i};
        juce::dsp::AudioBlock<float> block(samples, 1, 1);
        stepped.process(block, block, 1);
        perSampleDb.push_back(stepped.gainReductionDb + stepped.gateGainDb);
    }

    auto tracedAudio = input, untracedAudio = input;
    float highestInBurstBlockDb = 0.0f, lowestInBurstBlockDb = 0.0f;
    for (int b = 0; b < numBlocks; ++b)
    {
        SCOPED_TRACE(b);
        std::vector<float> part(tracedAudio.begin() + b * blockSize,
                                tracedAudio.begin() + (b + 1) * blockSize);
        processBlocks(traced, part, nullptr, blockSize);
        std::vector<float> other(untracedAudio.begin() + b * blockSize,
                                 untracedAudio.begin() + (b + 1) * blockSize);
        processBlocks(untraced, other, nullptr, blockSize);
        ASSERT_EQ(traced.reductionTraceLength, blockSize);
        EXPECT_EQ(untraced.reductionTraceLength, 0);
        EXPECT_EQ(part, other); // keeping the trace changes nothing in the sound
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR(traced.reductionTraceDb[(size_t)i],
                        perSampleDb[(size_t)(b * blockSize + i)], 1e-4)
                << i;
        if (b == 5)
        {
            const auto [lowest, highest] =
                std::minmax_element(traced.reductionTraceDb.begin(), traced.reductionTraceDb.end());
            lowestInBurstBlockDb = *lowest;
            highestInBurstBlockDb = *highest;
        }
    }
    EXPECT_GT(highestInBurstBlockDb - lowestInBurstBlockDb, 3.0f);
}

TEST(DynamicsChannelBlocks, LongerBlockThanPreparedIsProcessedInPreparedPieces)
{
    // Outside the contract, but it must neither overrun the working buffers nor allocate:
    // a 200-sample call on a channel prepared for 64 equals calls of 64, 64, 64 and 8.
    const auto input = sine(48000.0, 1000.0, 0.5, 200);
    DynamicsChannel whole, pieces;
    prepareChannel(whole, 48000.0, 64, true);
    prepareChannel(pieces, 48000.0, 64, true);

    auto wholeAudio = input;
    {
        AllocationCounter counter;
        processBlocks(whole, wholeAudio, nullptr, 200);
        if (AllocationCounter::isAvailable())
        {
            EXPECT_EQ(counter.count(), 0u);
        }
    }
    auto piecesAudio = input;
    processBlocks(pieces, piecesAudio, nullptr, 64);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(wholeAudio[i], piecesAudio[i]) << i;
}

TEST(DynamicsChannelBlocks, RepreparationKeepsPeakAndMatcherGains)
{
    const double rate = 48000.0;
    DynamicsChannel channel;
    prepareChannel(channel, rate, 512, true);
    auto programme = sine(rate, 1000.0, 0.3, 3 * 48000);
    processBlocks(channel, programme, nullptr, 512);

    const float peakDb = channel.peakDb;
    const float compressorGainDb = channel.compressorMatcher.gainDb[0];
    const double saturatorHoldDb = channel.saturatorHoldDb;
    const double saturatorLevelDb = channel.saturatorLevelDb;
    EXPECT_GT(compressorGainDb, 0.05f);
    EXPECT_GT(channel.gainReductionDb, 1.0f);

    // Same rate and block size: trackers restart from the floor, the rest carries on.
    channel.prepare(rate, 512, 1);
    channel.prepareOversampling();
    EXPECT_EQ(channel.peakDb, peakDb);
    EXPECT_EQ(channel.compressorMatcher.gainDb[0], compressorGainDb);
    EXPECT_EQ(channel.saturatorHoldDb, saturatorHoldDb);
    EXPECT_EQ(channel.saturatorLevelDb, saturatorLevelDb);
    EXPECT_EQ(channel.levelTrackerDb, -95.0f);
    EXPECT_EQ(channel.thresholdDb, -95.0f);
    EXPECT_EQ(channel.gainReductionDb, 0.0f);
    EXPECT_EQ(channel.gateGainDb, 0.0f);
    EXPECT_EQ(channel.targetReductionDb, 0.0f);

    // The delay lines start empty: dry and fully delayed, the first 96 + 49 samples are 0.
    applyProcessorDefaults(channel);
    channel.wetMix = 0.0f;
    channel.saturatorMix = 0.0f;
    auto audio = sine(rate, 1000.0, 0.3, 512);
    processBlocks(channel, audio, nullptr, 512);
    EXPECT_EQ(maxAbs(audio, 0, 145), 0.0f);
    EXPECT_GT(maxAbs(audio, 145, 512), 0.25f);

    // Another rate resets the matcher gains.
    const float laterPeakDb = channel.peakDb;
    channel.prepare(44100.0, 512, 0);
    channel.prepareOversampling();
    EXPECT_EQ(channel.compressorMatcher.gainDb[0], 0.0f);
    EXPECT_EQ(channel.peakDb, laterPeakDb);
}

//==============================================================================
TEST(DynamicsChannelRealtime, NoAllocationInProcessOrSetters)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting unavailable in this build";

    for (const double rate : {48000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        DynamicsChannel channel;
        prepareChannel(channel, rate, 512, true);
        std::vector<float> audio = sine(rate, 1000.0, 0.5, 512);
        std::vector<float> detector = sine(rate, 300.0, 0.5, 512);

        AllocationCounter counter;
        for (int n : {512, 1, 64, 300, 512})
        {
            float* audioChannels[] = {audio.data()};
            float* detectorChannels[] = {detector.data()};
            juce::dsp::AudioBlock<float> audioBlock(audioChannels, 1, (size_t)n);
            juce::dsp::AudioBlock<float> detectorBlock(detectorChannels, 1, (size_t)n);
            channel.process(audioBlock, detectorBlock, n);
            channel.process(audioBlock, audioBlock, n);
        }
        channel.setLowPass(12000.0f);
        channel.setHighPass(40.0f);
        channel.setLookahead(5.0f);
        float* audioChannels[] = {audio.data()};
        juce::dsp::AudioBlock<float> audioBlock(audioChannels, 1, 512);
        channel.process(audioBlock, audioBlock, 512);
        EXPECT_EQ(counter.count(), 0u);
    }
}

//==============================================================================
TEST(DynamicsChannelFilters, CoefficientsMatchTheFrameworkDesignsWrittenInPlace)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    struct Case
    {
        double rate;
        float hz;
        float designedHz; // the corner the design uses (limited to 0.49·rate)
    };
    const Case lowPassCases[] = {{48000.0, 5500.0f, 5500.0f},
                                 {44100.0, 150.0f, 150.0f},
                                 {44100.0, 22000.0f, 0.49f * 44100.0f},
                                 {32000.0, 22000.0f, 0.49f * 32000.0f},
                                 {96000.0, 22000.0f, 22000.0f}};

    for (const auto& c : lowPassCases)
    {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.hz);
        DynamicsChannel channel;
        channel.prepare(c.rate, 64, 0);
        channel.setLowPass(c.hz);
        EXPECT_EQ(channel.lowPassHz, c.hz);

        const auto reference = Coefficients::makeLowPass(c.rate, c.designedHz);
        for (int k = 0; k < Biquad::numCoefficients; ++k)
            EXPECT_FLOAT_EQ(channel.lowPass.coefficient(k), reference->coefficients[k]) << k;

        // Stable: both poles inside the unit circle.
        EXPECT_LT(std::abs(channel.lowPass.coefficient(4)), 1.0f);
        EXPECT_LT(std::abs(channel.lowPass.coefficient(3)), 1.0f + channel.lowPass.coefficient(4));
    }

    const Case highPassCases[] = {{48000.0, 170.0f, 170.0f}, {44100.0, 5000.0f, 5000.0f}};
    for (const auto& c : highPassCases)
    {
        DynamicsChannel channel;
        channel.prepare(c.rate, 64, 0);
        channel.setHighPass(c.hz);
        EXPECT_EQ(channel.highPassHz, c.hz);
        const auto reference = Coefficients::makeHighPass(c.rate, c.designedHz);
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(channel.highPass.coefficient(k), reference->coefficients[k]);
    }

    // Worked figures at 48 kHz: 170 Hz gives (0.98439, −1.96878, 0.98439) over
    // (1, −1.96853, 0.96902); 0 Hz gives (1, −2, 1) over (1, −2, 1), which passes the signal.
    DynamicsChannel channel;
    channel.prepare(48000.0, 64, 0);
    channel.setHighPass(170.0f);
    const float expected170[] = {0.98439f, -1.96878f, 0.98439f, -1.96853f, 0.96902f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(channel.highPass.coefficient(k), expected170[k], 1e-5);
    channel.setHighPass(0.0f);
    const float expected0[] = {1.0f, -2.0f, 1.0f, -2.0f, 1.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(channel.highPass.coefficient(k), expected0[k]);

    // Before any preparation the default rate still gives finite coefficients.
    DynamicsChannel unprepared;
    unprepared.setLowPass(22000.0f);
    unprepared.setHighPass(170.0f);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_TRUE(std::isfinite(unprepared.lowPass.coefficient(k)));
        EXPECT_TRUE(std::isfinite(unprepared.highPass.coefficient(k)));
    }
}

TEST(DynamicsChannelFilters, DetectorIsFilteredOnlyInsideTheCornerRanges)
{
    // A full-scale detector tone: the high cut at 1 kHz takes a 10 kHz tone down by about
    // 40 dB (12 dB per octave over 3.3 octaves), the low cut at 1 kHz a 50 Hz tone by about
    // 52 dB. At 22040 Hz and at 10 Hz the filters are bypassed and the peak is 0 dB.
    struct Case
    {
        float lowPassHz, highPassHz, toneHz, maxPeakDb, minPeakDb;
    };
    const Case cases[] = {{1000.0f, 0.0f, 10000.0f, -35.0f, -45.0f},
                          {22040.0f, 0.0f, 10000.0f, 0.01f, -0.1f},
                          {22040.0f, 1000.0f, 50.0f, -45.0f, -60.0f},
                          {22040.0f, 10.0f, 50.0f, 0.01f, -0.1f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.toneHz);
        SCOPED_TRACE(c.lowPassHz);
        SCOPED_TRACE(c.highPassHz);
        DynamicsChannel channel;
        prepareChannel(channel, 48000.0, 512, false);
        channel.setLowPass(c.lowPassHz);
        channel.setHighPass(c.highPassHz);

        auto detector = sine(48000.0, c.toneHz, 1.0, 24000);
        auto audio = constant(0.0f, 24000);
        processBlocks(channel, audio, &detector, 512);

        // The highest peak of the last waveform period, 650 dB/s fall included, is the peak.
        float highestDb = -200.0f;
        auto tail = sine(48000.0, c.toneHz, 1.0, 48000);
        tail.erase(tail.begin(), tail.begin() + 24000);
        for (size_t i = 0; i < 960; ++i)
        {
            std::vector<float> one = {tail[i]};
            std::vector<float> silent = {0.0f};
            processBlocks(channel, silent, &one, 1);
            highestDb = std::max(highestDb, channel.peakDb);
        }
        EXPECT_LT(highestDb, c.maxPeakDb);
        EXPECT_GT(highestDb, c.minPeakDb);
    }
}
