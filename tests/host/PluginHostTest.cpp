// Loads the built VST3 and LV2 bundles through JUCE's hosting classes, the way a host does, and
// drives them through preparation, processing, automation, state, buses, programs and the editor.

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

namespace
{
constexpr const char* lv2Uri = QUANDREL_LV2_URI;

// The bundles under test: the built ones, or those the environment names (an installed copy).
juce::String bundlePath(const char* environmentVariable, const char* builtPath)
{
    const char* overridden = std::getenv(environmentVariable);
    return overridden != nullptr && *overridden != '\0' ? juce::String(overridden)
                                                        : juce::String(builtPath);
}

const char* const expectedIds[] = {"tMOT",   "ratio",   "HPF",       "LPF",       "lookahead",
                                   "attack", "release", "floor",     "compmix",   "bypass",
                                   "mid",    "side",    "sidechain", "makeupgain"};
const char* const expectedNames[] = {"Compression",     "Ratio",     "Low cut", "High cut",
                                     "Look-ahead",      "Attack",    "Release", "Gating",
                                     "Compression Mix", "Bypass",    "Mid on",  "Side on",
                                     "Sidechain",       "Match LUFS"};
const char* const expectedDefaultTexts[] = {"79%",    "3.18x",  "170Hz", "5500Hz",  "2.0ms",
                                            "55.0ms", "52.6ms", "1.5dB", "25% wet", "Off",
                                            "On",     "On",     "Off",   "On"};

enum class Format
{
    vst3,
    lv2
};

std::string formatName(const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format format, double sampleRate,
                                                      int blockSize)
{
    juce::AudioPluginFormatManager manager;
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;

    if (format == Format::vst3)
    {
        auto* vst3 = new juce::VST3PluginFormat();
        manager.addFormat(vst3);
        vst3->findAllTypesForFile(types, bundlePath("QUANDREL_VST3_PATH", QUANDREL_VST3_PATH));
    }
    else
    {
        auto* lv2 = new juce::LV2PluginFormat();
        manager.addFormat(lv2);
        lv2->searchPathsForPlugins(
            juce::FileSearchPath(juce::File(bundlePath("QUANDREL_LV2_PATH", QUANDREL_LV2_PATH))
                                     .getParentDirectory()
                                     .getFullPathName()),
            true, false);
        lv2->findAllTypesForFile(types, lv2Uri);
    }

    if (types.isEmpty())
        return nullptr;
    return manager.createPluginInstance(*types[0], sampleRate, blockSize, error);
}

bool isCleanSample(float x)
{
    return std::isfinite(x) && (x == 0.0f || std::fpclassify(x) != FP_SUBNORMAL);
}

void fillWithNoise(juce::AudioBuffer<float>& buffer, std::mt19937& random, float level)
{
    std::uniform_real_distribution<float> noise(-level, level);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, noise(random));
}

// Processes `numBlocks` blocks of noise and reports whether every output sample was clean.
bool processNoise(juce::AudioPluginInstance& plugin, int blockSize, int numBlocks,
                  std::mt19937& random)
{
    const int channels =
        std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        fillWithNoise(buffer, random, 0.5f);
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < plugin.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (!isCleanSample(buffer.getSample(ch, i)))
                    return false;
    }
    return true;
}

// The plug-in's own fourteen parameters in table order, found by name: the wrappers add a host
// bypass parameter of their own (JUCE's LV2 host names it "Bypass" too), and JUCE's LV2 host
// lists parameters in its own order.
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (const auto* name : expectedNames)
        for (auto* p : plugin.getParameters())
            if (p != plugin.getBypassParameter() && p->getName(100) == name)
            {
                result.push_back(p);
                break;
            }
    return result;
}

std::vector<juce::String> parameterTexts(juce::AudioPluginInstance& plugin)
{
    std::vector<juce::String> texts;
    for (auto* p : ownParameters(plugin))
        texts.push_back(p->getCurrentValueAsText());
    return texts;
}

// Lets the message thread deliver whatever the wrappers queued for it.
void pumpMessages(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin(GetParam(), 48000.0, 512);
        ASSERT_NE(plugin, nullptr) << "the plug-in bundle did not load";
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pumpMessages(1);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::mt19937 random{20261212};
};
} // namespace

TEST_P(PluginHostTest, ReportsNameBusesAndFourteenParametersWithTexts)
{
    EXPECT_EQ(plugin->getName(), "Quandrel");
    EXPECT_EQ(plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 2);
    ASSERT_GE(plugin->getBusCount(true), 2);
    EXPECT_EQ(plugin->getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // Besides the fourteen, a wrapper may add a host bypass parameter of its own.
    EXPECT_GE(plugin->getParameters().size(), 14);
    EXPECT_LE(plugin->getParameters().size(), 15);
    const auto parameters = ownParameters(*plugin);
    ASSERT_EQ(parameters.size(), 14u);

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE(expectedIds[i]);
        EXPECT_TRUE(parameters[(size_t)i]->isAutomatable());
        if (GetParam() == Format::vst3)
        {
            // VST3 keeps the plug-in's order and asks the plug-in for its value texts.
            EXPECT_EQ(plugin->getParameters()[i], parameters[(size_t)i]);
            EXPECT_EQ(parameters[(size_t)i]->getCurrentValueAsText(),
                      juce::String(expectedDefaultTexts[i]));
        }
        else if (i < 9)
        {
            // JUCE's LV2 host formats plain values itself: compare the numbers of the
            // continuous parameters.
            EXPECT_NEAR(parameters[(size_t)i]->getCurrentValueAsText().getFloatValue(),
                        juce::String(expectedDefaultTexts[i]).getFloatValue(), 1e-3f);
        }
        else
        {
            // The switches are toggled ports, which JUCE's LV2 host shows as On or Off.
            EXPECT_EQ(parameters[(size_t)i]->getCurrentValueAsText(),
                      juce::String(expectedDefaultTexts[i]));
        }
    }
}

TEST_P(PluginHostTest, ProcessesCleanlyAtEveryRateAndBlockSize)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const int blockSizes[] = {64, 128, 256, 512, 1024};
    bool release = false;

    for (const auto rate : rates)
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, " + juce::String(blockSize) + " samples");
            if (release)
                plugin->releaseResources();
            release = !release;
            plugin->setRateAndBufferSizeDetails(rate, blockSize);
            plugin->prepareToPlay(rate, blockSize);
            EXPECT_TRUE(processNoise(*plugin, blockSize, 40, random));
        }
}

TEST_P(PluginHostTest, SurvivesRandomAutomationBeforeEverySlice)
{
    constexpr int sliceSize = 32;
    plugin->prepareToPlay(48000.0, sliceSize);
    const auto& parameters = plugin->getParameters();
    std::uniform_int_distribution<int> howMany(0, 10);
    std::uniform_int_distribution<int> which(0, parameters.size() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    for (int slice = 0; slice < 1500; ++slice)
    {
        for (int n = howMany(random); n > 0; --n)
            parameters[which(random)]->setValueNotifyingHost(unit(random));
        ASSERT_TRUE(processNoise(*plugin, sliceSize, 1, random)) << "slice " << slice;
    }
}

TEST_P(PluginHostTest, RestoresStateExactlyAndSavesItAgainIdentically)
{
    plugin->prepareToPlay(48000.0, 512);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto randomise = [&]
    {
        for (auto* p : ownParameters(*plugin))
            p->setValueNotifyingHost(unit(random));
        // An LV2 host delivers parameter changes with the next block it runs.
        processNoise(*plugin, 512, 2, random);
        pumpMessages();
    };

    randomise();
    const auto savedTexts = parameterTexts(*plugin);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);

    randomise();
    ASSERT_NE(parameterTexts(*plugin), savedTexts);

    // An LV2 plug-in reports restored values to its host while it runs.
    plugin->setStateInformation(saved.getData(), (int)saved.getSize());
    processNoise(*plugin, 512, 2, random);
    pumpMessages();
    EXPECT_EQ(parameterTexts(*plugin), savedTexts);

    juce::MemoryBlock savedAgain;
    plugin->getStateInformation(savedAgain);
    EXPECT_EQ(savedAgain, saved);

    // A second instance receives the same values.
    auto second = loadPlugin(GetParam(), 48000.0, 512);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), (int)saved.getSize());
    second->prepareToPlay(48000.0, 512);
    processNoise(*second, 512, 2, random);
    pumpMessages();
    EXPECT_EQ(parameterTexts(*second), savedTexts);
}

TEST_P(PluginHostTest, ParametersChangeFromMessageAndAudioThreadsAtOnce)
{
    plugin->prepareToPlay(48000.0, 256);
    std::atomic<bool> clean{true};
    std::atomic<bool> running{true};

    std::thread audio(
        [&]
        {
            std::mt19937 audioRandom(7);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const auto parameters = ownParameters(*plugin);
            while (running.load())
            {
                parameters[audioRandom() % 14u]->setValueNotifyingHost(unit(audioRandom));
                if (!processNoise(*plugin, 256, 1, audioRandom))
                    clean = false;
            }
        });

    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto endTime = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < endTime)
    {
        for (auto* p : ownParameters(*plugin))
            p->setValueNotifyingHost(unit(random));
        pumpMessages(1);
    }
    running = false;
    audio.join();
    EXPECT_TRUE(clean.load());
}

TEST_P(PluginHostTest, EnablesAndDisablesBusesAndRestoresTheDefaultLayout)
{
    const auto defaultLayout = plugin->getBusesLayout();

    auto allEnabled = defaultLayout;
    for (int i = 0; i < allEnabled.inputBuses.size(); ++i)
        allEnabled.inputBuses.getReference(i) = juce::AudioChannelSet::stereo();
    // Hosts change buses only while the plug-in is not active.
    plugin->releaseResources();
    if (plugin->setBusesLayout(allEnabled))
    {
        EXPECT_EQ(plugin->getTotalNumInputChannels(), 4);
        plugin->prepareToPlay(48000.0, 512);
        EXPECT_TRUE(processNoise(*plugin, 512, 20, random));
    }
    else
    {
        ADD_FAILURE() << "enabling the sidechain was refused";
    }

    auto mainOnly = defaultLayout;
    for (int i = 1; i < mainOnly.inputBuses.size(); ++i)
        mainOnly.inputBuses.getReference(i) = juce::AudioChannelSet::disabled();
    plugin->releaseResources();
    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE(plugin->setBusesLayout(mainOnly));
        EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
        plugin->prepareToPlay(48000.0, 512);
        EXPECT_TRUE(processNoise(*plugin, 512, 20, random));
    }

    plugin->releaseResources();
    EXPECT_TRUE(plugin->setBusesLayout(defaultLayout));
    EXPECT_EQ(plugin->getBusesLayout(), defaultLayout);
    plugin->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(processNoise(*plugin, 512, 20, random));
}

TEST_P(PluginHostTest, FuzzedParametersReadBackTheirValueAndText)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* p : ownParameters(*plugin))
    {
        SCOPED_TRACE(p->getName(100));
        for (int trial = 0; trial < 50; ++trial)
        {
            const float requested = unit(random);
            p->setValueNotifyingHost(requested);
            const float value = p->getValue();
            EXPECT_GE(value, 0.0f);
            EXPECT_LE(value, 1.0f);
            // The text the host shows (the value snapped to the parameter's step) reads back as
            // a value that shows the same text.
            const auto text = p->getCurrentValueAsText();
            EXPECT_FALSE(text.isEmpty());
            if (GetParam() == Format::lv2 && p->isBoolean())
            {
                // JUCE's LV2 host shows a toggle port as "On" for any value above 0 and "Off"
                // otherwise, but parses only numbers.
                EXPECT_EQ(text, juce::String(value > 0.0f ? "On" : "Off"));
                continue;
            }
            EXPECT_EQ(p->getText(p->getValueForText(text), 1024), text);
        }
    }
}

TEST_P(PluginHostTest, ProgramsSwitchAndRestore)
{
    ownParameters(*plugin)[0]->setValueNotifyingHost(0.3f);
    pumpMessages();
    const auto before = parameterTexts(*plugin);
    plugin->setCurrentProgram(0);
    EXPECT_EQ(plugin->getCurrentProgram(), 0);
    pumpMessages();

    if (GetParam() == Format::lv2)
    {
        // JUCE's LV2 host lists the bundle's presets: "Default" sets every control to its
        // default value.
        EXPECT_EQ(plugin->getNumPrograms(), 1);
        EXPECT_EQ(plugin->getProgramName(0), "Default");
        EXPECT_NEAR(parameterTexts(*plugin)[0].getFloatValue(), 79.0f, 1e-3f);
    }
    else
    {
        // JUCE's VST3 host lists no programs for a plug-in with a single one, and choosing it
        // changes nothing.
        EXPECT_EQ(plugin->getNumPrograms(), 0);
        EXPECT_EQ(plugin->getProgramName(0), "");
        EXPECT_EQ(parameterTexts(*plugin), before);
    }
}

// A music-like test signal: a 220 Hz tone in decaying bursts every 250 ms, left and right apart.
juce::AudioBuffer<float> burstSignal(int numChannels, int length, double sampleRate)
{
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double envelope = 0.05 + 0.5 * std::exp(-std::fmod(t, 0.25) * 12.0);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample(ch, i,
                             (float)(envelope * std::sin(6.283185307 * (220.0 + 110.0 * ch) * t)));
    }
    return buffer;
}

double rmsDb(const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double)buffer.getSample(ch, i) * buffer.getSample(ch, i);
    return 10.0 * std::log10(sum / (length * buffer.getNumChannels()) + 1e-30);
}

// Runs `input` through the plug-in's main channels (other input channels silent) in blocks,
// calling `beforeBlock` with each block's index first.
juce::AudioBuffer<float> runThroughWith(juce::AudioPluginInstance& plugin,
                                        const juce::AudioBuffer<float>& input, int blockSize,
                                        const std::function<void(int)>& beforeBlock)
{
    const int channels =
        std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output(2, input.getNumSamples());
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start + blockSize <= input.getNumSamples();
         start += blockSize, ++index)
    {
        beforeBlock(index);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, start, blockSize);
        plugin.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, start, block, ch, 0, blockSize);
    }
    return output;
}

juce::AudioBuffer<float> runThrough(juce::AudioPluginInstance& plugin,
                                    const juce::AudioBuffer<float>& input, int blockSize)
{
    return runThroughWith(plugin, input, blockSize, [](int) {});
}

TEST_P(PluginHostTest, CompressesReportsItsLatencyAndMatchesLoudness)
{
    plugin->prepareToPlay(48000.0, 512);
    const int length = 12 * 48000;
    const auto input = burstSignal(2, length, 48000.0);
    const auto output = runThrough(*plugin, input, 512);
    pumpMessages();

    // An LV2 plug-in reports its latency through a port while it runs.
    const int latency = plugin->getLatencySamples();
    EXPECT_EQ(latency, 96 + 49); // 2 ms look-ahead plus the oversampler

    // The output is not the input: the difference from the latency-aligned input is well
    // above rounding level.
    const int lastSeconds = 4 * 48000;
    const int start = length - lastSeconds;
    juce::AudioBuffer<float> difference(2, lastSeconds);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < lastSeconds; ++i)
            difference.setSample(
                ch, i, output.getSample(ch, start + i) - input.getSample(ch, start + i - latency));
    EXPECT_GT(rmsDb(difference, 0, lastSeconds), rmsDb(input, start, lastSeconds) - 30.0);

    // Loudness matching: after 12 s the levels agree within 1 dB. The matcher moves at most
    // 0.15 dB/s for small errors and measures weighted loudness, not plain RMS.
    EXPECT_NEAR(rmsDb(output, start, lastSeconds), rmsDb(input, start, lastSeconds), 1.0);
}

TEST_P(PluginHostTest, StereoSidechainSwitchDecidesUnderThePluginWrapper)
{
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(plugin->setBusesLayout(layout));
    plugin->prepareToPlay(48000.0, 512);
    runThrough(*plugin, burstSignal(2, 2048, 48000.0), 512);
    pumpMessages();
    // An enabled sidechain bus alone does not switch the detectors: the saturator still runs.
    EXPECT_EQ(plugin->getLatencySamples(), 96 + 49);

    ownParameters(*plugin)[12]->setValueNotifyingHost(1.0f); // "sidechain" on
    const auto input = burstSignal(2, (int)(4.2 * 48000), 48000.0);
    const auto output = runThrough(*plugin, input, 512);
    // The latency reaches the host from the message thread; an LV2 host reads it while it runs.
    pumpMessages();
    runThrough(*plugin, burstSignal(2, 1024, 48000.0), 512);
    pumpMessages();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(output.getSample(ch, i)));
    // With the external sidechain the saturator and its oversampler latency are gone; the new
    // latency is reported once 4 s of audio have run.
    EXPECT_EQ(plugin->getLatencySamples(), 96);
}

float largestStep(const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        largest = std::max(largest, std::abs(b.getSample(ch, i) - b.getSample(ch, i - 1)));
    return largest;
}

TEST_P(PluginHostTest, HostBypassDelaysTheInputByTheLatencyAndLeavesSeamlessly)
{
    constexpr int blockSize = 512;
    constexpr int bypassedBlocks = 100;
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE(hostBypass, nullptr) << "the wrapper offers no host bypass";

    auto reference = loadPlugin(GetParam(), 48000.0, blockSize);
    ASSERT_NE(reference, nullptr);
    for (auto* p : {plugin.get(), reference.get()})
        p->prepareToPlay(48000.0, blockSize);
    pumpMessages();

    const auto input = burstSignal(2, 200 * blockSize, 48000.0);
    const auto expected = runThroughWith(*reference, input, blockSize, [](int) {});
    const auto output = runThroughWith(*plugin, input, blockSize,
                                       [&](int index)
                                       {
                                           if (index == 0)
                                               hostBypass->setValueNotifyingHost(1.0f);
                                           if (index == bypassedBlocks)
                                               hostBypass->setValueNotifyingHost(0.0f);
                                       });

    const int latency = plugin->getLatencySamples();
    ASSERT_EQ(latency, 145);
    const int leaveAt = bypassedBlocks * blockSize;
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        EXPECT_EQ(output.getMagnitude(ch, 0, latency), 0.0f);
        float worst = 0.0f;
        for (int i = latency; i < leaveAt; ++i)
            worst = std::max(worst,
                             std::abs(output.getSample(ch, i) - input.getSample(ch, i - latency)));
        EXPECT_EQ(worst, 0.0f) << "host bypass is not the input delayed by the latency";

        // Leaving bypass fades into what an instance that was never bypassed gives.
        const int settled = leaveAt + blockSize;
        float difference = 0.0f;
        for (int i = settled; i < input.getNumSamples(); ++i)
            difference =
                std::max(difference, std::abs(output.getSample(ch, i) - expected.getSample(ch, i)));
        EXPECT_EQ(difference, 0.0f);
        const float ownSteps = std::max(largestStep(expected, ch, leaveAt - 64, settled),
                                        largestStep(input, ch, leaveAt - latency - 64, settled));
        EXPECT_LT(largestStep(output, ch, leaveAt - 64, settled), 1.1f * ownSteps + 3e-3f);
    }
}

TEST_P(PluginHostTest, RestoredLookaheadIsReportedBeforeTheFirstBlockReturns)
{
    // A session saved with a 10 ms look-ahead.
    plugin->prepareToPlay(48000.0, 512);
    auto* lookahead = ownParameters(*plugin)[4];
    lookahead->setValueNotifyingHost(1.0f); // 10 ms
    processNoise(*plugin, 512, 1, random);
    pumpMessages();
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);

    // The session opens: a new instance, prepared, gets the state, and its first block plays.
    auto opened = loadPlugin(GetParam(), 48000.0, 512);
    ASSERT_NE(opened, nullptr);
    opened->prepareToPlay(48000.0, 512);
    opened->setStateInformation(saved.getData(), (int)saved.getSize());
    // JUCE's VST3 wrapper passes the plug-in's latency report to the host from its message
    // thread; JUCE's LV2 host reads the latency port after each block.
    pumpMessages();

    // The plug-in's own "bypass" shows where its dry path puts an impulse.
    ownParameters(*opened)[9]->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> impulse(2, 2048);
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    int firstBlock = 0;
    const auto output = runThroughWith(*opened, impulse, 512,
                                       [&](int index)
                                       {
                                           if (index == 1)
                                               firstBlock = opened->getLatencySamples();
                                       });
    EXPECT_EQ(firstBlock, 480 + 49);
    int position = -1;
    for (int i = 0; i < output.getNumSamples() && position < 0; ++i)
        if (output.getSample(0, i) != 0.0f)
            position = i;
    EXPECT_EQ(position, 480 + 49);
}

TEST_P(PluginHostTest, ALatencyChangeWhileRunningReachesTheHostAfterTheDeferral)
{
    plugin->prepareToPlay(48000.0, 512);
    runThrough(*plugin, burstSignal(2, 4096, 48000.0), 512);
    pumpMessages();
    ASSERT_EQ(plugin->getLatencySamples(), 145);
    ownParameters(*plugin)[4]->setValueNotifyingHost(0.5f); // 5 ms
    runThrough(*plugin, burstSignal(2, (int)(4.2 * 48000), 48000.0), 512);
    // An LV2 host reads the latency port after each run; a VST3 host hears of it from the
    // plug-in's message thread.
    if (GetParam() == Format::vst3)
        pumpMessages();
    EXPECT_EQ(plugin->getLatencySamples(), 240 + 49);
}

TEST_P(PluginHostTest, EditorIsCreatedAndDestroyed)
{
    // JUCE's LV2 host embeds plug-in windows through XEmbed, which needs a real X server and
    // crashes inside the host's own code without one; the VST3 path exercises the editor.
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "JUCE's LV2 host cannot embed an editor headless";
    ASSERT_TRUE(plugin->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->getWidth(), 0);
    EXPECT_GT(editor->getHeight(), 0);
    pumpMessages();
    plugin->editorBeingDeleted(editor.get());
    editor.reset();
    pumpMessages();
}

INSTANTIATE_TEST_SUITE_P(Bundles, PluginHostTest, ::testing::Values(Format::vst3, Format::lv2),
                         formatName);

// Host automation of three parameters for 2 s of 512-sample blocks adds no heap allocation to
// the blocks: whatever the host's own side of a block allocates, it allocates as much without
// the automation.
TEST_P(PluginHostTest, AutomationAddsNoAllocationToABlock)
{
    if (!AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    constexpr int blockSize = 512;
    constexpr int numBlocks = 188;
    auto allocationsInBlocks = [&](bool automate)
    {
        auto instance = loadPlugin(GetParam(), 48000.0, blockSize);
        EXPECT_NE(instance, nullptr);
        instance->prepareToPlay(48000.0, blockSize);
        auto& parameters = instance->getParameters();
        juce::AudioBuffer<float> buffer(instance->getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        for (int block = 0; block < numBlocks; ++block)
        {
            if (automate)
                for (const int index : {0, 1, 5}) // "tMOT", "ratio", "attack"
                    parameters[index]->setValue((float)(block % 50) / 50.0f);
            fillWithNoise(buffer, random, 0.3f);
            const AllocationCounter counter;
            instance->processBlock(buffer, midi);
            allocations += counter.count();
        }
        instance->releaseResources();
        return allocations;
    };

    const auto withoutAutomation = allocationsInBlocks(false);
    EXPECT_EQ(allocationsInBlocks(true), withoutAutomation);
    RecordProperty("host allocations per 188 blocks", (int)withoutAutomation);
}
