#pragma once

#include "numeric/SquareSumRing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Sliding three-second loudness meter. The signal is weighted by a first-order high-pass at
// 60 Hz and a +4 dB high shelf at 1500 Hz, its squares are summed per channel into 5 ms slots,
// and the reading is the power mean over the last 599 completed slots, in dB with a −0.621 dB
// offset. Channels 4 and 5 (the surround pair of a 5.1 layout) count 1.4 times.
// push runs on the audio thread; readLoudness may also run on another thread without locking.
class LoudnessWindow
{
public:
    // The weighting filters' coefficients, normalised (a0 = 1), and one channel's states, in
    // the transposed direct form II of juce::dsp::IIR::Filter.
    struct Weighting
    {
        float highPassB0 = 1.0f, highPassB1 = 0.0f, highPassA1 = 0.0f;
        float shelfB0 = 1.0f, shelfB1 = 0.0f, shelfB2 = 0.0f, shelfA1 = 0.0f, shelfA2 = 0.0f;
    };
    struct WeightingState
    {
        float highPass = 0.0f;
        float shelf1 = 0.0f, shelf2 = 0.0f;
    };

    LoudnessWindow() = default;

    // Sizes all storage and restarts the measurement. Allocates; not for the audio thread.
    void prepare(int numChannels, int blockSize, double sampleRate);

    // Weights the block and sums its squares into the slots. Does nothing before prepare.
    // The block must not be longer than the block size given to prepare.
    void push(const juce::AudioBuffer<float>& buffer);

    // Pushes a block into each of two stereo windows, both pairs through the weighting filters
    // in one pass; the same as first.push(firstBuffer) and second.push(secondBuffer). Blocks of
    // the same length; other layouts are pushed one after the other.
    static void pushTwo(LoudnessWindow& first, const juce::AudioBuffer<float>& firstBuffer,
                        LoudnessWindow& second, const juce::AudioBuffer<float>& secondBuffer);

    // Empties the slots and the filters, as prepare does, without allocating.
    void restart();

    // Loudness over the completed slots in dB, at least −200 (−200 before prepare).
    float readLoudness() const;

    // How many samples after a restart the window reads a whole window's worth of signal:
    // before that, readLoudness counts the slots not yet filled as silence.
    int samplesUntilFull() const { return slots.completedSamples(); }

    int numChannels = 0;
    double sampleRate = 0.0;
    int prepared = 0;
    Weighting weighting;
    std::vector<WeightingState> weightingStates;
    juce::AudioBuffer<float> workBuffer;
    SquareSumRing slots;

private:
    const float* weightingInput(const juce::AudioBuffer<float>& buffer, int channel,
                                int numSamples);
    void weightPair(const float* input0, const float* input1, int channel, int numSamples);
    static void weightTwoPairs(LoudnessWindow& first, const float* const* firstInputs,
                               LoudnessWindow& second, const float* const* secondInputs,
                               int numSamples);
    void weightChannel(const float* input, int channel, int numSamples);
    void accumulateSlots(int channel, int numSamples);
};
