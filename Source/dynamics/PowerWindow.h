#pragma once

#include "numeric/SquareSumRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Sliding one-second mean-square meter: squared samples are summed per channel into slots of
// about 5 ms, and a reading averages the 199 completed slots of a 200-slot ring.
class PowerWindow
{
public:
    // Sizes and clears the slots. Allocates; not for the audio thread.
    void prepare(int numChannels, double sampleRate);

    // Sums the squares of numSamples samples of each of the first numChannels channel pointers.
    void push(const float* const* channelData, int numSamples);

    // Mean-square level of the completed slots in dB, at least −210 (−200 before prepare).
    float readLevelDb(int channel) const;

    int numChannels = 0;
    double sampleRate = 0.0;
    int prepared = 0;
    SquareSumRing slots;
};
