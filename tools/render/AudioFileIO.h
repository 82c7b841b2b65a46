#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

// Audio file reading and writing through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis and more).
struct AudioFileData
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a whole file. Returns false and sets `error` when it cannot be read.
bool readAudioFile(const std::string& path, AudioFileData& result, std::string& error);

// Writes a 32-bit float WAV file. Returns false and sets `error` when it cannot be written.
bool writeWavFile(const std::string& path, const juce::AudioBuffer<float>& samples,
                  double sampleRate, std::string& error);
