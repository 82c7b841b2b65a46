/*
 * Each channel's recent mean-square level is metered in dB. push hands every channel's samples to
 * a SquareSumRing whose slots each hold sampleRate / 200 samples, and readLevelDb divides the
 * completed slots' sum by their sample count and converts the result with a floor. Both methods do
 * nothing, or give silenceDb, before prepare and for channels out of range.
 */
#include "dynamics/PowerWindow.h"

#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int slotsPerWindow = 200;
constexpr int slotsPerSecond = 200;
constexpr float meanSquareFloor = 1.0e-21f;
} // namespace

void PowerWindow::prepare(int newNumChannels, double newSampleRate)
{
    numChannels = std::max(newNumChannels, 0);
    sampleRate = newSampleRate;
    // The slot length uses integer division, so 48 kHz gives 240 samples and 44.1 kHz gives 220,
    // which is not 220.5.
    slots.prepare(numChannels, slotsPerWindow, (int)sampleRate / slotsPerSecond);
    prepared = 1;
}

QUANDREL_SCALAR_CLONES void PowerWindow::push(const float* const* channelData, int numSamples)
{
    if (prepared == 0 || numChannels <= 0)
        return;

    for (int channel = 0; channel < numChannels; ++channel)
        slots.push(channel, channelData[channel], numSamples);
}

float PowerWindow::readLevelDb(int channel) const
{
    if (prepared == 0 || channel < 0 || channel >= numChannels)
        return silenceDb;

    // Both values are turned into float before dividing; meanSquareFloor keeps a zero sum from
    // giving −∞ dB.
    const float completedSum = (float)slots.completedSum(channel);
    const float completedSamples = (float)slots.completedSamples();
    return powerDbFromMeanSquare(completedSum / completedSamples, meanSquareFloor);
}
