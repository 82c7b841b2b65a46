/*
 * Builds the plug-in window, ties each control to its parameter and keeps the meter and readouts
 * in step with the processor. The constructor styles every slider and button, attaches it to the
 * parameter tree, registers itself as the buttons' listener and the meter's change listener, then
 * sets the size and starts the timer. Each timer tick copies the values the processor publishes
 * into the meter's fields and the detector sliders' texts, answers the processor's button request
 * and, on every fifth tick, refreshes one of the two readouts. Clicks on the meter reach the
 * hidden switches through triggerClick, so they pass through the same attachments as a real click.
 */
#include "editor/QuandrelAudioProcessorEditor.h"

#include "editor/EmbeddedResources.h"
#include "editor/ReadoutText.h"
#include "processor/QuandrelAudioProcessor.h"

namespace
{
// A value bubble shown on hover disappears after this many milliseconds.
constexpr int popupHoverTimeoutMs = 1000;

// Layout fractions of the editor's width W and height H.
constexpr float meterRightInsetOfHeight = 0.944f;
// These fractions are multiplied by the live width and height in resized, so the layout follows
// the window's size instead of fixed pixels.
constexpr float meterTop = 0.062f;
constexpr float meterSide = 0.902f;
constexpr float displayTop = 0.274f;
constexpr float displayWidth = 0.081f;
constexpr float displayHeight = 0.094f;
constexpr float inputDisplayLeft = 0.473f;
constexpr float outputDisplayLeft = 0.559f;
constexpr float largeKnobLeft = 0.0125f;
constexpr float largeKnobCentreY = 0.54f;
constexpr float largeKnobSide = 0.125f;
constexpr float middleKnobCentreY = 0.566f;
constexpr float middleKnobSide = 0.105f;
constexpr float ratioKnobLeft = 0.1215f;
constexpr float attackKnobLeft = 0.2135f;
constexpr float releaseKnobLeft = 0.3045f;
constexpr float gatingKnobLeft = 0.3955f;
constexpr float mixKnobLeft = 0.6345f;
constexpr float mixKnobCentreY = 0.59f;
constexpr float mixKnobSide = 0.085f;
constexpr float detectorTop = 0.8285f;
constexpr float detectorHeight = 0.125f;
constexpr float lowCutLeft = 0.325f;
constexpr float lowCutWidth = 0.084f;
constexpr float highCutLeft = 0.471f;
constexpr float highCutWidth = 0.09f;
constexpr float lookaheadLeft = 0.6455f;
constexpr float lookaheadWidth = 0.077f;
constexpr float matchLeft = 0.645f;
constexpr float matchTop = 0.2665f;
constexpr float matchWidth = 0.074f;
constexpr float matchHeight = 0.103f;

// Places a square component whose top depends on both W and H.
void setSquareBounds(juce::Component& component, float left, float top, float side)
{
    // Each value is truncated towards zero, so 111.5 becomes 111.
    component.setBounds((int)left, (int)top, (int)side, (int)side);
}
using Index = QuandrelAudioProcessor::ParameterIndex;

const char* id(Index index)
{
    return QuandrelAudioProcessor::idOf(index);
}
} // namespace

QuandrelAudioProcessorEditor::QuandrelAudioProcessorEditor(
    QuandrelAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor(processorToEdit), processorRef(processorToEdit),
      parameters(parameterTree),
      backgroundImage(juce::ImageFileFormat::loadFrom(backgroundJpg, (size_t)backgroundJpgSize))
{
    // This registers the editor as a reader of the wet loudness; the destructor undoes it with
    // false, so each constructor call must be matched by the destructor.
    processorRef.countWetLoudnessReader(true);
    setLookAndFeel(&lookAndFeel1);

    // Knobs show a bubble while dragged and on hover.
    constexpr auto knob = ValuePopup::shown;
    setUpSlider(compressionSlider, compressionAttachment, id(Index::compression), lookAndFeel1,
                knob);
    setUpSlider(ratioSlider, ratioAttachment, id(Index::ratio), lookAndFeel1, knob);
    setUpSlider(attackSlider, attackAttachment, id(Index::attack), lookAndFeel2, knob);
    setUpSlider(releaseSlider, releaseAttachment, id(Index::release), lookAndFeel2, knob);
    setUpSlider(gatingSlider, gatingAttachment, id(Index::gating), lookAndFeel1, knob);
    setUpSlider(mixSlider, mixAttachment, id(Index::mix), lookAndFeel1, knob);

    // The detector sliders show no bubble; their value is drawn as text by their own
    // look-and-feel, which the timer updates.
    constexpr auto digital = ValuePopup::hidden;
    setUpSlider(lowCutSlider, lowCutAttachment, id(Index::lowCut), lowCutLookAndFeel, digital);
    setUpSlider(highCutSlider, highCutAttachment, id(Index::highCut), highCutLookAndFeel, digital);
    setUpSlider(lookaheadSlider, lookaheadAttachment, id(Index::lookahead), lookaheadLookAndFeel,
                digital);

    // Only the Match button is shown; the other four are hidden children that are still attached
    // and listened to, and they are clicked through the meter.
    setUpButton(bypassButton, bypassAttachment, false, "BYPASS", id(Index::bypass));
    setUpButton(midButton, midAttachment, false, "M", id(Index::mid));
    setUpButton(sideButton, sideAttachment, false, "S", id(Index::side));
    setUpButton(sidechainButton, sidechainAttachment, false, "SIDECHAIN", id(Index::sidechain));
    setUpButton(matchButton, matchAttachment, true, "Match", id(Index::makeup));

    addAndMakeVisible(scrollMeter);
    // The meter broadcasts a change when it is clicked, which leads to changeListenerCallback.
    scrollMeter.addChangeListener(this);
    if (QuandrelAudioProcessor::sidechainSwitchableIn(processorRef.wrapperType))
        scrollMeter.sidechainSwitchable = 1;

    addAndMakeVisible(inputDisplay);
    addAndMakeVisible(outputDisplay);

    // The scale is global to the library: it applies to every window of every instance in the
    // host process and is never set back.
    juce::Desktop::getInstance().setGlobalScaleFactor(shownScale);
    // The size is in design units, and the global scale makes the window appear at 55 % of it.
    setSize(designWidth, designHeight);

    // This is only a first value taken from the bus layout; updateChannelSetUp overwrites it with
    // the processor's published count on every tick.
    channelCount = processorRef.getMainBusNumInputChannels();
    scrollMeter.channelCount = channelCount;

    // At 16 ms the timer fires about 62 times a second.
    startTimer(timerIntervalMs);
}

QuandrelAudioProcessorEditor::~QuandrelAudioProcessorEditor()
{
    // Clears the editor's own look-and-feel pointer before the member look-and-feels are
    // destroyed.
    setLookAndFeel(nullptr);
    stopTimer();
    processorRef.countWetLoudnessReader(false);
}

void QuandrelAudioProcessorEditor::setUpSlider(juce::Slider& slider,
                                               std::unique_ptr<SliderAttachment>& attachment,
                                               const juce::String& parameterId,
                                               juce::LookAndFeel& lookAndFeel, ValuePopup popup)
{
    // One flag drives both the bubble on drag and the bubble on hover.
    const bool popupShown = popup == ValuePopup::shown;
    addAndMakeVisible(slider);
    slider.setPopupDisplayEnabled(popupShown, popupShown, this, popupHoverTimeoutMs);
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel(&lookAndFeel);
    // The attachment is created after the slider is set up, and from then on it keeps the slider
    // and the parameter in step.
    attachment = std::make_unique<SliderAttachment>(parameters, parameterId, slider);
}

void QuandrelAudioProcessorEditor::setUpButton(juce::TextButton& button,
                                               std::unique_ptr<ButtonAttachment>& attachment,
                                               bool shown, const juce::String& text,
                                               const juce::String& parameterId)
{
    // Buttons that are not shown stay invisible, because addChildComponent does not change
    // visibility.
    if (shown)
        button.setVisible(true);
    addChildComponent(button);
    button.setLookAndFeel(&lookAndFeel1);
    button.setButtonText(text);
    button.setClickingTogglesState(true);
    // Cleared without notification; the attachment made below then sets the state from the
    // parameter.
    button.setToggleState(false, juce::dontSendNotification);
    // Every button reports to buttonClicked, which acts only on bypass.
    button.addListener(this);
    attachment = std::make_unique<ButtonAttachment>(parameters, parameterId, button);
}

void QuandrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The whole image is scaled into the design rectangle, whatever its own pixel size.
    g.drawImage(backgroundImage, 0, 0, designWidth, designHeight, 0, 0, backgroundImage.getWidth(),
                backgroundImage.getHeight());
}

void QuandrelAudioProcessorEditor::resized()
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();

    const float meterSideUnits = meterSide * h;
    // For the design size of 1240 × 350, the meter's side is (int)315.7 = 315, its top (int)21.7 =
    // 21, and its left (int)(1240 - 330.4) = 909.
    scrollMeter.setBounds((int)(w - meterRightInsetOfHeight * h), (int)(meterTop * h),
                          (int)meterSideUnits, (int)meterSideUnits);

    inputDisplay.setBounds((int)(inputDisplayLeft * w), (int)(displayTop * h),
                           (int)(displayWidth * w), (int)(displayHeight * h));
    outputDisplay.setBounds((int)(outputDisplayLeft * w), (int)(displayTop * h),
                            (int)(displayWidth * w), (int)(displayHeight * h));

    // A knob's top is its centre line minus half its side, and its side follows W.
    setSquareBounds(compressionSlider, largeKnobLeft * w,
                    largeKnobCentreY * h - 0.5f * largeKnobSide * w, largeKnobSide * w);
    const float middleKnobTop = middleKnobCentreY * h - 0.5f * middleKnobSide * w;
    setSquareBounds(ratioSlider, ratioKnobLeft * w, middleKnobTop, middleKnobSide * w);
    setSquareBounds(attackSlider, attackKnobLeft * w, middleKnobTop, middleKnobSide * w);
    setSquareBounds(releaseSlider, releaseKnobLeft * w, middleKnobTop, middleKnobSide * w);
    setSquareBounds(gatingSlider, gatingKnobLeft * w, middleKnobTop, middleKnobSide * w);
    setSquareBounds(mixSlider, mixKnobLeft * w, mixKnobCentreY * h - 0.5f * mixKnobSide * w,
                    mixKnobSide * w);

    lowCutSlider.setBounds((int)(lowCutLeft * w), (int)(detectorTop * h), (int)(lowCutWidth * w),
                           (int)(detectorHeight * h));
    highCutSlider.setBounds((int)(highCutLeft * w), (int)(detectorTop * h), (int)(highCutWidth * w),
                            (int)(detectorHeight * h));
    lookaheadSlider.setBounds((int)(lookaheadLeft * w), (int)(detectorTop * h),
                              (int)(lookaheadWidth * w), (int)(detectorHeight * h));

    matchButton.setBounds((int)(matchLeft * w), (int)(matchTop * h), (int)(matchWidth * w),
                          (int)(matchHeight * h));
}

void QuandrelAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    // Mid, side, sidechain and Match clicks reach the processor only through their attachments, so
    // nothing else is done for them here.
    if (button != &bypassButton)
        return;

    const bool bypassOn = bypassButton.getToggleState();
    scrollMeter.bypassed = bypassOn ? 1 : 0;
    // The output readout and the meter's flag are updated at once, instead of waiting for the next
    // readout turn.
    outputDisplay.text = outputReadoutText(bypassOn);
    outputDisplay.repaint();
}

void QuandrelAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // clickedControl is set by the meter before it broadcasts; any value other than the four
    // controls is ignored.
    switch (scrollMeter.clickedControl)
    {
    case ScrollMeter::bypassControl:
        // triggerClick toggles the hidden button just as a real click would, so its attachment
        // passes the change on to the parameter.
        bypassButton.triggerClick();
        break;
    case ScrollMeter::midControl:
        midButton.triggerClick();
        break;
    case ScrollMeter::sideControl:
        sideButton.triggerClick();
        break;
    case ScrollMeter::sidechainControl:
        sidechainButton.triggerClick();
        break;
    default:
        break;
    }
}

void QuandrelAudioProcessorEditor::timerCallback()
{
    // The channel set-up comes first so that updateMeterGains uses this tick's channel count, and
    // the meter is repainted only after all of its fields are set.
    updateChannelSetUp();
    updateDigitalSliderTexts();
    updateMeterGains();
    answerButtonRequest();
    scrollMeter.repaint();
    updateReadouts();
}

bool QuandrelAudioProcessorEditor::meterShowsMonoSidechain() const
{
    const auto& display = processorRef.meters();
    // The meter shows a mono sidechain only when the external sidechain is on and has fewer than
    // two channels; that folds the meter to one channel and turns off its side lane.
    return display.sidechainOn.load(DisplayValues::order) != 0 &&
           display.sidechainChannels.load(DisplayValues::order) < 2;
}

void QuandrelAudioProcessorEditor::updateChannelSetUp()
{
    const auto& display = processorRef.meters();
    channelCount = display.numChannels.load(DisplayValues::order);
    scrollMeter.externalSidechain = display.sidechainOn.load(DisplayValues::order);
    scrollMeter.channelCount = meterShowsMonoSidechain() ? 1 : channelCount;
}

void QuandrelAudioProcessorEditor::updateDigitalSliderTexts()
{
    // The texts are rewritten and the sliders repainted on every tick, even when the values have
    // not changed.
    lowCutLookAndFeel.text = readoutText::lowCut((float)lowCutSlider.getValue());
    highCutLookAndFeel.text = readoutText::highCut((float)highCutSlider.getValue());
    lookaheadLookAndFeel.text = readoutText::lookahead((float)lookaheadSlider.getValue());
    lowCutSlider.repaint();
    highCutSlider.repaint();
    lookaheadSlider.repaint();
}

void QuandrelAudioProcessorEditor::updateMeterGains()
{
    // The net gain of a channel's compressor stage: its automatic makeup minus its gain
    // reduction and gate gain.
    auto netGainDb = [](const DisplayValues::Channel& channel)
    {
        // For example, a makeup of 6 dB with 4 dB of gain reduction and 1 dB of gate gain gives 6
        // - (4 + 1) = 1 dB.
        return channel.compressorGainDb.load(DisplayValues::order) -
               (channel.gainReductionDb.load(DisplayValues::order) +
                channel.gateGainDb.load(DisplayValues::order));
    };

    // Under the host's bypass nobody hears the processed signal: no gain change is shown.
    const auto& display = processorRef.meters();
    const bool hostBypassed = display.hostBypassed.load(DisplayValues::order) != 0;
    scrollMeter.midGainDb = hostBypassed ? 0.0f : netGainDb(display.channels[0]);
    // With fewer than two channels, sideGainDb keeps whatever value it was last given.
    if (channelCount >= 2)
        scrollMeter.sideGainDb = hostBypassed ? 0.0f : netGainDb(display.channels[1]);

    scrollMeter.midActive = display.midOn.load(DisplayValues::order);
    scrollMeter.sideActive =
        meterShowsMonoSidechain() ? 0 : display.sideOn.load(DisplayValues::order);
}

void QuandrelAudioProcessorEditor::answerButtonRequest()
{
    // Taking the request and clearing it in one step keeps a request that the processor raises
    // meanwhile for the next tick.
    // The request asks for a switch to be back on: a request that went stale while automation
    // already switched it on must not switch it off again.
    const int request = processorRef.buttonRequest.exchange(0);
    // A request of 2 asks for side and 1 for mid; any other value, including 0, does nothing, and
    // triggerClick routes the change through the attachment to the parameter.
    if (request == 2 && !sideButton.getToggleState())
        sideButton.triggerClick();
    else if (request == 1 && !midButton.getToggleState())
        midButton.triggerClick();
}

void QuandrelAudioProcessorEditor::updateReadouts()
{
    // The counter runs 1, 2, 3, 4, 0, so only every fifth tick (80 ms) goes on, and the two
    // readouts take turns, each being refreshed every ten ticks (160 ms).
    displayTick = (displayTick + 1) % ticksPerReadout;
    if (displayTick != 0)
        return;

    const int previousToggle = displayToggle;
    displayToggle = previousToggle == 0 ? 1 : 0;

    // The first turn that goes on, on the fifth tick, updates the output readout; the tenth tick
    // updates the input readout.
    if (previousToggle == 0)
    {
        const auto& display = processorRef.meters();
        // Here bypass means the processor is inactive or the host bypasses it, whereas
        // buttonClicked passes the bypass button's state.
        const bool bypassed = display.active.load(DisplayValues::order) == 0 ||
                              display.hostBypassed.load(DisplayValues::order) != 0;
        outputDisplay.text = outputReadoutText(bypassed);
        outputDisplay.repaint();
    }
    else
    {
        inputDisplay.text =
            readoutText::loudness(processorRef.meters().inputLoudness.load(DisplayValues::order));
        inputDisplay.repaint();
    }
}

juce::String QuandrelAudioProcessorEditor::outputReadoutText(bool bypassed) const
{
    // Both kinds of bypass show the not-available text.
    if (bypassed)
        return readoutText::notAvailable;

    // With makeup matching on the output is the matched signal; with it off, the processed
    // signal before matching, which is measured only while an editor is open: nothing is shown
    // until its window holds a whole window of signal.
    const auto& display = processorRef.meters();
    if (display.makeupOn.load(DisplayValues::order) != 0)
        return readoutText::loudness(display.outputLoudness.load(DisplayValues::order));
    if (display.wetLoudnessFull.load(DisplayValues::order) == 0)
        return {};
    return readoutText::loudness(display.wetLoudness.load(DisplayValues::order));
}
