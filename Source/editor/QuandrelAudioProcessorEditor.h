#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BLaFdigi.h"
#include "editor/DigiDisplay.h"
#include "editor/LookAndFeel1.h"
#include "editor/LookAndFeel2.h"
#include "editor/ScrollMeter.h"

#include <memory>

class QuandrelAudioProcessor;

// The plug-in window: a fixed 1240 × 350 canvas shown at 55 %, with six image-strip knobs, three
// text-only detector sliders, the "Match" switch, two loudness readouts and the scrolling gain
// meter. The meter is also the click surface for four hidden switches (bypass, mid, side,
// sidechain). A 16 ms timer feeds the meter and the readouts from the values the processor
// publishes.
//
// Members are declared in an order that matters: every look-and-feel before the components that
// use it and every attachment after its control, so that destruction removes the attachments
// first and the look-and-feels last.
class QuandrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Button::Listener,
                                     public juce::ChangeListener,
                                     public juce::Timer
{
public:
    QuandrelAudioProcessorEditor(QuandrelAudioProcessor& processorToEdit,
                                 juce::AudioProcessorValueTreeState& parameterTree);
    ~QuandrelAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 350;
    static constexpr float shownScale = 0.55f;
    static constexpr int timerIntervalMs = 16;
    static constexpr int ticksPerReadout = 5;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    int channelCount = 2;
    QuandrelAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;

    LookAndFeel1 lookAndFeel1;
    LookAndFeel2 lookAndFeel2;
    BLaFdigi lowCutLookAndFeel;
    BLaFdigi highCutLookAndFeel;
    BLaFdigi lookaheadLookAndFeel;

    juce::Slider compressionSlider;
    std::unique_ptr<SliderAttachment> compressionAttachment;
    juce::Slider ratioSlider;
    std::unique_ptr<SliderAttachment> ratioAttachment;
    juce::Slider attackSlider;
    std::unique_ptr<SliderAttachment> attackAttachment;
    juce::Slider releaseSlider;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    juce::Slider mixSlider;
    std::unique_ptr<SliderAttachment> mixAttachment;
    juce::Slider gatingSlider;
    std::unique_ptr<SliderAttachment> gatingAttachment;
    juce::Slider lowCutSlider;
    std::unique_ptr<SliderAttachment> lowCutAttachment;
    juce::Slider highCutSlider;
    std::unique_ptr<SliderAttachment> highCutAttachment;
    juce::Slider lookaheadSlider;
    std::unique_ptr<SliderAttachment> lookaheadAttachment;

    juce::TextButton bypassButton;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    juce::TextButton matchButton;
    std::unique_ptr<ButtonAttachment> matchAttachment;
    juce::TextButton midButton;
    std::unique_ptr<ButtonAttachment> midAttachment;
    juce::TextButton sideButton;
    std::unique_ptr<ButtonAttachment> sideAttachment;
    juce::TextButton sidechainButton;
    std::unique_ptr<ButtonAttachment> sidechainAttachment;

    DigiDisplay inputDisplay;
    DigiDisplay outputDisplay;
    ScrollMeter scrollMeter;
    int displayTick = 0;
    int displayToggle = 0;
    juce::Image backgroundImage;

private:
    // A rotary control: a knob shows its value in a popup bubble while dragged, a digital
    // display shows it itself.
    enum class ValuePopup
    {
        shown,
        hidden
    };
    void setUpSlider(juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment,
                     const juce::String& parameterId, juce::LookAndFeel& lookAndFeel,
                     ValuePopup popup);
    void setUpButton(juce::TextButton& button, std::unique_ptr<ButtonAttachment>& attachment,
                     bool shown, const juce::String& text, const juce::String& parameterId);

    void updateChannelSetUp();
    void updateDigitalSliderTexts();
    void updateMeterGains();
    void answerButtonRequest();
    void updateReadouts();
    bool meterShowsMonoSidechain() const;
    juce::String outputReadoutText(bool bypassed) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuandrelAudioProcessorEditor)
};
