#include "dynamics/PowerWindow.h"

#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"
#include "numeric/SquareSumSlots.h"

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
    numSlots = slotsPerWindow;
    slotLength = (int)sampleRate / slotsPerSecond;

    resetSlots(slotSums, slotFill, slotIndex, completedSums, numChannels, numSlots);
    prepared = 1;
}

QUANDREL_SCALAR_CLONES void PowerWindow::push(const float* const* channelData, int numSamples)
{
    if (prepared == 0 || numChannels <= 0)
        return;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        accumulateSquaresIntoSlots(channelData[channel], numSamples,
                                   slotSums.getWritePointer(channel), numSlots, slotLength,
                                   slotIndex[(size_t)channel], slotFill[(size_t)channel],
                                   completedSums[(size_t)channel]);
    }
}

float PowerWindow::readLevelDb(int channel) const
{
    if (prepared == 0 || channel < 0 || channel >= numChannels)
        return silenceDb;

    const float completedSum = (float)completedSums[(size_t)channel];
    const float completedSamples = (float)((numSlots - 1) * slotLength);
    return powerDbFromMeanSquare(completedSum / completedSamples, meanSquareFloor);
}
