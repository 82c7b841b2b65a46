#pragma once

#include <cmath>

// Level conventions shared by the whole signal path: levels are dB re full scale, −200 dB
// stands for no signal, and a gain in dB is an amplitude factor of exp(dB × nepersPerDb).

constexpr float silenceDb = -200.0f;
constexpr float nepersPerDb = 0.115129254649702284f; // ln(10) / 20

// Multiplies samples by a gain moving linearly from startGain at the first sample by
// (endGain − startGain)/numSamples per sample, so the last sample gets one step short of
// endGain and the next block starts exactly there.
inline void applyGainRamp(float* samples, int numSamples, float startGain, float endGain)
{
    if (numSamples <= 0)
        return;

    // A gain that holds still: the ramp's values are all exactly startGain.
    if (startGain == endGain && std::isfinite(startGain))
    {
        if (startGain != 1.0f)
            for (int i = 0; i < numSamples; ++i)
                samples[i] *= startGain;
        return;
    }

    const float stepPerSample = (endGain - startGain) * (1.0f / (float)numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= startGain + (float)i * stepPerSample;
}
