#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuandrelAudioProcessor;

// The plug-in window.
class QuandrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    QuandrelAudioProcessorEditor(QuandrelAudioProcessor& processor,
                                 juce::AudioProcessorValueTreeState& parameters);
    ~QuandrelAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 350;
    static constexpr float shownScale = 0.55f;

private:
    QuandrelAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameterTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuandrelAudioProcessorEditor)
};
