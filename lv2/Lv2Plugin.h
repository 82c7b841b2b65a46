#pragma once

#include "processor/QuandrelAudioProcessor.h"

#include "Lv2MessageThread.h"
#include <lv2/core/lv2.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// One instance of the LV2 plug-in: owns a processor, connects the host's ports and runs blocks.
// A control port's new value goes from run straight into the processor's change queue, by index
// and plain value, without a lock or a listener; the parameter's listeners (the editor, the UI's
// link to the host) hear of it from the message thread.
class Lv2Plugin : private juce::Timer
{
public:
    // Null when the rate is outside the supported range.
    static std::unique_ptr<Lv2Plugin> create(double sampleRate, const LV2_Feature* const* features);

    Lv2Plugin(double sampleRate, int maxBlockLength);
    ~Lv2Plugin() override;

    void connectPort(uint32_t port, void* data);
    // Clears everything that depends on the audio so far and makes the next run a fresh start:
    // the values in the ports then belong to the session from its first sample, and their latency
    // reaches the latency port when that run returns. Allocates; called off the audio thread.
    void activate();
    // Nothing runs between runs, so there is nothing to stop.
    void deactivate() {}
    void run(uint32_t numSamples);

    QuandrelAudioProcessor& getProcessor() { return *processor; }

    // Message thread: announces the port values taken by runs since the last announcement to
    // the parameters' listeners (the timer does this every few ms).
    void announcePortValues();
    // Whether the calling thread is announcing port values: the host's own values, which its UI
    // must not write back.
    bool isAnnouncingPortValues() const;

    // The largest block the host announced through its options, or the fallback.
    static int maxBlockLengthFrom(const LV2_Feature* const* features);

private:
    void timerCallback() override;
    void applyControlPorts();
    void runPiece(int start, int numSamples);
    void copySidechainInputs(int start, int numSamples);
    void readWetLoudness(bool read);
    void writeOutputControls();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The library's message thread, where the processor's timers run while no UI drives events.
    Lv2MessageThread messageThread;
    std::unique_ptr<QuandrelAudioProcessor> processor;
    double sampleRate;
    int maxBlockLength;

    const float* audioInputs[2] = {nullptr, nullptr};
    const float* sidechainInputs[2] = {nullptr, nullptr};
    float* audioOutputs[2] = {nullptr, nullptr};
    std::array<const float*, QuandrelAudioProcessor::numParameters> controlInputs{};
    const float* enabledInput = nullptr;
    float* latencyOutput = nullptr;
    float* inputLoudnessOutput = nullptr;
    float* outputLoudnessOutput = nullptr;
    float* midReductionOutput = nullptr;
    float* sideReductionOutput = nullptr;

    // The control values last taken from the ports: a port that still holds the same value
    // leaves its parameter alone, so a change made in the editor is not undone by a port the
    // host has not yet updated.
    std::array<float, QuandrelAudioProcessor::numParameters> lastControlValues{};
    std::array<juce::RangedAudioParameter*, QuandrelAudioProcessor::numParameters> parameters{};

    juce::AudioBuffer<float> buffer; // main pair, then sidechain pair
    // Whether the sidechain pair may hold anything but silence (its initial contents are
    // undefined).
    bool sidechainHoldsSamples = true;
    bool readsWetLoudness = false;
    juce::MidiBuffer noMidi;
    // One bit per parameter whose port value a run took and the listeners have not yet heard.
    std::atomic<uint32_t> portValuesToAnnounce{0};
    std::atomic<bool> announcing{false};
    // Held while port values are announced (message thread, or the host's thread in activate),
    // so that the instance is not destroyed under an announcement in progress. run never takes
    // it.
    std::mutex announcementLock;
    static constexpr int announceIntervalMs = 10;
};
