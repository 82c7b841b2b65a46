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

    // The coefficient objects are shared with filters created by earlier preparations, so the
    // new coefficients are copied into them rather than replacing them.
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    *highPassStage.state = *Coefficients::makeFirstOrderHighPass(sampleRate, highPassHz);
    *shelfStage.state = *Coefficients::makeHighShelf(sampleRate, shelfHz, shelfQ, shelfGain);

    const juce::dsp::ProcessSpec spec{sampleRate, (juce::uint32)std::max(blockSize, 0),
                                      (juce::uint32)numChannels};
    highPassStage.prepare(spec);
    shelfStage.prepare(spec);

    prepared = 1;
}

void LoudnessWindow::restart()
{
    slotSums.clear();
    std::fill(slotFill.begin(), slotFill.end(), 0);
    std::fill(slotIndex.begin(), slotIndex.end(), 0);
    std::fill(completedSums.begin(), completedSums.end(), 0.0);
    highPassStage.reset();
    shelfStage.reset();
}

void LoudnessWindow::push(const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    jassert(buffer.getNumSamples() <= workBuffer.getNumSamples());
    const int numSamples = std::min(buffer.getNumSamples(), workBuffer.getNumSamples());
    if (numSamples <= 0)
        return;

    const int channelsToCopy = std::min(buffer.getNumChannels(), numChannels);
    for (int channel = 0; channel < channelsToCopy; ++channel)
    {
        if (buffer.hasBeenCleared())
            workBuffer.clear(channel, 0, numSamples);
        else
            workBuffer.copyFrom(channel, 0, buffer, channel, 0, numSamples);
    }

    // JUCE's IIR filters snap their state to zero (|v| <= 1e-8) at the end of every run.
    auto block = juce::dsp::AudioBlock<float>(workBuffer).getSubBlock(0, (size_t)numSamples);
    const juce::dsp::ProcessContextReplacing<float> context(block);
    highPassStage.process(context);
    shelfStage.process(context);

    for (int channel = 0; channel < numChannels; ++channel)
        accumulateSlots(channel, numSamples);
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
