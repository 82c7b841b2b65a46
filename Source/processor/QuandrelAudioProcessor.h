#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dynamics/DynamicsChannel.h"
#include "dynamics/LevelMatcher.h"
#include "numeric/Biquad.h"
#include "numeric/GainCache.h"
#include "processor/LatencyReporter.h"
#include "processor/ParameterTable.h"
#include "processor/ParameterChangeQueue.h"
#include "signal/DisplayValues.h"
#include "signal/LoudnessWindow.h"
#include "signal/MultiChannelDelay.h"

#include <atomic>

// The plug-in processor: buses, parameters, host-facing answers and the signal path
// that runs both dynamics channels.
class QuandrelAudioProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorParameter::Listener
{
public:
    QuandrelAudioProcessor();
    ~QuandrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Prepares as a new instance is first prepared: the channels, the loudness matching and the
    // measurements start from their constructed state, as if no audio had run and no setting had
    // been applied before, so what follows does not depend on the past. Allocates; not for the
    // audio thread.
    void prepareAfresh(double sampleRate, int maximumExpectedSamplesPerBlock);
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass: the input delayed by the reported latency, while the engine keeps
    // running on the input and parameter changes keep arriving, so leaving it is seamless.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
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

    // The way in for a wrapper that has a parameter's index and plain value at hand, from any
    // thread, the audio thread included: queues the change for the engine without a lock, a
    // listener or an allocation. The wrapper announces the value to the parameter's listeners
    // later, from the message thread; that announcement reaches the processor's listener with
    // the same value, which then settles the switch states and requests without queueing it
    // again.
    void queueParameterChange(int index, float plainValue);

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
    static constexpr int numParameters = numParametersInTable;
    static_assert(parameterIndexOf("tMOT") == (int)ParameterIndex::compression &&
                      parameterIndexOf("lookahead") == (int)ParameterIndex::lookahead &&
                      parameterIndexOf("bypass") == (int)ParameterIndex::bypass &&
                      parameterIndexOf("makeupgain") == (int)ParameterIndex::makeup &&
                      (int)ParameterIndex::makeup == numParametersInTable - 1,
                  "the host order of ParameterIndex is the table's");

    // A parameter's ID and its whole description, by host index.
    static constexpr const char* idOf(ParameterIndex index)
    {
        return parameterTable[(size_t)index].id;
    }
    static constexpr const ParameterDescription& descriptionOf(ParameterIndex index)
    {
        return parameterTable[(size_t)index];
    }

    // Forgets the audio heard so far and keeps the level state learnt from it, for an offline
    // render that has run over part of the material first: both channels' audio history (see
    // DynamicsChannel::clearAudioHistory), the dry and alignment delays and the shelves are
    // cleared, and the next block starts in the current switch states without a fade. The
    // loudness matcher and its windows keep their state. Call between blocks; no allocation.
    void clearAudioHistory();

    // Reads every parameter and rewrites every engine setting that depends on it.
    void refreshAllParameters();

    // Applies the parameter changes queued since the last block, in arrival order. Runs on the
    // audio thread at the start of every block.
    void applyPendingParameterChanges();

    // Whether the "sidechain" parameter switches the external sidechain under a wrapper type:
    // under every plug-in format; the Standalone application follows the sidechain bus.
    static bool sidechainSwitchableIn(WrapperType type);

    // Whether this block may read the sidechain input: the sidechain is on, or the parameter
    // that switches it on has been set. A wrapper may skip copying the sidechain input otherwise;
    // the processor never reads sidechain channels while the sidechain is off.
    bool sidechainInputWanted() const;

    // The latency in whole samples for a look-ahead and an oversampler latency (both in
    // samples): their sum rounded to the nearest integer, ties to even.
    static int latencyFromDelays(float lookaheadSamples, float oversamplingLatency);

    // The sample rates every entry point (plug-in formats, Standalone, renderer) accepts; the
    // delay lines are sized for the longest latency at the prepared rate within them.
    static constexpr double lowestSupportedSampleRate = 8000.0;
    static constexpr double highestSupportedSampleRate = 768000.0;
    static bool sampleRateSupported(double rate)
    {
        return rate >= lowestSupportedSampleRate && rate <= highestSupportedSampleRate;
    }

    static constexpr const char* programName = "Default";

    // The door for the adapters (the LV2 plug-in, the renderer, the editor): besides preparing
    // (prepareAfresh, prepareToPlay), processing (processBlock, processBlockBypassed) and setting a
    // parameter by index (queueParameterChange), they read the meters and the latency here, and
    // touch none of the engine's fields.

    // What the meters show, written by the audio thread at the end of every block.
    const DisplayValues& meters() const { return display; }
    // The processed signal's loudness is measured while at least one reader wants it.
    void countWetLoudnessReader(bool reading)
    {
        if (reading)
            display.wetLoudnessReaders.fetch_add(1);
        else
            display.wetLoudnessReaders.fetch_sub(1);
    }
    // The latency in whole samples as the audio thread has it after the last block, before the
    // host hears of it from the message thread.
    int latencyNowSamples() const { return latencyNow; }
    // While on, every channel keeps its reduction of each sample of the latest block, in dB
    // (positive), for an offline measurement; off by default.
    void keepReductionTraces(bool keep)
    {
        for (auto& channel : channels)
            channel.keepReductionTrace = keep;
    }
    struct ReductionTrace
    {
        const float* reductionsDb;
        int length;
    };
    ReductionTrace reductionTrace(int channel) const
    {
        const auto& traced = channels[channel];
        return {traced.reductionTraceDb.data(), traced.reductionTraceLength};
    }

    // The engine's state, public for the tests that look inside it; the adapters use the door
    // above.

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
    int wetLoudnessMeasured = 0; // whether the last piece pushed into wetLoudness
    int wetLoudnessSamples = 0;  // pushed since its measurement (re)started, up to a full window
    int active = 1;
    int wasActive = 1;
    int maxBlockSize = 8192;
    juce::AudioProcessorValueTreeState parameters;
    // Every block works on views of the host's main channels; these are the processor's own.
    juce::AudioBuffer<float> dryBuffer, sidechainBuffer, wetBuffer;
    MultiChannelDelay dryDelay;
    float latencyTimer = 0.0f;
    int latencyUpdatePending = 0;
    // The shelf's design (its response, for inspection) and one filter per channel built from it.
    juce::dsp::IIR::Coefficients<float>::Ptr shelfCoefficients;
    Biquad shelfFilters[2];
    float shelfGain = 1.0f;
    float shelfFrequency = 2000.0f;
    float shelfQ = 1.0f;
    int prepared = 0;
    int initialRefreshDone = 0;

    // What the editor reads: the meter values, written by the audio thread at the end of every
    // block, and the switch states, written by whichever thread changes a switch.
    DisplayValues display;

    // Tells the host about latency changes decided in processBlock, from the message thread.
    LatencyReporter latencyReporter{*this};

private:
    // The latency the audio thread last decided, in whole samples.
    int latencyNow = 0;

    static BusesProperties makeBusesProperties();

    bool sidechainFollowsParameter() const;
    bool midSidePossible() const;
    int numChannelsInUse() const;
    float currentParameterValue(int index) const;
    void applyParameterChange(int index, float value);
    void applyMidSwitch(int on);
    void applySideSwitch(int on);
    void applySidechainSwitch(int on);

    // A parameter changed, on whichever thread changed it: its index in host order and its
    // normalised value (the plain value is read back from the parameter).
    void parameterValueChanged(int index, float normalisedValue) override;
    void parameterGestureChanged(int, bool) override {}

    void raiseButtonRequestFor(int index, float value);
    void publishSwitchStates();
    bool switchParameterOn(ParameterIndex index) const;
    bool sidechainOnForParameters() const;
    bool midSidePossibleForParameters() const;

    void prepareShelves();
    int longestLatencySamples() const;
    int channelLatencySamples() const;
    void reportLatency(bool fromAudioThread);
    void reportLatencyNowIfPending();
    int latencyForParameterValues() const;
    int latencySamplesFor(float lookaheadMs, bool saturatorRuns) const;
    void prepareLoudness();
    void processPiece(juce::AudioBuffer<float>& buffer);
    void measureWetLoudness(int mainChannels, int n);
    juce::AudioBuffer<float> sidechainView(juce::AudioBuffer<float>& buffer,
                                           const juce::AudioBuffer<float>& main, int n);
    void advanceLatencyReport(int n);
    void runChannels(juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sidechain,
                     int mainChannels, int n);
    void runShelves(juce::AudioBuffer<float>& main, int processedChannels, int n);
    void makeWetCopy(const juce::AudioBuffer<float>& main, int mainChannels, int n);
    bool loudnessMeasuredTogether(int mainChannels) const;
    void matchOutputLoudness(juce::AudioBuffer<float>& main, int mainChannels, int n);
    void updateOutputMatcherGain(int n);
    void delayDryPath(int n);
    void chooseOutput(juce::AudioBuffer<float>& main, int mainChannels, int n);
    void publishDisplayValues();

    // Marks, in the parameter queue, the point after which queued look-ahead and sidechain
    // changes reach the reported latency at once instead of after the deferral.
    static constexpr int latencyNowMarker = numParameters;
    // Switching bypass, or a channel on or off, fades over this time.
    static constexpr double fadeSeconds = 0.01;

    // Delays a channel whose processed signal is not used by what a processed channel is
    // delayed by, so the whole output keeps one timeline.
    MultiChannelDelay alignmentDelay;
    // What the dry and alignment delays hold: the longest latency at the prepared rate.
    int latencyCapacitySamples = 0;
    // The unprocessed, aligned signal of each channel in the current block.
    juce::AudioBuffer<float> unprocessedBuffer;

    // Share of each channel's unprocessed signal in its output, 0 (processed) to 1, at the end
    // of the block and at its start; it moves by the fade step per sample whenever the channel
    // is switched, so that switching never clicks.
    float unprocessedMix[2] = {0.0f, 0.0f};
    float unprocessedMixAtStart[2] = {0.0f, 0.0f};
    GainCache wetRemovalGainCaches[2];
    GainCache outputGainCache;

    // The saturator's oversampler latency at the prepared rate, whether or not it counts now.
    float oversamplerLatencySamples = 0.0f;

    // Audio thread: set while the host's bypass runs the block.
    int hostBypassed = 0;
    // Share of the dry (bypassed) signal in the output, 0 to 1, fading likewise.
    float bypassMix = 0.0f;
    float fadeStepPerSample = 1.0f;
    // Set by preparation: the next block starts in the current switch states without a fade and
    // applies any look-ahead or sidechain change to the reported latency at once.
    int startingAfterPreparation = 1;

    ParameterChangeQueue pendingChanges;
    // The value last queued for each parameter, so that a value queued by a wrapper is not
    // queued again when it is announced to the listeners.
    std::array<std::atomic<float>, numParameters> lastQueuedValues;
    // The parameters in host order, whose listener the processor is.
    std::array<juce::RangedAudioParameter*, numParameters> parameterObjects{};
    // Counts switch changes, so that a thread publishing switch states can tell that another
    // thread changed a switch meanwhile.
    std::atomic<unsigned> switchChangeCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuandrelAudioProcessor)
};
