#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <utility>
#include <vector>

// The renders that pin the processor's output down: two signals at three sample rates, each at
// three settings, rendered from a freshly prepared processor in host-sized blocks.
struct ReferenceSetting
{
    std::string name;
    int blockSize = 512;
    bool sidechainBus = false; // a stereo sidechain bus fed with its own signal
    std::vector<std::pair<std::string, float>> parameterValues; // ID and plain value
};

struct ReferenceCase
{
    std::string signalName; // "programme" or "sweep-noise"
    double sampleRate = 48000.0;
    ReferenceSetting setting;

    // e.g. "programme-48000-defaults.flac"
    std::string fileName() const;
};

struct RenderedReference
{
    juce::AudioBuffer<float> output; // the processor's main output, not latency-compensated
    int latencySamples = 0;
};

constexpr double referenceSeconds = 2.0;

std::vector<ReferenceCase> referenceCases();

// Main input channels (stereo), followed by the sidechain channels when the setting has them.
juce::AudioBuffer<float> synthesiseReferenceInput(const ReferenceCase& referenceCase);

// Renders the case through a new processor.
RenderedReference renderReference(const ReferenceCase& referenceCase);
