#pragma once

#include "signal/IntegerDelay.h"

#include <vector>

// The same whole-sample delay for several channels: one IntegerDelay per channel, set together.
class MultiChannelDelay
{
public:
    // Sizes a ring per channel for delays up to maxDelaySamples and blocks up to maxBlockSize
    // samples and clears them. Allocates.
    void prepare(int numChannels, int maxDelaySamples, int maxBlockSize);

    void reset();

    void setDelay(int newDelaySamples);
    int getDelay() const { return delaySamples; }

    int getNumChannels() const { return static_cast<int>(channels.size()); }

    // Delays numSamples samples of one channel in place.
    void process(int channel, float* samples, int numSamples);

    // Appends numSamples samples of one channel without reading its delayed signal.
    void write(int channel, const float* samples, int numSamples);

private:
    std::vector<IntegerDelay> channels;
    int delaySamples = 0;
};
