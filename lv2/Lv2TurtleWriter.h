#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Writes the Turtle description of the LV2 bundle from the processor's own parameter layout, so
// that port names, ranges and defaults have one source.
class Lv2TurtleWriter
{
public:
    explicit Lv2TurtleWriter(juce::AudioProcessor& processor);

    // Writes manifest.ttl, dsp.ttl, ui.ttl and presets.ttl into the bundle folder. Returns
    // false (with the reason in `error`) when a file cannot be written.
    bool writeBundle(const juce::File& bundle, juce::String& error) const;

    juce::String manifest() const;
    juce::String dsp() const;
    juce::String ui() const;
    juce::String presets() const;

private:
    juce::String controlInputPorts() const;

    juce::AudioProcessor& processor;
};
