#include "processor/QuandrelAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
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
    const auto& shelf = *f.processor.shelfFilters[0].coefficients;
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
    // With "Match LUFS" off the output is the wet copy: an unprocessed side signal leaves it
    // delayed by the latency and scaled only by its (constant) make-up removal gain.
    Fixture f;
    f.set("side", 0.0f);
    f.set("makeupgain", 0.0f);
    // The unprocessed side's stage-1 make-up gain does not move: its removal gain stays flat
    // (the preparation's compression change left its previous gain behind).
    ASSERT_NE(f.processor.channels[1].compressorMatcher.previousGainDb[0],
              f.processor.channels[1].compressorMatcher.gainDb[0]);
    const auto input = burstProgramme(2, 1.0);
    const auto output = f.run(input);
    const int latency = f.processor.getLatencySamples();
    ASSERT_EQ(latency, 145);

    const auto& sideChannel = f.processor.channels[1];
    const float removalGain =
        std::exp(-sideChannel.wetMix * sideChannel.compressorMatcher.gainDb[0] * 0.115129254f);
    float worst = 0.0f;
    for (int i = latency; i < input.getNumSamples(); ++i)
        worst = std::max(
            worst, std::abs(sideSample(output, i) - removalGain * sideSample(input, i - latency)));
    EXPECT_LT(worst, 1e-5f);
}

TEST(SignalPath, BothChannelsOffPassesTheDelayedInputScaledByTheMatcher)
{
    // Switching both off asks the editor to switch one back on; until then nothing is processed.
    // A known loudness difference: the matcher starts 1 dB or 3 dB low and climbs back at the
    // rate-limited pace below 2 dB and with the 6 s time constant above.
    struct Case
    {
        float startGainDb, minimumRiseDb, maximumRiseDb;
    };
    const Case cases[] = {{-1.0f, 0.10f, 0.15f}, {-3.0f, 0.40f, 0.50f}};
    for (const auto& c : cases)
    {
        Fixture f;
        f.set("mid", 0.0f);
        f.set("side", 0.0f);
        f.processor.applyPendingParameterChanges();
        auto& matcher = f.processor.outputMatcher;
        std::fill(matcher.gainDb.begin(), matcher.gainDb.end(), c.startGainDb);
        std::fill(matcher.previousGainDb.begin(), matcher.previousGainDb.end(), c.startGainDb);

        ASSERT_EQ(f.processor.midOn + f.processor.sideOn, 0);
        f.run(noise(2, (int)rate48k, 0.3f));
        const float riseDb = matcher.gainDb[0] - c.startGainDb;
        EXPECT_GT(riseDb, c.minimumRiseDb) << c.startGainDb;
        EXPECT_LT(riseDb, c.maximumRiseDb) << c.startGainDb;
        // 3 dB with a 6 s time constant: 3 (1 - exp(-1/6)) = 0.46 dB in the first second.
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

TEST(SignalPath, MonoProcessesOnlyChannelZero)
{
    Fixture f(Set::mono());
    const auto input = burstProgramme(1, 2.0);
    const auto output = f.run(input);
    EXPECT_EQ(output.getNumChannels(), 1);
    EXPECT_TRUE(allFinite(output));
    EXPECT_GT(f.processor.channels[0].gainReductionDb, 0.0f);
    EXPECT_EQ(f.processor.channels[1].gainReductionDb, 0.0f);
}

TEST(SignalPath, ExternalStereoSidechainFeedsMidAndSideOfTheSidechain)
{
    Fixture f(Set::stereo(), Set::stereo());
    ASSERT_EQ(f.processor.sidechainOn, 1);

    // Quiet main signal with a side part; loud sidechain that is pure mid (left = right).
    const int length = (int)(2.0 * rate48k);
    juce::AudioBuffer<float> input(4, length);
    for (int i = 0; i < length; ++i)
    {
        const float main = 0.05f * (float)std::sin(twoPi * 200.0 * i / rate48k);
        const float loud = 0.8f * (float)std::sin(twoPi * 150.0 * i / rate48k);
        input.setSample(0, i, main);
        input.setSample(1, i, -main);
        input.setSample(2, i, loud);
        input.setSample(3, i, loud);
    }
    f.run(input);
    EXPECT_GT(f.processor.channels[0].gainReductionDb, 0.5f); // mid hears the loud sidechain
    EXPECT_EQ(f.processor.channels[1].gainReductionDb, 0.0f); // side of the sidechain is silent
}

TEST(SignalPath, LookaheadChangeIsReportedAfterFourSeconds)
{
    Fixture f;
    ASSERT_EQ(f.processor.getLatencySamples(), 145);
    f.set("lookahead", 5.0f);
    // The host hears of it from the message thread.
    auto runMessageLoop = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); };
    f.run(noise(2, (int)(3.9 * rate48k), 0.1f));
    runMessageLoop();
    EXPECT_EQ(f.processor.getLatencySamples(), 145);
    f.run(noise(2, (int)(0.2 * rate48k), 0.1f));
    EXPECT_EQ(f.processor.dryDelay.getDelay(), 289.0f); // the dry path follows at once
    runMessageLoop();
    EXPECT_EQ(f.processor.getLatencySamples(), 240 + 49);
}

TEST(SignalPath, BypassOutputsTheInputDelayedByTheLatency)
{
    Fixture f;
    f.set("bypass", 1.0f);
    const auto input = burstProgramme(2, 0.5);
    const auto output = f.run(input);
    const int latency = f.processor.getLatencySamples();
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(maxDifference(output, ch, latency, input, ch, 0, input.getNumSamples() - latency),
                  0.0f);
    EXPECT_EQ(maxDifference(output, 0, 0, juce::AudioBuffer<float>(2, latency), 0, 0, 0), 0.0f);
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
