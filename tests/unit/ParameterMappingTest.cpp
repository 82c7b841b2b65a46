/*
 * Checks how host parameter changes turn into the working values of the processor and of each
 * DynamicsChannel. The fixture sets a bus layout, prepares the processor, then sets a parameter
 * through its host-facing object and calls applyPendingParameterChanges at once, so each check
 * sees the derived state without running audio. The cases cover compression depth and stage
 * offsets, the rescaling of state already built up, filter coefficients, time constants, the gate
 * law, the mid/side and sidechain switch rules, and the saturator constants that follow the sample
 * rate.
 */
#include "processor/QuandrelAudioProcessor.h"
#include "support/WrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

// A prepared processor whose parameter changes are applied the way the audio thread applies them.
class ParameterMappingTest : public ::testing::Test
{
protected:
    // The layout is always main in, sidechain in, main out with the same set for both mains;
    // setBusesLayout must accept it before prepareToPlay runs at a 512-sample block.
    void prepare(double rate = 48000.0, const Set& main = Set::stereo(),
                 const Set& sidechain = Set::disabled())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(main);
        layout.inputBuses.add(sidechain);
        layout.outputBuses.add(main);
        ASSERT_TRUE(processor.setBusesLayout(layout));
        processor.prepareToPlay(rate, 512);
    }

    // The plain value is mapped to 0..1 through the parameter's own range, so it is clamped and
    // snapped the way a host value would be before the processor sees it.
    void set(const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plainValue));
        processor.applyPendingParameterChanges();
    }

    // Tests read channels 0 and 1 of a stereo layout and expect both to hold the same derived
    // values.
    DynamicsChannel& channel(int k = 0) { return processor.channels[k]; }

    QuandrelAudioProcessor processor;
};

// Converts the filter's linear magnitude at one frequency to decibels, so a pass band reads as 0
// dB.
float magnitudeDb(const juce::dsp::IIR::Coefficients<float>& c, double hz, double rate)
{
    return (float)juce::Decibels::gainToDecibels(c.getMagnitudeForFrequency(hz, rate));
}
} // namespace

TEST_F(ParameterMappingTest, CompressionSetsDepthAndStageOffsets)
{
    prepare();
    struct Case
    {
        float percent, depthDb, offset2Db, offset3Db;
    };
    // Depth is 0.18 dB per percent, with stage offsets of 0.4 and 0.7 of the depth: 79% gives
    // 14.22 dB, 5.688 dB and 9.954 dB.
    const Case cases[] = {{0.0f, 0.0f, 0.0f, 0.0f},
                          {100.0f, 18.0f, 7.2f, 12.6f},
                          {79.0f, 14.219999f, 5.688f, 9.954f}};
    for (const auto& c : cases)
    {
        set("tMOT", c.percent);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_FLOAT_EQ(channel(k).compressionDb, c.depthDb) << c.percent;
            EXPECT_NEAR(channel(k).stageOffset2Db, c.offset2Db, 1e-5f);
            EXPECT_NEAR(channel(k).stageOffset3Db, c.offset3Db, 1e-5f);
        }
    }
}

TEST_F(ParameterMappingTest, CompressionChangeShiftsTrackersAndRescalesReduction)
{
    prepare();
    set("tMOT", 50.0f);
    // These values stand for state built up during playback; the next change to the depth must
    // move them, not reset them.
    channel().levelTrackerDb = -30.0f;
    channel().thresholdDb = -32.0f;
    channel().gainReductionDb = 2.0f;
    channel().compressorMatcher.gainDb[0] = 1.0f;

    set("tMOT", 100.0f); // depth 9 dB -> 18 dB: r = 19 / 10, capped at 1.5
    // Doubling the depth from 9 to 18 dB moves both trackers down by the 9 dB difference.
    EXPECT_NEAR(channel().levelTrackerDb, -39.0f, 1e-4f);
    EXPECT_NEAR(channel().thresholdDb, -41.0f, 1e-4f);
    EXPECT_NEAR(channel().gainReductionDb, 3.0f, 1e-5f);
    // The matcher's gain is scaled by the same capped factor of 1.5 and then raised by 0.025 for
    // each of the 9 dB of added depth.
    EXPECT_NEAR(channel().compressorMatcher.gainDb[0], 1.5f + 0.025f * 9.0f, 1e-5f);

    set("tMOT", 90.0f); // 18 -> 16.2 dB: r = 17.2 / 19
    EXPECT_NEAR(channel().gainReductionDb, 3.0f * 17.2f / 19.0f, 1e-4f);
}

TEST_F(ParameterMappingTest, RatioChangeRescalesReduction)
{
    prepare();
    set("ratio", 2.8f);
    channel().gainReductionDb = 1.0f;
    channel().compressorMatcher.gainDb[0] = 2.0f;

    set("ratio", 3.18f); // (1 - 1/3.18) / (1 - 1/2.8) = 1.0664
    // The reduction keeps its share of the ratio's slope: 1.0 times 1.0664 here, and the matcher's
    // 2.0 becomes 2.1328.
    EXPECT_NEAR(channel().gainReductionDb, 1.0664f, 1e-4f);
    EXPECT_NEAR(channel().compressorMatcher.gainDb[0], 2.1328f, 2e-4f);

    set("ratio", 4.0f);
    set("ratio", 1.0f);
    // A ratio of 1 has no slope, so the built-up reduction and the matcher's gain drop to exactly
    // zero.
    EXPECT_EQ(channel().gainReductionDb, 0.0f);
    EXPECT_EQ(channel().compressorMatcher.gainDb[0], 0.0f);
    set("ratio", 4.0f); // from 1 the quotient is infinite: capped at 1.2, and 0 stays 0
    EXPECT_EQ(channel().gainReductionDb, 0.0f);
}

TEST_F(ParameterMappingTest, DetectorFilterCoefficients)
{
    prepare();
    set("HPF", 0.0f);
    // The order is b0, b1, b2, a1, a2 with a0 already 1. A low cut at 0 Hz gives the pattern 1,
    // -2, 1 in both numerator and denominator.
    const float expectedPass[] = {1.0f, -2.0f, 1.0f, -2.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(channel().highPass.coefficient(i), expectedPass[i], 1e-6f) << i;

    set("HPF", 170.0f);
    const float expected170[] = {0.98439f, -1.96878f, 0.98439f, -1.96853f, 0.96902f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(channel(1).highPass.coefficient(i), expected170[i], 1e-5f) << i;

    // A low-pass corner above half the sample rate stays a stable low-pass.
    prepare(32000.0);
    set("LPF", 22000.0f);
    const auto& filter = channel().lowPass;
    // The five stored coefficients are rebuilt into a juce filter with a0 set to 1 so its
    // magnitude can be measured.
    const juce::dsp::IIR::Coefficients<float> lp(filter.coefficient(0), filter.coefficient(1),
                                                 filter.coefficient(2), 1.0f, filter.coefficient(3),
                                                 filter.coefficient(4));
    EXPECT_NEAR(magnitudeDb(lp, 100.0, 32000.0), 0.0f, 0.01f);
    const float a1 = filter.coefficient(3), a2 = filter.coefficient(4);
    EXPECT_LT(std::abs(a2), 1.0f); // poles inside the unit circle
    // Together with the a2 check, this is the standard stability test for a two-pole denominator.
    EXPECT_LT(std::abs(a1), 1.0f + a2);
}

TEST_F(ParameterMappingTest, AttackReleaseAndMixTimes)
{
    prepare();
    set("compmix", 25.0f);
    set("attack", 55.0f);
    // With the mix at 25%, the attack delay is 0.05 of the attack time: 55 ms gives 2.75 ms, which
    // is 132 samples at 48 kHz.
    EXPECT_NEAR(channel().attackDelayMs, 2.75f, 1e-5f);
    EXPECT_EQ(channel().attackDelaySamples, 132.0f);
    EXPECT_NEAR(channel().attackCoeff, 1.0 - std::exp(-1.0 / (0.05225 * 48000.0)), 1e-8);
    EXPECT_NEAR(channel().attackCoeff, 0.00039864f, 1e-8f);

    set("attack", 0.1f);
    EXPECT_NEAR(channel().attackDelayMs, 0.005f, 1e-7f);
    EXPECT_EQ(channel().attackDelaySamples, 0.0f);
    // At 0.1 ms the delay rounds to no samples, and the coefficient becomes much larger than at 55
    // ms.
    EXPECT_NEAR(channel().attackCoeff, 0.19692f, 1e-5f);

    set("release", 10.0f);
    EXPECT_NEAR(channel().releaseCoeff, 0.0020812f, 1e-7f);
    set("release", 52.6f);
    EXPECT_NEAR(channel().releaseCoeff, 0.00039599f, 1e-8f);

    set("attack", 55.0f);
    set("compmix", 50.0f); // share 0.05 * 2.3809524 * 0.25 = 0.029762
    // 55 ms times the share of 0.029762 gives 1.6369 ms, or 78.6 samples at 48 kHz, which is
    // stored as 79.
    EXPECT_NEAR(channel().attackDelayMs, 1.6369f, 1e-4f);
    EXPECT_EQ(channel().attackDelaySamples, 79.0f);
    set("compmix", 80.0f);
    // At 80% mix no attack delay is left.
    EXPECT_EQ(channel().attackDelayMs, 0.0f);
    set("attack", 40.0f); // the attack route uses the plain share again
    EXPECT_NEAR(channel().attackDelayMs, 2.0f, 1e-5f);
    EXPECT_EQ(channel().attackDelaySamples, 96.0f);
}

TEST_F(ParameterMappingTest, GateLaw)
{
    prepare();
    struct Case
    {
        float depthDb;
        int enabled;
        float offsetDb;
    };
    const Case cases[] = {{0.0f, 0, 64.55f}, {1.5f, 1, 42.5f}, {6.0f, 1, 20.0f}};
    for (const auto& c : cases)
    {
        set("floor", c.depthDb);
        // No gating depth switches the gate off. Each depth maps to its own offset, and the depth
        // itself is stored as given.
        EXPECT_EQ(channel().gateEnabled, c.enabled) << c.depthDb;
        EXPECT_NEAR(channel().gateOffsetDb, c.offsetDb, 1e-3f) << c.depthDb;
        EXPECT_FLOAT_EQ(channel().gateDepthDb, c.depthDb);
    }
}

TEST_F(ParameterMappingTest, MidSideSwitchRules)
{
    prepare(48000.0, Set::mono());
    set("mid", 0.0f);
    // With a mono main bus, switching mid off is refused, and the refusal leaves request code 1.
    // exchange(0) reads the code and clears it for the next check.
    EXPECT_EQ(processor.midOn, 1);
    EXPECT_EQ(processor.buttonRequest.exchange(0), 1);
    set("side", 1.0f);
    EXPECT_EQ(processor.sideOn, 0);

    prepare(48000.0, Set::stereo());
    set("mid", 1.0f);
    processor.buttonRequest.store(0);
    set("side", 0.0f);
    // Switching side off while mid is still on needs no request.
    EXPECT_EQ(processor.buttonRequest.exchange(0), 0);
    set("mid", 0.0f);
    EXPECT_EQ(processor.midOn, 0);
    // In stereo, switching mid off while side is off is kept, and it leaves a different request
    // code, 2.
    EXPECT_EQ(processor.buttonRequest.exchange(0), 2);
    set("mid", 1.0f);
    set("side", 1.0f);
    set("mid", 0.0f);
    set("side", 0.0f);
    EXPECT_EQ(processor.buttonRequest.exchange(0), 1);
}

TEST_F(ParameterMappingTest, MidSideImpossibleWithMonoSidechain)
{
    // A mono sidechain bus enabled at prepare time turns the sidechain on and gives it one
    // channel.
    prepare(48000.0, Set::stereo(), Set::mono()); // presence rule: the sidechain is on
    ASSERT_EQ(processor.sidechainOn, 1);
    ASSERT_EQ(processor.sidechainChannels, 1);
    set("mid", 0.0f);
    EXPECT_EQ(processor.midOn, 1);
    set("side", 1.0f);
    EXPECT_EQ(processor.sideOn, 0);

    // After the refresh, both switch values are copied as the host set them, so mid ends up off
    // and side on.
    processor.refreshAllParameters(); // the refresh copies the values without the rule
    EXPECT_EQ(processor.midOn, 0);
    EXPECT_EQ(processor.sideOn, 1);
}

TEST_F(ParameterMappingTest, SaturatorConstantsFollowTheRate)
{
    struct Case
    {
        double rate;
        float peakFallPerSample, releaseDb;
    };
    // The peak fall is 650 per second divided by the rate: 650 / 48000 = 0.013541667 and 650 /
    // 44100 = 0.014739229.
    const Case cases[] = {{48000.0, 0.013541667f, 0.118425f}, {44100.0, 0.014739229f, 0.128976f}};
    for (const auto& c : cases)
    {
        prepare(c.rate);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_FLOAT_EQ(channel(k).peakFallPerSample, c.peakFallPerSample);
            EXPECT_NEAR(channel(k).saturatorReleaseDb, c.releaseDb, 2e-6f);
            EXPECT_EQ(channel(k).saturatorThresholdDb, -26.0f);
            EXPECT_FLOAT_EQ(channel(k).saturatorMix, 0.3f);
            // The trim is an exact binary fraction, so an exact comparison is used.
            EXPECT_EQ(channel(k).saturatorTrimDb, 0.03594970703125f);
        }
    }
}

TEST_F(ParameterMappingTest, SidechainSwitchActsUnderEveryPluginWrapper)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool switchActs;
    };
    const Case cases[] = {{juce::AudioProcessor::wrapperType_VST3, true},
                          {juce::AudioProcessor::wrapperType_LV2, true},
                          {juce::AudioProcessor::wrapperType_AudioUnit, true},
                          {juce::AudioProcessor::wrapperType_Standalone, false},
                          {juce::AudioProcessor::wrapperType_Undefined, false}};
    for (const auto& c : cases)
    {
        // The scope only lasts while the processor is being built, and the test then checks that
        // the wrapper type set inside the scope was kept.
        auto p = [&]
        {
            WrapperScope wrapper(c.wrapper);
            return std::make_unique<QuandrelAudioProcessor>();
        }();
        EXPECT_EQ(p->wrapperType, c.wrapper);

        // Every bus enabled, as an LV2 host has it: the detectors must not follow the bus.
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference(1) = Set::stereo();
        ASSERT_TRUE(p->setBusesLayout(layout));
        p->prepareToPlay(48000.0, 512);
        // Where the switch acts, the enabled sidechain bus alone leaves the sidechain off.
        // Elsewhere the enabled bus turns it on.
        EXPECT_EQ(p->sidechainOn, c.switchActs ? 0 : 1) << (int)c.wrapper;
        // With the sidechain off the expected latency is 49 samples more than the 96 it has with
        // the sidechain on.
        EXPECT_EQ(p->getLatencySamples(), c.switchActs ? 96 + 49 : 96);

        auto* sidechain = p->parameters.getParameter("sidechain");
        sidechain->setValueNotifyingHost(1.0f);
        p->applyPendingParameterChanges();
        EXPECT_EQ(p->sidechainOn, 1);
        EXPECT_EQ(p->channels[0].saturatorEnabled, 0);
        // Turning the sidechain on switches off the saturator and clears its oversampling latency.
        EXPECT_EQ(p->channels[0].oversamplingLatency, 0.0f);

        sidechain->setValueNotifyingHost(0.0f);
        p->applyPendingParameterChanges();
        EXPECT_EQ(p->sidechainOn, c.switchActs ? 0 : 1);
        // Without a working switch, the sidechain stays on and the saturator stays off.
        EXPECT_EQ(p->channels[1].saturatorEnabled, c.switchActs ? 1 : 0);
    }
}
