#pragma once

#include <ebur128.h>

#include <limits>

// EBU R 128 measurements of a stream fed block by block through libebur128: integrated
// loudness, loudness range, short-term loudness, sample peak and true peak.
class LoudnessMeter
{
public:
    static constexpr double noSignalDb = -std::numeric_limits<double>::infinity();

    LoudnessMeter(int numChannels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, long long frames);

    // -inf when there is too little audio above the gate to measure.
    double integratedLufs() const;
    double loudnessRangeLu() const;
    // The last three seconds; -inf before three seconds of audio.
    double shortTermLufs() const;
    // Highest sample and highest inter-sample (4x oversampled) level of all channels.
    double samplePeakDbfs() const;
    double truePeakDbtp() const;

private:
    static double decibels(double amplitude);

    ebur128_state* state = nullptr;
    int channels;
};
