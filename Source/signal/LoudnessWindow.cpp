#include "signal/LoudnessWindow.h"

#include "dynamics/LevelMath.h"
#include "signal/SquareSumSlots.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int slotsPerWindow = 600;
constexpr int slotsPerSecond = 200;
constexpr float highPassHz = 60.0f;
constexpr float shelfHz = 1500.0f;
constexpr float shelfQ = 0.707f;
constexpr float shelfGain = 1.585f; // +4.0 dB
constexpr float surroundChannelWeight = 1.4f;
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float loudnessOffsetDb = -0.621f;

bool isSurroundChannel(int channel)
{
    return channel == 4 || channel == 5;
}
} // namespace

void LoudnessWindow::prepare(int newNumChannels, int blockSize, double newSampleRate)
{
    numChannels = std::max(newNumChannels, 0);
    sampleRate = newSampleRate;
    numSlots = slotsPerWindow;
    slotLength = (int)sampleRate / slotsPerSecond;

    resetSlots(slotSums, slotFill, slotIndex, completedSums, numChannels, numSlots);
    workBuffer.setSize(numChannels, std::max(blockSize, 0));

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto highPass = Coefficients::makeFirstOrderHighPass(sampleRate, highPassHz);
    const auto shelf = Coefficients::makeHighShelf(sampleRate, shelfHz, shelfQ, shelfGain);
    const float* hp = highPass->getRawCoefficients();
    const float* sh = shelf->getRawCoefficients();
    weighting = {hp[0], hp[1], hp[2], sh[0], sh[1], sh[2], sh[3], sh[4]};
    weightingStates.assign((size_t)numChannels, WeightingState{});

    prepared = 1;
}

void LoudnessWindow::restart()
{
    slotSums.clear();
    std::fill(slotFill.begin(), slotFill.end(), 0);
    std::fill(slotIndex.begin(), slotIndex.end(), 0);
    std::fill(completedSums.begin(), completedSums.end(), 0.0);
    std::fill(weightingStates.begin(), weightingStates.end(), WeightingState{});
}

void LoudnessWindow::push(const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    jassert(buffer.getNumSamples() <= workBuffer.getNumSamples());
    const int numSamples = std::min(buffer.getNumSamples(), workBuffer.getNumSamples());
    if (numSamples <= 0)
        return;

    // Channels in pairs, both through both filters in one pass, into the work buffer.
    int channel = 0;
    for (; channel + 1 < numChannels; channel += 2)
        weightPair(weightingInput(buffer, channel, numSamples),
                   weightingInput(buffer, channel + 1, numSamples), channel, numSamples);
    if (channel < numChannels)
        weightChannel(weightingInput(buffer, channel, numSamples), channel, numSamples);

    for (channel = 0; channel < numChannels; ++channel)
        accumulateSlots(channel, numSamples);
}

// Where a channel's weighting reads from: the block's channel, or the work buffer itself, cleared
// for a block flagged silent, and left as it is for a channel the block does not have.
const float* LoudnessWindow::weightingInput(const juce::AudioBuffer<float>& buffer, int channel,
                                            int numSamples)
{
    if (channel >= buffer.getNumChannels())
        return workBuffer.getReadPointer(channel);
    if (buffer.hasBeenCleared())
    {
        workBuffer.clear(channel, 0, numSamples);
        return workBuffer.getReadPointer(channel);
    }
    return buffer.getReadPointer(channel);
}

namespace
{
// One sample through the first-order high-pass and the shelf, each as juce::dsp::IIR::Filter
// computes it, operation for operation.
float weightSample(float input, const LoudnessWindow::Weighting& w,
                   LoudnessWindow::WeightingState& s)
{
    const float highPassed = input * w.highPassB0 + s.highPass;
    s.highPass = (input * w.highPassB1) - (highPassed * w.highPassA1);

    const float shelved = (highPassed * w.shelfB0) + s.shelf1;
    s.shelf1 = (highPassed * w.shelfB1) - (shelved * w.shelfA1) + s.shelf2;
    s.shelf2 = (highPassed * w.shelfB2) - (shelved * w.shelfA2);
    return shelved;
}

// The states snap to zero (|v| <= 1e-8) at the end of every block, as JUCE's filters do.
void snapWeightingState(LoudnessWindow::WeightingState& s)
{
    juce::dsp::util::snapToZero(s.highPass);
    juce::dsp::util::snapToZero(s.shelf1);
    juce::dsp::util::snapToZero(s.shelf2);
}
} // namespace

void LoudnessWindow::weightPair(const float* input0, const float* input1, int channel,
                                int numSamples)
{
    float* output0 = workBuffer.getWritePointer(channel);
    float* output1 = workBuffer.getWritePointer(channel + 1);
    WeightingState state0 = weightingStates[(size_t)channel];
    WeightingState state1 = weightingStates[(size_t)channel + 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float x0 = input0[i];
        const float x1 = input1[i];
        output0[i] = weightSample(x0, weighting, state0);
        output1[i] = weightSample(x1, weighting, state1);
    }

    snapWeightingState(state0);
    snapWeightingState(state1);
    weightingStates[(size_t)channel] = state0;
    weightingStates[(size_t)channel + 1] = state1;
}

void LoudnessWindow::weightChannel(const float* input, int channel, int numSamples)
{
    float* output = workBuffer.getWritePointer(channel);
    WeightingState state = weightingStates[(size_t)channel];
    for (int i = 0; i < numSamples; ++i)
        output[i] = weightSample(input[i], weighting, state);
    snapWeightingState(state);
    weightingStates[(size_t)channel] = state;
}

void LoudnessWindow::accumulateSlots(int channel, int numSamples)
{
    accumulateSquaresIntoSlots(workBuffer.getReadPointer(channel), numSamples,
                               slotSums.getWritePointer(channel), numSlots, slotLength,
                               slotIndex[(size_t)channel], slotFill[(size_t)channel],
                               completedSums[(size_t)channel]);
}

float LoudnessWindow::readLoudness() const
{
    if (prepared == 0)
        return silenceDb;

    const float meanScale = 1.0f / (float)((numSlots - 1) * slotLength);
    float weightedSum = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float completedSum = (float)completedSums[(size_t)channel];
        const float meanSquare = std::max(completedSum * meanScale, meanSquareFloor);
        weightedSum += isSurroundChannel(channel) ? surroundChannelWeight * meanSquare : meanSquare;
    }

    return std::max(10.0f * std::log10(weightedSum) + loudnessOffsetDb, silenceDb);
}
