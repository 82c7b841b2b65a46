#pragma once

#include <array>
#include <vector>

// A look-ahead true-peak limiter for interleaved audio, run after the processor.
//
// The detector estimates each sample's true peak from the sample and the inter-sample values
// at a quarter, half and three quarters of the way to each neighbour (4x oversampling with a
// windowed-sinc interpolator). Every sample asks for the gain that brings its true peak to the
// ceiling; one gain for all channels holds the lowest gain asked for over the look-ahead, moves
// down to it in a linear ramp over the look-ahead and comes back up with a one-pole release
// (about 0.3 s from 6 dB of reduction to none).
// The audio is delayed by latencySamples() so that the gain is down before the peak arrives.
//
// Where no sample within the look-ahead and the release asks for a reduction, the gain is
// exactly 1 and the output is the input delayed, bit for bit.
class TruePeakLimiter
{
public:
    static constexpr int oversampling = 4;
    // Input samples on each side of an interpolated point that the interpolator reads.
    static constexpr int interpolatorHalfLength = 8;
    static constexpr double lookaheadSeconds = 0.002;
    static constexpr double releaseSeconds = 0.08;

    // Sets up for `numChannels` at `sampleRate` with a ceiling in dBTP, and clears the state.
    // Allocates.
    void prepare(int numChannels, double sampleRate, double ceilingDbtp);

    // Limits `frames` interleaved frames in place; they come out latencySamples() late.
    void process(float* interleaved, long long frames);

    int latencySamples() const { return interpolatorHalfLength + lookaheadSamples - 1; }

    // The largest reduction applied so far, in dB (positive; 0 when the gain never fell).
    double maximumReductionDb() const;

private:
    static constexpr int interpolatedPoints = oversampling - 1;
    static constexpr int interpolatorTaps = 2 * interpolatorHalfLength;

    void designInterpolator();
    float detectPeak();
    double holdLowestGain(double neededGain);
    double smoothGain(double heldGain);
    float averageGain(double smoothedGain);

    int channels = 0;
    int lookaheadSamples = 1;
    double ceiling = 1.0;
    double releaseCoeff = 1.0;

    // interpolator[k][j]: weight of input sample j − (halfLength − 1) for the point (k + 1) / 4
    // of the way from sample 0 to sample 1.
    std::array<std::array<float, interpolatorTaps>, interpolatedPoints> interpolator{};

    // The latest interpolatorTaps + 1 input samples of each channel, oldest first, for the
    // detector; the true peak between a sample and its successor, per channel.
    std::vector<float> history;
    std::vector<float> intervalPeak;

    // The audio delay line: latencySamples() + 1 frames, a ring.
    std::vector<float> delayed;
    int delayPosition = 0;

    // The lowest needed gain over the look-ahead: a ring of (gain, sample index) pairs whose
    // gains rise from front to back.
    std::vector<std::pair<double, long long>> lowest;
    int lowestFront = 0;
    int lowestCount = 0;
    long long sampleIndex = 0;

    double smoothedGain = 1.0;

    // The ramp: the smoothed gains of the look-ahead, their sum and how many are below 1.
    std::vector<double> recentGains;
    int recentPosition = 0;
    double recentSum = 0.0;
    int recentBelowOne = 0;

    double lowestGainApplied = 1.0;
};
