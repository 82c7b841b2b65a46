#include "editor/QuandrelAudioProcessorEditor.h"

#include "processor/QuandrelAudioProcessor.h"

QuandrelAudioProcessorEditor::QuandrelAudioProcessorEditor(
    QuandrelAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters)
    : juce::AudioProcessorEditor(processor), processorRef(processor), parameterTree(parameters)
{
    setSize(juce::roundToInt(designWidth * shownScale),
            juce::roundToInt(designHeight * shownScale));
}

QuandrelAudioProcessorEditor::~QuandrelAudioProcessorEditor() = default;

void QuandrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1c1c1e));
    g.setColour(juce::Colours::white);
    g.setFont(22.0f);
    g.drawText("Quandrel", getLocalBounds(), juce::Justification::centred);
}
