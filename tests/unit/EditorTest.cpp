#include "EditorTestSupport.h"
#include "support/WrapperScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using editorTest::OpenEditor;
using editorTest::pressMouseAt;
using editorTest::runMessageLoop;
using editorTest::runMessageLoopUntil;

// Everything the host would hear about the processor's parameters, in order.
class ParameterEventLog : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
        int index;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back({'v', index});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', index});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', index});
    }

    // The events as a string such as "b10 v10 e10".
    std::string describe() const
    {
        std::string text;
        for (const auto& event : events)
            text += (text.empty() ? "" : " ") + std::string(1, event.kind) +
                    std::to_string(event.index);
        return text;
    }

    std::vector<Event> events;
};

int hostIndexOf(const char* id)
{
    return QuandrelAudioProcessor::parameterIds().indexOf(id);
}

std::string oneGesture(const char* id)
{
    const auto index = std::to_string(hostIndexOf(id));
    return "b" + index + " v" + index + " e" + index;
}

// ---------------------------------------------------------------------------------------------
// Layout and visibility

TEST(EditorLayout, ComponentsGetTheDesignBoundsAt1240By350)
{
    OpenEditor open;
    auto& e = *open.editor;
    ASSERT_EQ(e.getWidth(), 1240);
    ASSERT_EQ(e.getHeight(), 350);

    const struct
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    } table[] = {
        {"scrollMeter", e.scrollMeter, {909, 21, 315, 315}},
        {"inputDisplay", e.inputDisplay, {586, 95, 100, 32}},
        {"outputDisplay", e.outputDisplay, {693, 95, 100, 32}},
        {"compressionSlider", e.compressionSlider, {15, 111, 155, 155}},
        {"ratioSlider", e.ratioSlider, {150, 133, 130, 130}},
        {"attackSlider", e.attackSlider, {264, 133, 130, 130}},
        {"releaseSlider", e.releaseSlider, {377, 133, 130, 130}},
        {"gatingSlider", e.gatingSlider, {490, 133, 130, 130}},
        {"mixSlider", e.mixSlider, {786, 153, 105, 105}},
        {"lowCutSlider", e.lowCutSlider, {403, 289, 104, 43}},
        {"highCutSlider", e.highCutSlider, {584, 289, 111, 43}},
        {"lookaheadSlider", e.lookaheadSlider, {800, 289, 95, 43}},
        {"matchButton", e.matchButton, {799, 93, 91, 36}},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(row.component.getBounds(), row.bounds) << row.name;
        EXPECT_TRUE(row.component.isVisible()) << row.name;
        EXPECT_EQ(row.component.getParentComponent(), &e) << row.name;
    }
}

TEST(EditorLayout, OnlyTheMatchButtonIsShownAndTheHiddenButtonsHaveNoSize)
{
    OpenEditor open;
    auto& e = *open.editor;

    int visibleChildren = 0;
    for (auto* child : e.getChildren())
        visibleChildren += child->isVisible() ? 1 : 0;
    EXPECT_EQ(visibleChildren, 6 + 3 + 1 + 2 + 1); // knobs, digital sliders, Match, readouts, meter

    for (juce::TextButton* hidden :
         {&e.bypassButton, &e.midButton, &e.sideButton, &e.sidechainButton})
    {
        EXPECT_EQ(hidden->getParentComponent(), &e);
        EXPECT_FALSE(hidden->isVisible()) << hidden->getButtonText();
        EXPECT_TRUE(hidden->getBounds().isEmpty()) << hidden->getButtonText();
        // Nothing under the mouse can reach a hidden button.
        EXPECT_NE(e.getComponentAt(hidden->getPosition()), hidden);
    }
    EXPECT_EQ(e.bypassButton.getButtonText(), "BYPASS");
    EXPECT_EQ(e.midButton.getButtonText(), "M");
    EXPECT_EQ(e.sideButton.getButtonText(), "S");
    EXPECT_EQ(e.sidechainButton.getButtonText(), "SIDECHAIN");
    EXPECT_EQ(e.matchButton.getButtonText(), "Match");
}

TEST(EditorLayout, IsShownAt55PercentAndTheScaleOutlivesTheEditor)
{
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    {
        OpenEditor open;
        EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 0.55f);
        EXPECT_FALSE(open.editor->isResizable());
        EXPECT_EQ(open.editor->channelCount, 2);
        EXPECT_EQ(open.editor->scrollMeter.channelCount, 2);
    }
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 0.55f);
}

TEST(EditorLayout, ControlsTakeTheirStateFromTheParameters)
{
    OpenEditor open;
    auto& e = *open.editor;
    EXPECT_DOUBLE_EQ(e.compressionSlider.getValue(), 79.0);
    EXPECT_DOUBLE_EQ(e.lowCutSlider.getValue(), 170.0);
    EXPECT_TRUE(e.matchButton.getToggleState());
    EXPECT_TRUE(e.midButton.getToggleState());
    EXPECT_FALSE(e.bypassButton.getToggleState());
}

TEST(EditorLayout, KnobsShowAValueBubbleWhileDraggedAndDigitalSlidersDoNot)
{
    OpenEditor open;
    auto& e = *open.editor;

    pressMouseAt(e.compressionSlider, 77.0f, 77.0f);
    auto* bubble = e.compressionSlider.getCurrentPopupDisplay();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getParentComponent(), &e);
    editorTest::releaseMouseAt(e.compressionSlider, 77.0f, 77.0f);

    pressMouseAt(e.lowCutSlider, 50.0f, 20.0f);
    EXPECT_EQ(e.lowCutSlider.getCurrentPopupDisplay(), nullptr);
    editorTest::releaseMouseAt(e.lowCutSlider, 50.0f, 20.0f);
}

// The sidechain can be switched from the meter under every plug-in wrapper only.
TEST(EditorLayout, SidechainZoneFollowsTheWrapperType)
{
    const struct
    {
        juce::AudioProcessor::WrapperType type;
        int switchable;
    } table[] = {
        {juce::AudioProcessor::wrapperType_Undefined, 0},
        {juce::AudioProcessor::wrapperType_Standalone, 0},
        {juce::AudioProcessor::wrapperType_VST3, 1},
        {juce::AudioProcessor::wrapperType_LV2, 1},
        {juce::AudioProcessor::wrapperType_AudioUnit, 1},
    };
    for (const auto& row : table)
    {
        WrapperScope wrapper(row.type);
        OpenEditor open;
        EXPECT_EQ(open.editor->scrollMeter.sidechainSwitchable, row.switchable) << (int)row.type;
    }
}

// ---------------------------------------------------------------------------------------------
// Meter clicks, through the real message loop: the meter broadcasts, the editor clicks a hidden
// button asynchronously, and the button's attachment changes the parameter.

class MeterClick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The timer is stopped so that only the click path acts.
        open.editor->stopTimer();
        open.processor->addListener(&log);
    }
    void TearDown() override { open.processor->removeListener(&log); }

    // Presses the meter at fractions of its size and runs the message loop until the switch
    // has flipped (or a while has passed), then a little longer to catch anything extra.
    void clickMeterAndWait(float xFraction, float yFraction, const char* expectedSwitch)
    {
        auto& meter = open.editor->scrollMeter;
        auto& parameter = open.switchParameter(expectedSwitch);
        const bool before = parameter.get();
        pressMouseAt(meter, xFraction * (float)meter.getWidth(),
                     yFraction * (float)meter.getHeight());
        EXPECT_TRUE(runMessageLoopUntil([&] { return parameter.get() != before; }))
            << expectedSwitch << " did not flip";
        runMessageLoop(30);
    }

    OpenEditor open;
    ParameterEventLog log;
};

TEST_F(MeterClick, EachZoneFlipsItsSwitchAsOneGesture)
{
    const struct
    {
        float x, y;
        const char* id;
    } table[] = {
        {0.05f, 0.95f, "mid"},  // bottom strip, left end
        {0.15f, 0.95f, "side"}, // bottom strip, next to it, with two channels
        {0.50f, 0.30f, "bypass"}, {0.50f, 0.30f, "bypass"}, // and back
        {0.50f, 0.85f, "bypass"}, // sidechain strip, but not switchable here
        {0.50f, 0.95f, "bypass"}, // bottom strip right of the channel zones
    };
    for (const auto& row : table)
    {
        log.events.clear();
        clickMeterAndWait(row.x, row.y, row.id);
        EXPECT_EQ(log.describe(), oneGesture(row.id)) << row.id << " at " << row.x << ", " << row.y;
    }
}

TEST_F(MeterClick, WhileBypassedAnyClickEndsBypass)
{
    clickMeterAndWait(0.5f, 0.5f, "bypass");
    ASSERT_TRUE(open.switchParameter("bypass").get());
    ASSERT_EQ(open.editor->scrollMeter.bypassed, 1);

    log.events.clear();
    clickMeterAndWait(0.05f, 0.95f, "bypass"); // the mid zone
    EXPECT_FALSE(open.switchParameter("bypass").get());
    EXPECT_TRUE(open.switchParameter("mid").get());
    EXPECT_EQ(log.describe(), oneGesture("bypass"));
    EXPECT_EQ(open.editor->scrollMeter.bypassed, 0);
}

TEST_F(MeterClick, BypassWritesTheOutputReadoutAtOnce)
{
    auto& display = open.processor->display;
    display.outputLoudness.store(-9.87f);
    display.wetLoudness.store(-31.0f);
    display.wetLoudnessFull.store(1);

    clickMeterAndWait(0.5f, 0.5f, "bypass");
    EXPECT_EQ(open.editor->outputDisplay.text, "N/A");

    // Switching bypass off shows the matched output's loudness, or with makeup off the loudness
    // of the processed signal.
    clickMeterAndWait(0.5f, 0.5f, "bypass");
    EXPECT_EQ(open.editor->outputDisplay.text, "-9.9");

    open.switchParameter("makeupgain") = false;
    clickMeterAndWait(0.5f, 0.5f, "bypass");
    clickMeterAndWait(0.5f, 0.5f, "bypass");
    EXPECT_EQ(open.editor->outputDisplay.text, "-31.0");
    EXPECT_EQ(open.editor->displayTick, 0) << "the timer must not have written the readout";
}

TEST_F(MeterClick, WithNoAudioRunningTheMeterShowsTheSwitchAtTheNextTick)
{
    // Nothing processes audio here: the switch states shown come from the parameters.
    clickMeterAndWait(0.15f, 0.95f, "side");
    open.editor->timerCallback();
    EXPECT_EQ(open.editor->scrollMeter.sideActive, 0);
    EXPECT_EQ(open.editor->scrollMeter.midActive, 1);

    // Mid off as well: the "never both off" rule asks for side back, and the next tick clicks it.
    clickMeterAndWait(0.05f, 0.95f, "mid");
    open.editor->timerCallback();
    EXPECT_TRUE(runMessageLoopUntil([&] { return open.switchParameter("side").get(); }));
    open.editor->timerCallback();
    EXPECT_EQ(open.editor->scrollMeter.sideActive, 1);
    EXPECT_EQ(open.editor->scrollMeter.midActive, 0);
}

TEST(MeterClickSidechain, TheSidechainZoneFlipsSidechainUnderAPluginWrapper)
{
    WrapperScope wrapper(juce::AudioProcessor::wrapperType_VST3);
    OpenEditor open;
    open.editor->stopTimer();
    ParameterEventLog log;
    open.processor->addListener(&log);

    auto& meter = open.editor->scrollMeter;
    pressMouseAt(meter, 0.5f * (float)meter.getWidth(), 0.85f * (float)meter.getHeight());
    EXPECT_TRUE(runMessageLoopUntil([&] { return open.switchParameter("sidechain").get(); }));
    runMessageLoop(30);
    EXPECT_EQ(log.describe(), oneGesture("sidechain"));
    open.processor->removeListener(&log);
}

// ---------------------------------------------------------------------------------------------
// The timer

TEST(EditorTimer, AButtonRequestClicksItsButtonOnceAndIsClearedInTheSameTick)
{
    // The processor asks for mid (1) or side (2) to be switched back on after it refused to
    // have both off. A request whose switch is already on again (a stale one) clicks nothing.
    const struct
    {
        int request;
        const char* switchedOff; // switched off before the request; nullptr: none
        const char* flipped;     // clicked back on; nullptr: nothing is clicked
    } table[] = {{1, "mid", "mid"},     {2, "side", "side"}, {1, nullptr, nullptr},
                 {2, nullptr, nullptr}, {3, "mid", nullptr}, {-1, nullptr, nullptr}};

    for (const auto& row : table)
    {
        OpenEditor open;
        open.editor->stopTimer();
        if (row.switchedOff != nullptr)
        {
            open.switchParameter(row.switchedOff) = false;
            runMessageLoop(30);
        }
        ParameterEventLog log;
        open.processor->addListener(&log);

        open.processor->buttonRequest.store(row.request);
        open.editor->timerCallback();
        EXPECT_EQ(open.processor->buttonRequest.load(), 0) << row.request;

        if (row.flipped != nullptr)
        {
            EXPECT_TRUE(
                runMessageLoopUntil([&] { return open.switchParameter(row.flipped).get(); }));
        }
        runMessageLoop(30);
        EXPECT_EQ(log.describe(), row.flipped != nullptr ? oneGesture(row.flipped) : "")
            << row.request;
        open.processor->removeListener(&log);
    }
}

TEST(EditorTimer, OutputReadoutOnTheFifthTickAndInputOnTheTenth)
{
    OpenEditor open;
    auto& e = *open.editor;
    e.stopTimer();
    auto& display = open.processor->display;
    display.outputLoudness.store(-14.26f);
    display.inputLoudness.store(-20.0f);

    for (int tick = 1; tick <= 4; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.outputDisplay.text, "");
    e.timerCallback(); // 5
    EXPECT_EQ(e.outputDisplay.text, "-14.3");
    EXPECT_EQ(e.inputDisplay.text, "");

    display.outputLoudness.store(-8.0f);
    for (int tick = 6; tick <= 9; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.inputDisplay.text, "");
    e.timerCallback(); // 10
    EXPECT_EQ(e.inputDisplay.text, "-20.0");
    EXPECT_EQ(e.outputDisplay.text, "-14.3") << "the output waits for tick 15";

    // Bypassed: the output shows "N/A" while the input keeps updating. Makeup off: the output
    // is the processed signal's loudness.
    display.active.store(0);
    display.inputLoudness.store(-21.0f);
    for (int tick = 11; tick <= 20; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.outputDisplay.text, "N/A");
    EXPECT_EQ(e.inputDisplay.text, "-21.0");

    // So does the host's own bypass.
    display.active.store(1);
    display.hostBypassed.store(1);
    for (int tick = 21; tick <= 30; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.outputDisplay.text, "N/A");

    // Makeup off: nothing while the processed signal's window is still filling, then its
    // loudness.
    display.hostBypassed.store(0);
    display.makeupOn.store(0);
    display.wetLoudness.store(-200.0f);
    for (int tick = 31; tick <= 40; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.outputDisplay.text, "");
    display.wetLoudnessFull.store(1);
    for (int tick = 41; tick <= 50; ++tick)
        e.timerCallback();
    EXPECT_EQ(e.outputDisplay.text, "-200.0");
}

TEST(EditorTimer, FeedsTheMeterWithNetGainsAndTheChannelSetUp)
{
    OpenEditor open;
    auto& e = *open.editor;
    e.stopTimer();
    auto& display = open.processor->display;
    display.channels[0].compressorGainDb.store(2.0f);
    display.channels[0].gainReductionDb.store(3.5f);
    display.channels[0].gateGainDb.store(0.25f);
    display.channels[1].compressorGainDb.store(1.0f);
    display.channels[1].gainReductionDb.store(0.5f);
    display.midOn.store(1);
    display.sideOn.store(1);

    e.timerCallback();
    EXPECT_FLOAT_EQ(e.scrollMeter.midGainDb, 2.0f - (3.5f + 0.25f));
    EXPECT_FLOAT_EQ(e.scrollMeter.sideGainDb, 0.5f);
    EXPECT_EQ(e.scrollMeter.channelCount, 2);
    EXPECT_EQ(e.scrollMeter.sideActive, 1);

    // A mono external sidechain shows only the mid channel, even on a stereo bus.
    display.sidechainOn.store(1);
    display.sidechainChannels.store(1);
    e.timerCallback();
    EXPECT_EQ(e.scrollMeter.channelCount, 1);
    EXPECT_EQ(e.scrollMeter.sideActive, 0);
    EXPECT_EQ(e.scrollMeter.externalSidechain, 1);

    // Under the host's bypass nobody hears a gain change: the meter shows none.
    display.hostBypassed.store(1);
    e.timerCallback();
    EXPECT_EQ(e.scrollMeter.midGainDb, 0.0f);
    EXPECT_EQ(e.scrollMeter.sideGainDb, 0.0f);
    display.hostBypassed.store(0);
    e.timerCallback();
    EXPECT_FLOAT_EQ(e.scrollMeter.midGainDb, 2.0f - (3.5f + 0.25f));

    // In mono the side gain is not read and keeps its last value.
    display.sidechainOn.store(0);
    display.numChannels.store(1);
    display.channels[1].compressorGainDb.store(9.0f);
    e.timerCallback();
    EXPECT_EQ(e.channelCount, 1);
    EXPECT_EQ(e.scrollMeter.channelCount, 1);
    EXPECT_FLOAT_EQ(e.scrollMeter.sideGainDb, 0.5f);
}

TEST(EditorTimer, DigitalSlidersShowTheirParametersValues)
{
    OpenEditor open;
    auto& e = *open.editor;
    e.stopTimer();

    e.timerCallback();
    EXPECT_EQ(e.lowCutLookAndFeel.text, "170Hz");
    EXPECT_EQ(e.highCutLookAndFeel.text, "5.5kHz");
    EXPECT_EQ(e.lookaheadLookAndFeel.text, "2.0ms");

    auto set = [&](const char* id, float value)
    {
        auto* parameter = open.processor->parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
    set("HPF", 49.0f);
    set("LPF", 999.0f);
    set("lookahead", 10.0f);
    e.timerCallback();
    EXPECT_EQ(e.lowCutLookAndFeel.text, "49.0Hz");
    EXPECT_EQ(e.highCutLookAndFeel.text, "999Hz");
    EXPECT_EQ(e.lookaheadLookAndFeel.text, "10ms");
}
// ---------------------------------------------------------------------------------------------
// What only the editor reads

// Runs `seconds` of steady noise (fixed seed, so every run gets the same audio) through a
// prepared stereo processor in 512-frame blocks.
void runNoise(QuandrelAudioProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(7);
    for (int done = 0; done < (int)(seconds * 48000.0); done += block.getNumSamples())
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample(ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        processor.processBlock(block, midi);
    }
}

TEST(EditorReadings, TheProcessedLoudnessIsMeasuredOnlyWhileAnEditorIsOpen)
{
    auto prepared = []
    {
        auto processor = std::make_unique<QuandrelAudioProcessor>();
        processor->setRateAndBufferSizeDetails(48000.0, 512);
        processor->prepareToPlay(48000.0, 512);
        return processor;
    };
    auto closeEditor = [](QuandrelAudioProcessor& processor, juce::AudioProcessorEditor* editor)
    {
        processor.editorBeingDeleted(editor);
        delete editor;
        runMessageLoop(10);
    };

    // Measured throughout, with an editor open from the start.
    auto always = prepared();
    auto* alwaysEditor = always->createEditorIfNeeded();
    runNoise(*always, 8.0);

    // No editor for the first four seconds, then one for the last four, longer than the window.
    auto later = prepared();
    runNoise(*later, 4.0);
    EXPECT_EQ(later->display.wetLoudness.load(), -200.0f);
    EXPECT_EQ(later->wetLoudness.readLoudness(), -200.0f);
    auto* laterEditor = later->createEditorIfNeeded();
    // A window that is still filling reads low: it is not shown until it holds three seconds.
    runNoise(*later, 2.5);
    EXPECT_EQ(later->display.wetLoudnessFull.load(), 0);
    EXPECT_LT(later->display.wetLoudness.load(), always->display.wetLoudness.load() - 0.1f);
    runNoise(*later, 1.5);
    EXPECT_EQ(later->display.wetLoudnessFull.load(), 1);

    const float expected = always->display.wetLoudness.load();
    EXPECT_GT(expected, -40.0f);
    EXPECT_NEAR(later->display.wetLoudness.load(), expected, 0.01f);

    // Closed again: the reading stays where it was.
    closeEditor(*later, laterEditor);
    EXPECT_EQ(later->display.wetLoudnessReaders.load(), 0);
    const float whenClosed = later->display.wetLoudness.load();
    runNoise(*later, 0.5);
    EXPECT_EQ(later->display.wetLoudness.load(), whenClosed);

    closeEditor(*always, alwaysEditor);
}
} // namespace
