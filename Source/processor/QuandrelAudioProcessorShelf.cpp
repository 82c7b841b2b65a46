// The high shelf that lifts each channel while its saturator runs, below 60 kHz.

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>

namespace
{
constexpr float shelfCornerHz = 19400.0f;
constexpr float shelfQuality = 0.37f;
constexpr float shelfGainBelow46kHz = 1.1481537f; // +1.2 dB
constexpr float shelfGainBelow60kHz = 1.0592537f; // +0.5 dB
constexpr double shelfMiddleBandHz = 46000.0;
constexpr double shelfOffFromHz = 60000.0;
constexpr float highestShelfCornerFraction = 0.45f; // of the sample rate, for low rates

float shelfGainForRate(double rate)
{
    if (rate < shelfMiddleBandHz)
        return shelfGainBelow46kHz;
    if (rate < shelfOffFromHz)
        return shelfGainBelow60kHz;
    return 1.0f;
}
} // namespace

void QuandrelAudioProcessor::prepareShelves()
{
    shelfGain = shelfGainForRate(sampleRate);
    shelfFrequency = shelfCornerHz;
    shelfQ = shelfQuality;

    // Below 38.8 kHz the corner would lie above half the sample rate, where the design is
    // unstable: keep it inside the band there.
    const float rate = (float)sampleRate;
    const float designCornerHz = std::min(shelfFrequency, highestShelfCornerFraction * rate);

    shelfCoefficients =
        juce::dsp::IIR::Coefficients<float>::makeHighShelf(rate, designCornerHz, shelfQ, shelfGain);
    const float* designed = shelfCoefficients->getRawCoefficients();
    for (auto& filter : shelfFilters)
    {
        filter.setCoefficients(designed[0], designed[1], designed[2], designed[3], designed[4]);
        filter.reset();
    }
}

// The high shelf lifts a channel while its saturator runs, below 60 kHz. While the saturator is
// off (external sidechain) the filter still runs, on a copy, to keep its state current. A stereo
// pair runs through both filters in one pass.
void QuandrelAudioProcessor::runShelves(juce::AudioBuffer<float>& main, int processedChannels,
                                        int n)
{
    if (sampleRate >= shelfOffFromHz)
        return;

    float* shelved[2] = {};
    for (int k = 0; k < processedChannels; ++k)
    {
        shelved[k] = main.getWritePointer(k);
        if (channels[k].saturatorEnabled == 0)
        {
            shelved[k] = wetBuffer.getWritePointer(k); // free until the wet copy is made
            std::copy(main.getReadPointer(k), main.getReadPointer(k) + n, shelved[k]);
        }
    }

    if (processedChannels == 2)
        Biquad::processPair(shelfFilters[0], shelved[0], shelfFilters[1], shelved[1], n);
    else if (processedChannels == 1)
        shelfFilters[0].process(shelved[0], n);
}
