/*
 * Offers the whole synthesised programme, held in memory, as an AudioSource whose read position
 * only moves forward, so it plays once.
 */
#pragma once

#include "AudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The built-in demo programme as an audio source.
class ProgrammeSource : public AudioSource
{
public:
    explicit ProgrammeSource(double sampleRate);

    int numChannels() const override { return programme.getNumChannels(); }
    double sampleRate() const override { return rate; }
    long long read(float* destination, long long frames) override;

private:
    double rate;
    juce::AudioBuffer<float> programme;
    int position = 0;
};
