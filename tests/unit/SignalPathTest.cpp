#include "processor/QuandrelAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/WrapperScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
using Set = juce::AudioChannelSet;
constexpr double rate48k = 48000.0;
constexpr int blockSize = 512;
constexpr double twoPi = 6.283185307179586;

struct Fixture
{
    explicit Fixture(const Set& main = Set::stereo(), const Set& sidechain = Set::disabled(),
                     double rate = rate48k, int maxBlock = blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(main);
        layout.inputBuses.add(sidechain);
        layout.outputBuses.add(main);
        EXPECT_TRUE(processor.setBusesLayout(layout));
        processor.setRateAndBufferSizeDetails(rate, maxBlock);
        processor.prepareToPlay(rate, maxBlock);
    }

    void set(const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plainValue));
    }

    // Runs `input` (main channels, then sidechain channels) through in blocks; returns the main
    // output channels.
    juce::AudioBuffer<float> run(const juce::AudioBuffer<float>& input, int block = blockSize)
    {
        const int mainChannels = processor.getMainBusNumOutputChannels();
        const int hostChannels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> output(mainChannels, input.getNumSamples());
        juce::AudioBuffer<float> host(hostChannels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += block)
        {
            const int n = std::min(block, input.getNumSamples() - start);
            host.setSize(hostChannels, n, false, false, true);
            for (int ch = 0; ch < hostChannels; ++ch)
                host.copyFrom(ch, 0, input, std::min(ch, input.getNumChannels() - 1), start, n);
            processor.processBlock(host, midi);
            for (int ch = 0; ch < mainChannels; ++ch)
                output.copyFrom(ch, start, host, ch, 0, n);
        }
        return output;
    }

    QuandrelAudioProcessor processor;
};

// Stereo programme: a decaying tone burst every 250 ms on the left, a different one on the right.
juce::AudioBuffer<float> burstProgramme(int numChannels, double seconds, double rate = rate48k)
{
    const int length = (int)(seconds * rate);
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double sinceBurst = std::fmod(t, 0.25);
        const double envelope = 0.05 + 0.6 * std::exp(-sinceBurst * 12.0);
        buffer.setSample(0, i, (float)(envelope * std::sin(twoPi * 220.0 * t)));
        if (numChannels > 1)
            buffer.setSample(1, i, (float)(0.3 * envelope * std::sin(twoPi * 330.0 * t + 1.0)));
    }
    return buffer;
}

juce::AudioBuffer<float> noise(int numChannels, int length, float level, unsigned seed = 5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample(ch, i, uniform(random));
    return buffer;
}

float maxDifference(const juce::AudioBuffer<float>& a, int aChannel, int aStart,
                    const juce::AudioBuffer<float>& b, int bChannel, int bStart, int length)
{
    float worst = 0.0f;
    for (int i = 0; i < length; ++i)
        worst = std::max(
            worst, std::abs(a.getSample(aChannel, aStart + i) - b.getSample(bChannel, bStart + i)));
    return worst;
}

float sideSample(const juce::AudioBuffer<float>& b, int i)
{
    return 0.5f * (b.getSample(0, i) - b.getSample(1, i));
}

bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(ch, i)))
                return false;
    return true;
}
} // namespace

TEST(Preparation, ShelfGainPerRateBandAndItsResponse)
{
    struct Case
    {
        double rate;
        float gain;
    };
    const Case cases[] = {{44100.0, 1.1481537f}, {45999.0, 1.1481537f}, {46000.0, 1.0592537f},
                          {48000.0, 1.0592537f}, {50000.0, 1.0592537f}, {60000.0, 1.0f},
                          {88200.0, 1.0f},       {96000.0, 1.0f}};
    for (const auto& c : cases)
    {
        Fixture f(Set::stereo(), Set::disabled(), c.rate);
        EXPECT_FLOAT_EQ(f.processor.shelfGain, c.gain) << c.rate;
        EXPECT_EQ(f.processor.shelfFrequency, 19400.0f);
        EXPECT_FLOAT_EQ(f.processor.shelfQ, 0.37f);
    }

    Fixture f(Set::stereo(), Set::disabled(), 44100.0);
    const auto& shelf = *f.processor.shelfCoefficients;
    auto db = [&](double hz)
    { return juce::Decibels::gainToDecibels(shelf.getMagnitudeForFrequency(hz, 44100.0)); };
    EXPECT_NEAR(db(19400.0), 0.6, 0.05);
    EXPECT_NEAR(db(22049.0), 1.2, 0.02);
    EXPECT_NEAR(db(1000.0), 0.0, 0.01);
}

TEST(Preparation, ChannelCountsAndLatency)
{
    struct Case
    {
        Set main, sidechain;
        int numChannels, sidechainChannels;
    };
    const Case cases[] = {{Set::stereo(), Set::stereo(), 2, 2},
                          {Set::stereo(), Set::disabled(), 2, 0},
                          {Set::mono(), Set::stereo(), 1, 1}};
    for (const auto& c : cases)
    {
        Fixture f(c.main, c.sidechain);
        EXPECT_EQ(f.processor.numChannels, c.numChannels);
        EXPECT_EQ(f.processor.sidechainChannels, c.sidechainChannels);
    }

    Fixture plain;
    EXPECT_EQ(plain.processor.getLatencySamples(), 96 + 49);
    plain.processor.prepareToPlay(rate48k, blockSize);
    EXPECT_EQ(plain.processor.getLatencySamples(), 96 + 49);

    Fixture withSidechain(Set::stereo(), Set::stereo(), 96000.0);
    withSidechain.set("lookahead", 10.0f);
    withSidechain.processor.prepareToPlay(96000.0, blockSize);
    EXPECT_EQ(withSidechain.processor.sidechainOn, 1);
    EXPECT_EQ(withSidechain.processor.getLatencySamples(), 960);
    EXPECT_EQ(withSidechain.processor.dryDelay.getDelay(), 960.0f);
}

TEST(SignalPath, TheShelfLiftsOnlyWhileTheSaturatorRunsBelow60kHz)
{
    // A quiet 18 kHz tone, dry mix and "Match LUFS" off: the output is the delayed input, the
    // 30 % saturator path (nearly linear this quiet) and the shelf. The level change at 18 kHz is
    // the shelf's lift where it runs and nothing where it does not.
    struct Case
    {
        double rate;
        Set sidechain; // a sidechain bus switches the saturator off (presence rule)
        bool shelfRuns;
    };
    const Case cases[] = {{44100.0, Set::disabled(), true},
                          {44100.0, Set::stereo(), false},
                          {96000.0, Set::disabled(), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.shelfRuns);
        Fixture f(Set::stereo(), c.sidechain, c.rate);
        f.set("compmix", 0.0f);
        f.set("makeupgain", 0.0f);

        const int length = (int)(1.0 * c.rate);
        juce::AudioBuffer<float> input(c.sidechain.size() + 2, length);
        input.clear();
        for (int i = 0; i < length; ++i)
            input.setSample(0, i, 0.01f * (float)std::sin(twoPi * 18000.0 * i / c.rate));
        input.copyFrom(1, 0, input, 0, 0, length);
        const auto output = f.run(input);

        const int from = length / 2;
        const double changeDb = juce::Decibels::gainToDecibels(
            output.getRMSLevel(0, from, length - from) / input.getRMSLevel(0, from, length - from));
        const double shelfDb = juce::Decibels::gainToDecibels(
            f.processor.shelfCoefficients->getMagnitudeForFrequency(18000.0, c.rate));
        if (c.shelfRuns)
        {
            ASSERT_GT(shelfDb, 0.3);
        }
        EXPECT_NEAR(changeDb, c.shelfRuns ? shelfDb : 0.0, 0.03);
    }
}

TEST(SignalPath, DefaultsCompressAndStayFinite)
{
    Fixture f;
    const auto input = burstProgramme(2, 3.0);
    const auto output = f.run(input);
    EXPECT_TRUE(allFinite(output));
    EXPECT_GT(f.processor.channels[0].gainReductionDb + f.processor.channels[0].gateGainDb, 0.1f);
    EXPECT_GT(maxDifference(output, 0, 145, input, 0, 0, input.getNumSamples() - 145), 0.01f);
}

TEST(SignalPath, UnprocessedSideLeavesAlignedWithTheLatency)
{
    // With "Match LUFS" off the output is the wet copy: an unprocessed side signal carries no
    // make-up, so it leaves exactly as it came, delayed by the latency.
    Fixture f;
    f.set("side", 0.0f);
    f.set("makeupgain", 0.0f);
    const auto input = burstProgramme(2, 1.0);
    const auto output = f.run(input);
    const int latency = f.processor.getLatencySamples();
    ASSERT_EQ(latency, 145);
    ASSERT_GT(f.processor.channels[1].compressorMatcher.gainDb[0], 0.0f);

    float worst = 0.0f;
    for (int i = latency; i < input.getNumSamples(); ++i)
        worst = std::max(worst, std::abs(sideSample(output, i) - sideSample(input, i - latency)));
    EXPECT_LT(worst, 1e-6f);
}

TEST(SignalPath, BothChannelsOffPassesTheDelayedInputScaledByTheMatcher)
{
    // Switching both off asks the editor to switch one back on; until then nothing is processed
    // and the output is the delayed input under the output matcher's gain ramp of each block.
    // A known loudness difference: the matcher starts 1 dB or 3 dB low and climbs back at the
    // rate-limited pace below 2 dB and with the 6 s time constant above.
    struct Case
    {
        float startGainDb, minimumRiseDb, maximumRiseDb;
    };
    const Case cases[] = {{-1.0f, 0.10f, 0.15f}, {-3.0f, 0.40f, 0.50f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.startGainDb);
        Fixture f;
        f.set("mid", 0.0f);
        f.set("side", 0.0f);
        EXPECT_EQ(f.processor.buttonRequest.exchange(0), 1);
        f.processor.applyPendingParameterChanges();
        auto& matcher = f.processor.outputMatcher;
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), c.startGainDb);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), c.startGainDb);
        ASSERT_EQ(f.processor.midOn + f.processor.sideOn, 0);

        const auto input = noise(2, (int)rate48k, 0.3f);
        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        const int latency = f.processor.getLatencySamples();
        float worst = 0.0f;
        for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            const float startGain = juce::Decibels::decibelsToGain(matcher.previousGainDb[0]);
            const float endGain = juce::Decibels::decibelsToGain(matcher.gainDb[0]);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom(ch, 0, input, ch, start, blockSize);
            f.processor.processBlock(block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const int source = start + i - latency;
                    const float in = source >= 0 ? input.getSample(ch, source) : 0.0f;
                    const float gain = startGain + (float)i * (endGain - startGain) / blockSize;
                    worst = std::max(worst, std::abs(block.getSample(ch, i) - gain * in));
                }
        }
        EXPECT_LT(worst, 2e-6f);

        const float riseDb = matcher.gainDb[0] - c.startGainDb;
        EXPECT_GT(riseDb, c.minimumRiseDb);
        EXPECT_LT(riseDb, c.maximumRiseDb);
        // 3 dB with a 6 s time constant: 3 (1 - exp(-1/6)) = 0.46 dB in the first second.
    }
}

TEST(SignalPath, ExternalSidechainWithADryMixResetsTheOutputMatcher)
{
    struct Case
    {
        float mixPercent;
        bool reset;
    };
    const Case cases[] = {{0.0f, true}, {25.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mixPercent);
        Fixture f(Set::stereo(), Set::stereo()); // the sidechain bus is present: it is used
        f.set("compmix", c.mixPercent);
        f.processor.applyPendingParameterChanges();
        auto& matcher = f.processor.outputMatcher;
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), 5.0f);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), 5.0f);
        f.run(noise(4, blockSize, 0.3f));
        // One update moves the gain by far less than 0.1 dB either way.
        EXPECT_NEAR(matcher.gainDb[0], c.reset ? 0.0f : 5.0f, 0.1f);
    }
}

TEST(SignalPath, SilenceFreezesTheOutputMatcher)
{
    Fixture f;
    auto& matcher = f.processor.outputMatcher;
    std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), 2.5f);
    std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), 2.5f);
    juce::AudioBuffer<float> silence(2, (int)rate48k);
    silence.clear();
    f.run(silence);
    EXPECT_EQ(matcher.gainDb[0], 2.5f);
    EXPECT_EQ(matcher.gainDb[1], 2.5f);
}

TEST(SignalPath, MonoIsTheMidPathOfAnIdenticalStereoPair)
{
    // Left = right makes the mid signal the mono signal and the side silent; the loudness
    // matcher compares input with output, so the pair's extra 3 dB cancels.
    Fixture mono(Set::mono());
    Fixture stereo;
    const auto input = burstProgramme(1, 2.0);
    const auto monoOutput = mono.run(input);
    const auto stereoOutput = stereo.run(input); // the fixture copies channel 0 to both
    ASSERT_EQ(monoOutput.getNumChannels(), 1);
    EXPECT_TRUE(allFinite(monoOutput));
    EXPECT_GT(mono.processor.channels[0].gainReductionDb, 0.5f);
    EXPECT_LT(maxDifference(monoOutput, 0, 0, stereoOutput, 0, 0, input.getNumSamples()), 1e-5f);
    EXPECT_LT(maxDifference(monoOutput, 0, 0, stereoOutput, 1, 0, input.getNumSamples()), 1e-5f);
}

TEST(SignalPath, ExternalStereoSidechainFeedsMidAndSideOfTheSidechain)
{
    // A quiet main signal; a loud sidechain that is pure mid (left = right) or pure side
    // (left = −right). Only the channel whose sidechain half carries the sound compresses.
    for (const float rightSign : {1.0f, -1.0f})
    {
        SCOPED_TRACE(rightSign);
        Fixture f(Set::stereo(), Set::stereo());
        ASSERT_EQ(f.processor.sidechainOn, 1);
        f.set("floor", 0.0f); // no gate: a silent detector leaves the gain untouched

        const int length = (int)(2.0 * rate48k);
        juce::AudioBuffer<float> input(4, length);
        for (int i = 0; i < length; ++i)
        {
            const float main = 0.05f * (float)std::sin(twoPi * 200.0 * i / rate48k);
            const float loud = 0.8f * (float)std::sin(twoPi * 150.0 * i / rate48k);
            input.setSample(0, i, main);
            input.setSample(1, i, 0.5f * main);
            input.setSample(2, i, loud);
            input.setSample(3, i, rightSign * loud);
        }
        f.run(input);
        const auto& mid = f.processor.channels[0];
        const auto& side = f.processor.channels[1];
        const bool loudMid = rightSign > 0.0f;
        EXPECT_GT((loudMid ? mid : side).gainReductionDb, 0.5f);
        EXPECT_EQ((loudMid ? side : mid).gainReductionDb, 0.0f);
    }
}

// The host hears of latency changes decided by the audio thread from the message thread.
static void runMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST(SignalPath, LookaheadChangeWhileAudioRunsIsReportedAfterFourSeconds)
{
    Fixture f;
    f.run(noise(2, blockSize, 0.1f));
    ASSERT_EQ(f.processor.getLatencySamples(), 145);
    f.set("lookahead", 5.0f);
    f.run(noise(2, (int)(3.9 * rate48k), 0.1f));
    runMessageLoop();
    EXPECT_EQ(f.processor.getLatencySamples(), 145);
    f.run(noise(2, (int)(0.2 * rate48k), 0.1f));
    EXPECT_EQ(f.processor.dryDelay.getDelay(), 289.0f); // the dry path follows at once
    runMessageLoop();
    EXPECT_EQ(f.processor.getLatencySamples(), 240 + 49);
}

// An impulse at sample 0 under bypass comes out where the dry path puts it.
static int bypassedImpulsePosition(Fixture& f)
{
    juce::AudioBuffer<float> impulse(2, 4 * blockSize);
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    impulse.setSample(1, 0, 1.0f);
    const auto output = f.run(impulse);
    for (int i = 0; i < output.getNumSamples(); ++i)
        if (output.getSample(0, i) != 0.0f)
            return i;
    return -1;
}

TEST(SignalPath, SettingsBeforeTheFirstBlockOrFromStateTakeEffectOnTheLatencyAtOnce)
{
    // Restored state: the host hears the new latency before any block runs, and the first
    // block is already aligned with it.
    {
        Fixture source;
        source.set("lookahead", 10.0f);
        juce::MemoryBlock state;
        source.processor.getStateInformation(state);

        Fixture f;
        f.processor.setStateInformation(state.getData(), (int)state.getSize());
        EXPECT_EQ(f.processor.getLatencySamples(), 480 + 49);
        f.set("bypass", 1.0f);
        EXPECT_EQ(bypassedImpulsePosition(f), 480 + 49);
    }

    // A value that arrives between preparation and the first block (a host's automation
    // starting with playback): applied with the first block, reported without the deferral.
    {
        Fixture f;
        f.set("lookahead", 10.0f);
        f.set("bypass", 1.0f);
        EXPECT_EQ(bypassedImpulsePosition(f), 480 + 49);
        runMessageLoop();
        EXPECT_EQ(f.processor.getLatencySamples(), 480 + 49);
    }
}

TEST(SignalPath, TheDeferredLatencyIsInPlaceWhenTheBlockReturns)
{
    // The LV2 wrapper copies latencyNowSamples into its latency port after each block: the
    // block in which the deferral ends must leave the new value there.
    Fixture f;
    f.run(noise(2, (int)(0.1 * rate48k), 0.1f));
    f.set("lookahead", 5.0f);
    f.run(noise(2, (int)(3.9 * rate48k), 0.1f));
    EXPECT_EQ(f.processor.latencyNowSamples(), 145);
    float afterDeferral = 0.0f;
    for (int block = 0; block < 40 && afterDeferral == 0.0f; ++block)
    {
        f.run(noise(2, blockSize, 0.1f));
        if (f.processor.latencyNowSamples() != 145)
            afterDeferral = (float)f.processor.latencyNowSamples();
    }
    EXPECT_EQ(afterDeferral, 240.0f + 49.0f);
}

TEST(SignalPath, BypassOutputsTheInputDelayedByTheLatency)
{
    Fixture f;
    f.set("bypass", 1.0f);
    const auto input = burstProgramme(2, 0.5);
    const auto output = f.run(input);
    const int latency = f.processor.getLatencySamples();
    ASSERT_EQ(latency, 145);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(maxDifference(output, ch, latency, input, ch, 0, input.getNumSamples() - latency),
                  0.0f);
        EXPECT_EQ(output.getMagnitude(ch, 0, latency), 0.0f) << "silence before the latency";
    }
}

TEST(SignalPath, MakeupOffWithDryMixOutputsTheProcessedSignalWithoutMatching)
{
    // With mix 0 the make-up removal gain is 1, so "makeup off" only drops the output matcher's
    // gain: against a run with the matcher held at 0 dB the outputs agree.
    auto render = [](bool makeup, float matcherGainDb)
    {
        Fixture f;
        f.set("compmix", 0.0f);
        f.set("makeupgain", makeup ? 1.0f : 0.0f);
        f.processor.applyPendingParameterChanges();
        auto& matcher = f.processor.outputMatcher;
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), matcherGainDb);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), matcherGainDb);
        return f.run(burstProgramme(2, 0.05));
    };
    const auto withoutMakeup = render(false, 6.0f);
    const auto withMakeup = render(true, 0.0f);
    const auto amplified = render(true, 6.0f);
    // The first block runs before the matcher's first update moves its gain.
    EXPECT_LT(maxDifference(withoutMakeup, 0, 0, withMakeup, 0, 0, blockSize), 1e-7f);
    EXPECT_LT(maxDifference(withoutMakeup, 1, 0, withMakeup, 1, 0, blockSize), 1e-7f);
    EXPECT_GT(maxDifference(amplified, 0, 0, withMakeup, 0, 0, blockSize), 0.01f);
}

// The largest step between neighbouring samples in [from, to) of channel ch.
static float largestStep(const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        largest = std::max(largest, std::abs(b.getSample(ch, i) - b.getSample(ch, i - 1)));
    return largest;
}

// Runs `input` in blocks; `hostBypassedFor` says which blocks the host bypasses.
static juce::AudioBuffer<float> runWithHostBypass(QuandrelAudioProcessor& processor,
                                                  const juce::AudioBuffer<float>& input,
                                                  const std::function<bool(int)>& hostBypassedFor)
{
    juce::AudioBuffer<float> output(2, input.getNumSamples());
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start + blockSize <= input.getNumSamples();
         start += blockSize, ++index)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, start, blockSize);
        if (hostBypassedFor(index))
            processor.processBlockBypassed(block, midi);
        else
            processor.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, start, block, ch, 0, blockSize);
    }
    return output;
}

TEST(HostBypass, DelaysTheInputKeepsTheEngineCurrentAndLeavesWithoutAStep)
{
    const auto input = burstProgramme(2, 3.0);
    const int bypassedBlocks = 150; // 1.6 s
    const int leaveAt = bypassedBlocks * blockSize;
    const int changeBlock = 10;

    // A change made while the host bypasses reaches the engine.
    auto changeRatioAt = [](Fixture& f, int index)
    {
        if (index == changeBlock)
            f.set("ratio", 2.0f);
        if (index == changeBlock + 1)
        {
            EXPECT_EQ(f.processor.channels[0].ratio, 2.0f);
        }
    };

    Fixture reference;
    const auto expected = runWithHostBypass(reference.processor, input,
                                            [&](int index)
                                            {
                                                changeRatioAt(reference, index);
                                                return false;
                                            });
    Fixture f;
    const int latency = f.processor.getLatencySamples();
    const auto output = runWithHostBypass(f.processor, input,
                                          [&](int index)
                                          {
                                              changeRatioAt(f, index);
                                              return index < bypassedBlocks;
                                          });

    // While bypassed: the input delayed by the reported latency, exactly, and silence first.
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(output.getMagnitude(ch, 0, latency), 0.0f);
        EXPECT_EQ(maxDifference(output, ch, latency, input, ch, 0, leaveAt - latency), 0.0f);
    }
    // The meters kept running.
    EXPECT_GT(f.processor.display.inputLoudness.load(), -60.0f);

    // After leaving, once the fade is over, the output is what a never-bypassed instance gives.
    const int fadeLength = (int)(0.01 * rate48k);
    const int end = (input.getNumSamples() / blockSize) * blockSize;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(maxDifference(output, ch, leaveAt + fadeLength, expected, ch,
                                leaveAt + fadeLength, end - leaveAt - fadeLength),
                  0.0f);
        // No step at the switch beyond what the two signals themselves have.
        const float ownSteps =
            std::max(largestStep(expected, ch, leaveAt - 64, leaveAt + 64),
                     largestStep(input, ch, leaveAt - latency - 64, leaveAt - latency + 64));
        EXPECT_LT(largestStep(output, ch, leaveAt - 64, leaveAt + fadeLength + 64),
                  1.1f * ownSteps + 3e-3f);
    }
}

// Preparing afresh (as LV2 activation does): an instance prepared again, even after playing,
// then plays as an instance prepared once.
TEST(Preparation, PreparingAfreshPlaysAsANewInstance)
{
    const auto input = burstProgramme(2, 1.0);
    auto settings = [](Fixture& f)
    {
        f.set("ratio", 2.0f);
        f.set("compmix", 40.0f);
        f.set("attack", 12.0f);
    };

    Fixture once;
    settings(once);
    const auto expected = once.run(input);

    Fixture twice;
    twice.processor.prepareAfresh(rate48k, blockSize);
    settings(twice);
    EXPECT_EQ(maxDifference(twice.run(input), 0, 0, expected, 0, 0, input.getNumSamples()), 0.0f)
        << "prepared twice";

    Fixture played;
    played.run(noise(2, 48000, 0.9f));
    played.processor.prepareAfresh(rate48k, blockSize);
    settings(played);
    const auto output = played.run(input);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(maxDifference(output, ch, 0, expected, ch, 0, input.getNumSamples()), 0.0f)
            << "played, then prepared again";
}

// Both bypasses at every rate the plug-in accepts, at the shortest and the longest look-ahead:
// the input delayed by the reported latency, exactly, and silence before it.
struct BypassRateCase
{
    double rate;
    float lookaheadMs;
};

class BypassAtEveryRate : public ::testing::TestWithParam<BypassRateCase>
{
};

TEST_P(BypassAtEveryRate, IsTheInputDelayedByTheReportedLatency)
{
    const auto [rate, lookaheadMs] = GetParam();
    // The look-ahead in whole samples (ties to even) plus the oversampler's 49 samples, which
    // count below 160 kHz only.
    const int lookaheadSamples = (int)std::nearbyint(lookaheadMs * 0.001 * rate);
    const int expectedLatency = lookaheadSamples + (rate < 160000.0 ? 49 : 0);

    for (const bool hostBypass : {false, true})
    {
        Fixture f(Set::stereo(), Set::disabled(), rate);
        f.set("lookahead", lookaheadMs);
        f.set("bypass", hostBypass ? 0.0f : 1.0f);
        f.processor.prepareToPlay(rate, blockSize);
        const int latency = f.processor.getLatencySamples();
        ASSERT_EQ(latency, expectedLatency);

        const auto input = noise(2, ((latency + 3000) / blockSize + 1) * blockSize, 0.5f);
        const auto output =
            runWithHostBypass(f.processor, input, [hostBypass](int) { return hostBypass; });
        const int compared = input.getNumSamples() - latency;
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ(output.getMagnitude(ch, 0, latency), 0.0f) << "host bypass " << hostBypass;
            EXPECT_EQ(maxDifference(output, ch, latency, input, ch, 0, compared), 0.0f)
                << "host bypass " << hostBypass;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLookaheads, BypassAtEveryRate,
    ::testing::Values(BypassRateCase{8000.0, 10.0f}, BypassRateCase{44100.0, 0.0f},
                      BypassRateCase{44100.0, 10.0f}, BypassRateCase{96000.0, 10.0f},
                      BypassRateCase{192000.0, 0.0f}, BypassRateCase{192000.0, 10.0f},
                      BypassRateCase{384000.0, 10.0f}, BypassRateCase{768000.0, 0.0f},
                      BypassRateCase{768000.0, 5.4f}, BypassRateCase{768000.0, 10.0f}));

TEST(ChannelSwitching, AChannelSwitchedBackOnContinuesFromThePresentInput)
{
    // Loud side noise; side off for one second, the last half of it silent; side back on in
    // the silence. What follows is processed silence, not the noise the channel held.
    const int length = (int)(3.0 * rate48k);
    auto input = noise(2, length, 0.8f, 11);
    const int silentFrom = (int)(1.5 * rate48k);
    for (int ch = 0; ch < 2; ++ch)
        input.clear(ch, silentFrom, length - silentFrom);
    const int offBlock = (int)(rate48k / blockSize);
    const int onBlock = 2 * offBlock;
    const int onSample = onBlock * blockSize;

    // "Match LUFS" off keeps the loudness matcher, whose gain follows what was heard, out of
    // the comparisons below.
    auto runSwitchingSide = [&](const juce::AudioBuffer<float>& signal)
    {
        Fixture f;
        f.set("makeupgain", 0.0f);
        return runWithHostBypass(f.processor, signal,
                                 [&](int index)
                                 {
                                     if (index == offBlock)
                                         f.set("side", 0.0f);
                                     if (index == onBlock)
                                         f.set("side", 1.0f);
                                     return false;
                                 });
    };
    const auto output = runSwitchingSide(input);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(output.getMagnitude(ch, onSample, 2 * blockSize), 1e-6f);

    // Switched off and on again while the noise plays: after the fade the output is the same as
    // if the side had never been switched off.
    auto loud = noise(2, length, 0.5f, 12);
    Fixture reference;
    reference.set("makeupgain", 0.0f);
    const auto expected = runWithHostBypass(reference.processor, loud, [](int) { return false; });
    const auto switched = runSwitchingSide(loud);
    // The make-up removal of the wet copy follows the fade block by block: compare from the
    // block after the switch.
    const int fadeLength = (int)(0.01 * rate48k);
    const int end = (length / blockSize) * blockSize;
    const int settled = onSample + blockSize;
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(maxDifference(switched, ch, settled, expected, ch, settled, end - settled), 0.0f);
        const float ownSteps = largestStep(expected, ch, onSample - 64, onSample + fadeLength);
        EXPECT_LT(largestStep(switched, ch, onSample - 64, onSample + fadeLength), 1.1f * ownSteps);
    }
}

TEST(ChannelSwitching, TheSaturatorSwitchedBackOnContinuesFromThePresentInput)
{
    // Under a plug-in wrapper the "sidechain" switch turns the saturator off. Noise with the
    // saturator on, then the sidechain on for a second whose last half is silent, then off
    // again: the saturator's oversampler and dry path must hold that silence, not the noise.
    WrapperScope wrapper(juce::AudioProcessor::wrapperType_VST3);
    Fixture f(Set::stereo(), Set::stereo());
    const int length = (int)(2.0 * rate48k);
    auto input = noise(4, length, 0.8f, 13);
    const int silentFrom = (int)(1.0 * rate48k);
    for (int ch = 0; ch < 2; ++ch)
        input.clear(ch, silentFrom, length - silentFrom);
    const int offBlock = (int)(0.5 * rate48k / blockSize);
    const int onBlock = (int)(1.5 * rate48k / blockSize);

    juce::AudioBuffer<float> output(2, length);
    juce::AudioBuffer<float> block(4, blockSize);
    juce::MidiBuffer midi;
    for (int index = 0; (index + 1) * blockSize <= length; ++index)
    {
        if (index == offBlock)
            f.set("sidechain", 1.0f);
        if (index == onBlock)
            f.set("sidechain", 0.0f);
        for (int ch = 0; ch < 4; ++ch)
            block.copyFrom(ch, 0, input, ch, index * blockSize, blockSize);
        f.processor.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, index * blockSize, block, ch, 0, blockSize);
    }
    ASSERT_EQ(f.processor.channels[0].saturatorEnabled, 1);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(output.getMagnitude(ch, onBlock * blockSize, 2 * blockSize), 1e-6f);
}

TEST(SignalPath, MakeupOffTakesTheChannelsRampingMakeupOutOfTheOutput)
{
    // Mono, half wet, a stage-1 make-up gain that moves: with "Match LUFS" off the output is the
    // processed signal with the wet share of that gain ramped out, block by block; with it on,
    // the processed signal under the output matcher's ramp. The ratio of the two outputs is
    // therefore the ratio of the two ramps.
    Fixture withMakeup(Set::mono());
    Fixture withoutMakeup(Set::mono());
    withoutMakeup.set("makeupgain", 0.0f);
    for (auto* f : {&withMakeup, &withoutMakeup})
    {
        f->set("compmix", 50.0f);
        f->processor.applyPendingParameterChanges();
        f->processor.channels[0].compressorMatcher.gainDb[0] = 3.0f;
    }

    const auto input = burstProgramme(1, 2.0);
    juce::AudioBuffer<float> on(1, blockSize), off(1, blockSize);
    juce::MidiBuffer midi;
    float worst = 0.0f, largestRemovalDb = 0.0f;
    for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
    {
        const auto& output = withMakeup.processor.outputMatcher;
        const float matchStart = juce::Decibels::decibelsToGain(output.previousGainDb[0]);
        const float matchEnd = juce::Decibels::decibelsToGain(output.gainDb[0]);
        on.copyFrom(0, 0, input, 0, start, blockSize);
        off.copyFrom(0, 0, input, 0, start, blockSize);
        withMakeup.processor.processBlock(on, midi);
        withoutMakeup.processor.processBlock(off, midi);

        const auto& stage = withoutMakeup.processor.channels[0].compressorMatcher;
        ASSERT_EQ(stage.gainDb[0], withMakeup.processor.channels[0].compressorMatcher.gainDb[0]);
        const float removalStart = juce::Decibels::decibelsToGain(-0.5f * stage.previousGainDb[0]);
        const float removalEnd = juce::Decibels::decibelsToGain(-0.5f * stage.gainDb[0]);
        largestRemovalDb = std::max(largestRemovalDb, 0.5f * stage.gainDb[0]);
        for (int i = 0; i < blockSize; ++i)
        {
            const float fraction = (float)i / blockSize;
            const float match = matchStart + fraction * (matchEnd - matchStart);
            const float removal = removalStart + fraction * (removalEnd - removalStart);
            worst = std::max(worst,
                             std::abs(off.getSample(0, i) * match - on.getSample(0, i) * removal));
        }
    }
    EXPECT_GT(largestRemovalDb, 1.4f);
    EXPECT_LT(worst, 2e-6f);
}

TEST(ParameterQueue, ChangesBeyondItsCapacityStillLandOnTheLatestValues)
{
    Fixture f;
    for (int i = 0; i < 3000; ++i)
        f.set("ratio", i % 2 == 0 ? 1.5f : 3.5f);
    f.set("ratio", 2.25f);
    f.processor.applyPendingParameterChanges();
    for (const auto& channel : f.processor.channels)
        EXPECT_FLOAT_EQ(channel.ratio, 2.25f);
}

TEST(SwitchesWithoutAudio, SwitchStatesAndRequestsSettleWithNoBlockRunning)
{
    // Transport stopped: no block runs. The editor still sees each switch at once, and switching
    // both mid and side off raises the request that turns one back on.
    Fixture f;
    auto& shown = f.processor.display;
    f.set("side", 0.0f);
    EXPECT_EQ(shown.sideOn.load(), 0);
    EXPECT_EQ(shown.midOn.load(), 1);
    EXPECT_EQ(f.processor.buttonRequest.load(), 0);
    f.set("mid", 0.0f);
    EXPECT_EQ(shown.midOn.load(), 0);
    EXPECT_EQ(f.processor.buttonRequest.exchange(0), 2);
    f.set("side", 1.0f);
    EXPECT_EQ(shown.sideOn.load(), 1);
    f.set("bypass", 1.0f);
    f.set("makeupgain", 0.0f);
    EXPECT_EQ(shown.active.load(), 0);
    EXPECT_EQ(shown.makeupOn.load(), 0);
    // The engine's own copies wait for the audio thread.
    EXPECT_EQ(f.processor.sideOn, 1);
    EXPECT_EQ(f.processor.active, 1);

    // Where mid/side is impossible (mono), mid shows on and switching it off asks for it back.
    Fixture mono(Set::mono());
    mono.set("mid", 0.0f);
    EXPECT_EQ(mono.processor.display.midOn.load(), 1);
    EXPECT_EQ(mono.processor.display.sideOn.load(), 0);
    EXPECT_EQ(mono.processor.buttonRequest.load(), 1);
}

TEST(HostileBlocks, EmptyBlocksBeforePreparationAndOversizedBlocks)
{
    {
        QuandrelAudioProcessor unprepared;
        auto buffer = noise(2, 300, 0.5f);
        const auto original = buffer;
        juce::MidiBuffer midi;
        unprepared.processBlock(buffer, midi);
        EXPECT_EQ(maxDifference(buffer, 0, 0, original, 0, 0, 300), 0.0f);
        EXPECT_EQ(maxDifference(buffer, 1, 0, original, 1, 0, 300), 0.0f);
    }

    Fixture f;
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    f.processor.processBlock(empty, midi);
    EXPECT_TRUE(std::isfinite(f.processor.outputMatcher.gainDb[0]));

    // A block four times the prepared size equals the same audio in prepared-size blocks.
    const auto input = burstProgramme(2, 0.5);
    Fixture inPieces;
    const auto expected = inPieces.run(input, blockSize);
    const auto oversized = f.run(input, 4 * blockSize);
    EXPECT_LT(maxDifference(oversized, 0, 0, expected, 0, 0, input.getNumSamples()), 1e-6f);
    EXPECT_LT(maxDifference(oversized, 1, 0, expected, 1, 0, input.getNumSamples()), 1e-6f);
}

TEST(HostileBlocks, NonFiniteInputIsTreatedAsSilence)
{
    Fixture f(Set::stereo(), Set::stereo());
    auto input = noise(4, 20 * blockSize, 0.4f);
    // Beside NaN and infinities, finite values so large that their squares overflow.
    const float poison[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e19f, -3.0e38f};
    for (int k = 0; k < 5; ++k)
        for (int ch = 0; ch < 4; ++ch)
            input.setSample(ch, 1000 + 700 * k + ch, poison[k]);

    const auto output = f.run(input);
    EXPECT_TRUE(allFinite(output));
    for (const auto& channel : f.processor.channels)
    {
        EXPECT_TRUE(std::isfinite(channel.gainReductionDb));
        EXPECT_TRUE(std::isfinite(channel.compressorMatcher.gainDb[0]));
    }
    EXPECT_TRUE(std::isfinite(f.processor.outputMatcher.gainDb[0]));
    EXPECT_GT(f.processor.outputMatcher.inputLoudness, -60.0f);

    // Bypassed, the output shows what the input became: silence for NaN and infinities, the
    // +120 dBFS limit for the huge values, everything else untouched.
    Fixture bypassed(Set::stereo(), Set::stereo());
    bypassed.set("bypass", 1.0f);
    const auto passed = bypassed.run(input);
    const int latency = bypassed.processor.getLatencySamples();
    const float expectedPoison[] = {0.0f, 0.0f, 0.0f, 1.0e6f, -1.0e6f};
    for (int k = 0; k < 5; ++k)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(passed.getSample(ch, 1000 + 700 * k + ch + latency), expectedPoison[k])
                << k << " " << ch;
    EXPECT_EQ(passed.getSample(0, 1500 + latency), input.getSample(0, 1500));
}

TEST(HostileBlocks, ASidechainSwitchedOnAfterCarryingNonFiniteSamplesWhileOffStaysFinite)
{
    // Under LV2 the sidechain channels are only cleaned while the sidechain is on. Here they
    // carry NaN with an infinity every seventh sample (a detector shrugs off NaN alone, not
    // infinities), first with the sidechain off, then switched on: in host blocks of the
    // prepared size, and in blocks four times as long, where the switch takes effect only
    // inside processBlock, after its start.
    WrapperScope wrapper(juce::AudioProcessor::wrapperType_LV2);
    for (const int hostBlock : {blockSize, 4 * blockSize})
    {
        SCOPED_TRACE(hostBlock);
        Fixture f(Set::stereo(), Set::stereo());
        f.set("sidechain", 0.0f);
        const int length = 40 * blockSize;
        auto input = noise(4, length, 0.4f);
        for (int ch = 2; ch < 4; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample(ch, i,
                                i % 7 == 0 ? std::numeric_limits<float>::infinity()
                                           : std::numeric_limits<float>::quiet_NaN());

        const auto whileOff = f.run(input, hostBlock);
        ASSERT_EQ(f.processor.sidechainOn, 0);
        EXPECT_TRUE(allFinite(whileOff));

        f.set("sidechain", 1.0f);
        const auto whileOn = f.run(input, hostBlock);
        ASSERT_EQ(f.processor.sidechainOn, 1);
        EXPECT_TRUE(allFinite(whileOn));
        for (const auto& channel : f.processor.channels)
        {
            EXPECT_TRUE(std::isfinite(channel.peakDb));
            EXPECT_TRUE(std::isfinite(channel.gainReductionDb));
        }
    }
}

TEST(HostileBlocks, UnusualSampleRatesStayFinite)
{
    const double rates[] = {8000.0, 22050.0, 32000.0, 176400.0, 384000.0};
    for (const auto rate : rates)
    {
        Fixture f(Set::stereo(), Set::disabled(), rate);
        f.set("LPF", 22000.0f);
        f.set("HPF", 5000.0f);
        const auto output = f.run(burstProgramme(2, 0.5, rate));
        EXPECT_TRUE(allFinite(output)) << rate;
        EXPECT_LT(output.getMagnitude(0, output.getNumSamples()), 4.0f) << rate;
    }
}

TEST(RealTimeSafety, ProcessBlockDoesNotAllocateEvenWhenApplyingChanges)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    Fixture f(Set::stereo(), Set::stereo());
    auto buffer = noise(4, blockSize, 0.3f);
    juce::MidiBuffer midi;
    f.processor.processBlock(buffer, midi); // first block: the one-off refresh

    const char* ids[] = {"tMOT",   "ratio",   "HPF",       "LPF",       "lookahead",
                         "attack", "release", "floor",     "compmix",   "bypass",
                         "mid",    "side",    "sidechain", "makeupgain"};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int block = 0; block < 200; ++block)
    {
        f.processor.parameters.getParameter(ids[block % 14])->setValueNotifyingHost(unit(random));
        buffer = noise(4, blockSize, 0.3f, (unsigned)block);
        AllocationCounter counter;
        f.processor.processBlock(buffer, midi);
        ASSERT_EQ(counter.count(), 0u)
            << "block " << block << " after changing " << ids[block % 14];
    }
}

namespace
{
// The slow level state the processor learns from the programme.
std::vector<double> levelState(const QuandrelAudioProcessor& p)
{
    std::vector<double> state{p.outputMatcher.gainDb[0], p.outputMatcher.inputLoudness,
                              p.outputMatcher.outputLoudness};
    for (const auto& channel : p.channels)
        for (const double value :
             {channel.levelTrackerDb, channel.thresholdDb, channel.saturatorHoldDb,
              channel.saturatorLevelDb, (double)channel.compressorMatcher.gainDb[0],
              (double)channel.saturatorMatcher.gainDb[0], (double)channel.saturatorTrimDb})
            state.push_back(value);
    return state;
}

struct ClearCase
{
    const char* name;
    Set layout;
    std::function<void(Fixture&)> setUp;
};
} // namespace

class ClearAudioHistory : public ::testing::TestWithParam<ClearCase>
{
};

// After loud programme, clearing the audio history keeps the level state as it was and lets
// silence through as exact zeros from the first sample; without the clear the delay lines,
// filters and oversampler would still sound.
TEST_P(ClearAudioHistory, KeepsTheLevelStateAndSilenceStaysZero)
{
    const auto& c = GetParam();
    const auto programme = burstProgramme(c.layout.size(), 2.0);
    juce::AudioBuffer<float> silent(c.layout.size(), (int)rate48k / 2);
    silent.clear();

    for (const bool clear : {false, true})
    {
        Fixture f(c.layout);
        if (c.setUp)
            c.setUp(f);
        f.run(programme);
        const auto learnt = levelState(f.processor);
        if (clear)
            f.processor.clearAudioHistory();
        EXPECT_EQ(levelState(f.processor), learnt);

        const auto output = f.run(silent);
        float loudest = 0.0f;
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            loudest = std::max(loudest, output.getMagnitude(ch, 0, output.getNumSamples()));
        if (clear)
            EXPECT_EQ(loudest, 0.0f) << c.name;
        else
            EXPECT_GT(loudest, 1.0e-3f) << c.name << ": the fixture should leave audio behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignalPath, ClearAudioHistory,
    ::testing::Values(
        ClearCase{"Stereo", Set::stereo(), nullptr}, ClearCase{"Mono", Set::mono(), nullptr},
        ClearCase{"SideOff", Set::stereo(), [](Fixture& f) { f.set("side", 0.0f); }},
        ClearCase{"Bypassed", Set::stereo(), [](Fixture& f) { f.set("bypass", 1.0f); }},
        ClearCase{"LongLookahead", Set::stereo(), [](Fixture& f) { f.set("lookahead", 10.0f); }}),
    [](const auto& info) { return std::string(info.param.name); });
