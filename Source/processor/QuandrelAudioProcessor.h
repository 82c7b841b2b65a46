#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dynamics/DynamicsChannel.h"
#include "dynamics/LevelMatcher.h"
#include "processor/LatencyReporter.h"
#include "processor/ParameterChangeQueue.h"
#include "signal/DisplayValues.h"
#include "signal/LoudnessWindow.h"

#include <atomic>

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

    // Host order of the parameters.
    enum class ParameterIndex
    {
        compression,
        ratio,
        lowCut,
        highCut,
        lookahead,
        attack,
        release,
        gating,
        mix,
        bypass,
        mid,
        side,
        sidechain,
        makeup
    };
    static constexpr int numParameters = 14;

    // Reads every parameter and rewrites every engine setting that depends on it.
    void refreshAllParameters();

    // Applies the parameter changes queued since the last block, in arrival order. Runs on the
    // audio thread at the start of every block.
    void applyPendingParameterChanges();

    static constexpr const char* programName = "Default";
    static constexpr int dryDelayCapacitySamples = 4096;

    DynamicsChannel channels[2];
    int midOn = 1;
    int sideOn = 0;
    // 0 none; 1 or 2 asks the editor to switch its mid or side button back on. The editor
    // consumes it with an atomic exchange.
    std::atomic<int> buttonRequest{0};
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
    // mainBuffer stays empty: every block works on a view of the host's main channels.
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

    // What the editor reads; written by the audio thread at the end of every block.
    DisplayValues display;

    // Tells the host about latency changes decided in processBlock, from the message thread.
    LatencyReporter latencyReporter{*this};

    // Delays a channel that is not processed by what a processed channel is delayed by.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> alignmentDelay{
        alignmentCapacitySamples};

private:
    static BusesProperties makeBusesProperties();

    bool sidechainFollowsParameter() const;
    bool midSidePossible() const;
    int numChannelsInUse() const;
    float currentParameterValue(int index) const;
    void applyParameterChange(int index, float value);
    void applyMidSwitch(int on);
    void applySideSwitch(int on);
    void applySidechainSwitch(int on);

    void prepareShelves();
    void reportLatency(bool fromAudioThread);
    void processPiece(juce::AudioBuffer<float>& buffer);
    juce::AudioBuffer<float> sidechainView(juce::AudioBuffer<float>& buffer,
                                           const juce::AudioBuffer<float>& main, int n);
    void advanceLatencyReport(int n);
    int channelDelaySamples() const;
    void runChannels(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sidechain,
                     int mainChannels, int n);
    void makeWetCopy(const juce::AudioBuffer<float>& main, int mainChannels, int n);
    void matchOutputLoudness(juce::AudioBuffer<float>& main, int mainChannels, int n);
    void updateOutputMatcherGain(int n);
    void publishDisplayValues();

    static constexpr int alignmentCapacitySamples = 16384;

    // Which dynamics channels ran in the current block.
    bool channelProcessed[2] = {false, false};

    ParameterChangeQueue pendingChanges;
    std::array<std::atomic<float>*, numParameters> parameterValues{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuandrelAudioProcessor)
};
