#pragma once

#include "dynamics/PowerWindow.h"
#include "numeric/GainCache.h"
#include "signal/LoudnessWindow.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Automatic make-up gain: measures a signal before and after a processing stage and moves a
// per-channel gain, slowly and within limits, so that the output level comes to equal the
// input level. The dynamics channels use the mean-square windows and updateGain; the
// processor uses the loudness windows with its own update rule.
class LevelMatcher
{
public:
    // Stores the settings; resets gains, levels and windows only on the first call or when the
    // channel count, block size or sample rate changed. Allocates; not for the audio thread.
    void prepare(int numChannels, int blockSize, double sampleRate, float timeConstantSeconds,
                 float maxGainDb, float minGainDb, float maxRateDbPerSecond);

    // Measures the block before the stage (reads numChannels channel pointers).
    void measureInput(const float* const* channelData, int numSamples);

    // Ramps every channel from previousGainDb to gainDb over the block.
    void applyGain(juce::AudioBuffer<float>& buffer);

    // Measures the block after the stage and its gain.
    void measureOutput(const juce::AudioBuffer<float>& buffer);

    // Steps each channel's gain toward the level difference, rate limited and clamped.
    void updateGain(int numSamples);

    std::vector<float> gainDb = std::vector<float>(1, 0.0f);
    std::vector<float> previousGainDb = std::vector<float>(1, 0.0f);
    std::vector<GainCache> gainCaches = std::vector<GainCache>(1);
    std::vector<float> inputLevelDb = std::vector<float>(1, 0.0f);
    std::vector<float> outputLevelDb = std::vector<float>(1, 0.0f);
    float inputLoudness = -200.0f;
    float outputLoudness = -200.0f;
    int numChannels = 2;
    int blockSize = 4096;
    int prepared = 0;
    float sampleRate = 44100.0f;
    float smoothingCoeff = 0.0f;
    float maxRateDbPerSecond = 0.0f;
    float maxGainDb = 0.0f;
    float minGainDb = 0.0f;
    LoudnessWindow inputLoudnessWindow;
    LoudnessWindow outputLoudnessWindow;
    PowerWindow inputWindow;
    PowerWindow outputWindow;
    int needsReset = 1;
    float lastStepDb = 0.0f;
    float blocksPerSecond = 0.0f;
    float maxStepDb = 0.0f;
};
