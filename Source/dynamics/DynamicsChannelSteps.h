#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Steps over a block of samples that more than one part of DynamicsChannel takes.
namespace dynamicsChannelSteps
{
// One-pole coefficient 1 − exp(−1/(T·f)) for a time constant in seconds, clamped to 0..1
// (NaN gives 0).
float onePoleCoeffFromSeconds(double timeSeconds, double rateHz);

// levels[i] = 20·log10(max(|samples[i]|, 1e-21)); NaN samples give NaN levels.
void convertToLevelsDb(const float* samples, float* levels, int numSamples);

// A delay in whole samples from a setting kept as float (always a whole number).
int wholeSamples(float delaySamples);

// Shrinks or grows a one-channel buffer within the capacity allocated by prepare, without
// reallocating.
void resizeWithinCapacity(juce::AudioBuffer<float>& buffer, int numSamples);

// audio[i] = audio[i]·(1 − wetShare) + wet[i]·wetShare
void mixInto(float* audio, const float* wet, float wetShare, int numSamples);
} // namespace dynamicsChannelSteps
