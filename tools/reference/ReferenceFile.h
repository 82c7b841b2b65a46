#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

// Reference renders stored as 24-bit FLAC. The processor's output may exceed full scale, so the
// samples are stored attenuated by storedGain and scaled back on reading; the quantisation step
// is then 2^-23 / storedGain (about -126 dB re full scale). The latency travels in the file's
// comment as "latency <samples>".
namespace ReferenceFile
{
constexpr float storedGain = 0.25f;

// Returns false and sets error when the file cannot be written or a sample would clip.
bool write(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate,
           int latencySamples, std::string& error);

// Returns false and sets error when the file cannot be read or carries no latency.
bool read(const std::string& path, juce::AudioBuffer<float>& samples, double& sampleRate,
          int& latencySamples, std::string& error);
} // namespace ReferenceFile
