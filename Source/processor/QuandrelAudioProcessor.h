#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dynamics/DynamicsChannel.h"
#include "dynamics/LevelMatcher.h"
#include "signal/LoudnessWindow.h"

// The plug-in processor: buses, parameters, host-facing answers and the signal path
// that runs both dynamics channels.
class QuandrelAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    QuandrelAudioProcessor();
    ~QuandrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The fourteen parameter IDs in host order.
    static const juce::StringArray& parameterIds();

    static constexpr const char* programName = "Default";
    static constexpr int dryDelayCapacitySamples = 4096;

    DynamicsChannel channels[2];
    int midOn = 1;
    int sideOn = 0;
    int buttonRequest = 0;
    int numChannels = 2;
    int sidechainChannels = 0;
    int sidechainOn = 0;
    double sampleRate = 44100.0;
    LevelMatcher outputMatcher;
    int makeupOn = 1;
    LoudnessWindow wetLoudness;
    int active = 1;
    int wasActive = 1;
    int maxBlockSize = 8192;
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioBuffer<float> dryBuffer, mainBuffer, sidechainBuffer, wetBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelay{
        dryDelayCapacitySamples};
    float latencySamples = 0.0f;
    float latencySamplesRounded = 0.0f;
    float latencyTimer = 0.0f;
    int latencyUpdatePending = 0;
    juce::dsp::IIR::Filter<float> shelfFilters[2];
    float shelfGain = 1.0f;
    float shelfFrequency = 2000.0f;
    float shelfQ = 1.0f;
    int prepared = 0;
    int initialRefreshDone = 0;

private:
    static BusesProperties makeBusesProperties();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuandrelAudioProcessor)
};
