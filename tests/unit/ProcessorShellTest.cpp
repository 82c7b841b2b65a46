/*
 * Tests the processor's host-facing shell and its saved state: its fixed answers to host queries,
 * its buses and which layouts it accepts, its single program that cannot be changed, whether the
 * sidechain starts enabled under each wrapper type, and how parameters are saved and restored. The
 * helpers build layouts, read or randomise every parameter as a plain value in getParameters()
 * order, and pass state through MemoryBlocks. The state tests compare those value vectors across a
 * save and a restore. They also feed the processor malformed or foreign data and expect every
 * value to stay as it was.
 */
#include "processor/QuandrelAudioProcessor.h"
#include "support/WrapperScope.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Set = juce::AudioChannelSet;

// The input buses are added in the processor's own order: index 0 is the main input and index 1
// the sidechain, the same order HostFacingAnswers checks by name.
juce::AudioProcessor::BusesLayout makeLayout(const Set& input, const Set& output,
                                             const Set& sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.inputBuses.add(sidechain);
    layout.outputBuses.add(output);
    return layout;
}

// Sets every parameter to a random legal value and returns the plain values.
std::vector<float> randomiseParameters(QuandrelAudioProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> values;
    for (auto* p : processor.getParameters())
    {
        // The value is read back after it is set rather than taken from the random draw, so the
        // vector holds what the parameter actually stores after any snapping to steps or choices;
        // restored values can then be compared exactly.
        p->setValueNotifyingHost(unit(random));
        // Assumes every parameter is a RangedAudioParameter, which it must be to convert to a
        // plain value.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        values.push_back(ranged->convertFrom0to1(ranged->getValue()));
    }
    return values;
}

// Leaves the parameters untouched; the order follows getParameters(), so two vectors compare
// parameter by parameter.
std::vector<float> plainValues(QuandrelAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        values.push_back(ranged->convertFrom0to1(ranged->getValue()));
    }
    return values;
}

juce::MemoryBlock saveState(QuandrelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restoreState(QuandrelAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

// Wraps XML text in the binary format that copyXmlToBinary writes, so the block reaches the
// processor's checks on content rather than failing at the header.
juce::MemoryBlock stateFromXml(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML(xmlText);
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}
} // namespace

TEST(ProcessorShell, HostFacingAnswers)
{
    QuandrelAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Quandrel");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getLatencySamples(), 0);

    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getChannelLayoutOfBus(true, 0), Set::stereo());
    EXPECT_EQ(processor.getChannelLayoutOfBus(false, 0), Set::stereo());
    // The sidechain bus exists and keeps a stereo default, but with the default wrapper type it
    // starts disabled, so only 2 input channels are active.
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor.getBus(true, 1)->getDefaultLayout(), Set::stereo());
}

TEST(ProcessorShell, OneNamedProgramThatNothingChanges)
{
    QuandrelAudioProcessor processor;
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");

    const auto before = plainValues(processor);
    // Program 5 is out of range; it and the rename are expected to be ignored, and no parameter
    // may move.
    processor.setCurrentProgram(5);
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(plainValues(processor), before);
}

TEST(ProcessorShell, SidechainBusStartsEnabledOnlyUnderLv2)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool sidechainEnabled;
    };
    // Only LV2 starts with the sidechain enabled, giving 4 input channels: a stereo main bus plus
    // a stereo sidechain.
    const Case cases[] = {{juce::AudioProcessor::wrapperType_Undefined, false},
                          {juce::AudioProcessor::wrapperType_VST3, false},
                          {juce::AudioProcessor::wrapperType_AudioUnit, false},
                          {juce::AudioProcessor::wrapperType_Standalone, false},
                          {juce::AudioProcessor::wrapperType_LV2, true}};

    for (const auto& c : cases)
    {
        // The scope is created before the processor, so construction sees the wrapper type of this
        // case.
        WrapperScope wrapper(c.wrapper);
        QuandrelAudioProcessor processor;
        EXPECT_EQ(processor.getBus(true, 1)->isEnabled(), c.sidechainEnabled) << (int)c.wrapper;
        EXPECT_EQ(processor.getTotalNumInputChannels(), c.sidechainEnabled ? 4 : 2);
    }
}

TEST(ProcessorShell, AcceptsMatchingMonoOrStereoMainBusesWithAnySidechain)
{
    QuandrelAudioProcessor processor;
    // The sidechain layout never decides acceptance: disabled, mono, stereo and 5.1 sidechains all
    // give the same results.
    const Set sidechains[] = {Set::disabled(), Set::mono(), Set::stereo(), Set::create5point1()};

    for (const auto& sidechain : sidechains)
    {
        SCOPED_TRACE(sidechain.getDescription());
        EXPECT_TRUE(processor.checkBusesLayoutSupported(
            makeLayout(Set::stereo(), Set::stereo(), sidechain)));
        EXPECT_TRUE(
            processor.checkBusesLayoutSupported(makeLayout(Set::mono(), Set::mono(), sidechain)));
        EXPECT_FALSE(
            processor.checkBusesLayoutSupported(makeLayout(Set::mono(), Set::stereo(), sidechain)));
        EXPECT_FALSE(
            processor.checkBusesLayoutSupported(makeLayout(Set::stereo(), Set::mono(), sidechain)));
        // The main buses must match and be mono or stereo; 5.1, disabled or mismatched pairs are
        // refused.
        EXPECT_FALSE(processor.checkBusesLayoutSupported(
            makeLayout(Set::create5point1(), Set::create5point1(), sidechain)));
        EXPECT_FALSE(processor.checkBusesLayoutSupported(
            makeLayout(Set::disabled(), Set::disabled(), sidechain)));
        EXPECT_FALSE(processor.checkBusesLayoutSupported(
            makeLayout(Set::stereo(), Set::disabled(), sidechain)));
    }

    // A default BusesLayout has no buses at all and must be refused, not indexed.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE(processor.isBusesLayoutSupported(noBuses));
}

TEST(ProcessorState, RoundTripRestoresEveryValueExactlyAndSavesIdentically)
{
    // A fixed seed makes all 20 trials repeat identically from run to run.
    std::mt19937 random(1234);
    for (int trial = 0; trial < 20; ++trial)
    {
        QuandrelAudioProcessor source;
        const auto values = randomiseParameters(source, random);
        const auto saved = saveState(source);
        ASSERT_GT(saved.getSize(), 0u);

        QuandrelAudioProcessor restored;
        restoreState(restored, saved);
        EXPECT_EQ(plainValues(restored), values);
        // Saving the restored processor must give the same bytes, so a restore loses nothing and
        // saving is deterministic.
        EXPECT_EQ(saveState(restored), saved);
    }
}

TEST(ProcessorState, BadDataLeavesEveryValueUnchanged)
{
    QuandrelAudioProcessor processor;
    std::mt19937 random(99);
    // The values are randomised first, so a bad restore that fell back to defaults would show up
    // as a change.
    const auto values = randomiseParameters(processor, random);
    const auto good = saveState(processor);

    std::vector<juce::MemoryBlock> badStates;
    badStates.emplace_back();                                   // empty
    badStates.emplace_back(good.getData(), good.getSize() / 2); // truncated
    badStates.emplace_back(good.getData(), 7);                  // header only
    badStates.push_back(
        stateFromXml("<OTHERPLUGIN><PARAM id=\"tMOT\" value=\"3\"/></OTHERPLUGIN>"));
    badStates.push_back(
        stateFromXml("<PARAMETERS><PARAM id=\"tMOT\" value=\"nan\"/></PARAMETERS>"));
    // 4096 random bytes from the seeded generator, so the same garbage appears on every run.
    juce::MemoryBlock garbage(4096);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char)random();
    badStates.push_back(garbage);
    juce::MemoryBlock lyingSize(good);
    lyingSize[4] = (char)0x7f; // the stored XML length claims far more than the block holds
    badStates.push_back(lyingSize);

    for (const auto& bad : badStates)
    {
        restoreState(processor, bad);
        EXPECT_EQ(plainValues(processor), values);
    }
    // A null pointer with a nonzero size must be rejected before anything is read.
    processor.setStateInformation(nullptr, 100);
    EXPECT_EQ(plainValues(processor), values);
}

TEST(ProcessorState, UnknownIdsAreSkippedAndOutOfRangeValuesClamped)
{
    QuandrelAudioProcessor processor;
    // tMOT 250 is expected to clamp to 100 and attack -3 to 0.1; "nonsense" matches no parameter
    // and is skipped, while the rest still apply.
    restoreState(processor, stateFromXml("<PARAMETERS>"
                                         "<PARAM id=\"nonsense\" value=\"12\"/>"
                                         "<PARAM id=\"tMOT\" value=\"250\"/>"
                                         "<PARAM id=\"attack\" value=\"-3\"/>"
                                         "<PARAM id=\"ratio\" value=\"2.5\"/>"
                                         "<PARAM id=\"bypass\" value=\"1\"/>"
                                         "</PARAMETERS>"));

    // Looks the parameter up by its id in the parameter tree and returns its plain value.
    auto value = [&](const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    };
    EXPECT_FLOAT_EQ(value("tMOT"), 100.0f);
    EXPECT_FLOAT_EQ(value("attack"), 0.1f);
    EXPECT_FLOAT_EQ(value("ratio"), 2.5f);
    EXPECT_FLOAT_EQ(value("bypass"), 1.0f);
    EXPECT_FLOAT_EQ(value("release"), 52.6f); // absent from the state: unchanged
}
