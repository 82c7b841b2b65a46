#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
// The release aims this far above the held gain (about 0.09 dB at a gain of 1).
constexpr double releaseOvershoot = 0.01;

double sinc(double x)
{
    return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

// Blackman window over |x| < halfWidth.
double window(double x, double halfWidth)
{
    const double phase = pi * (x / halfWidth + 1.0);
    return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
}
} // namespace

void TruePeakLimiter::prepare(int numChannels, double sampleRate, double ceilingDbtp)
{
    channels = std::max(numChannels, 1);
    lookaheadSamples = std::max(1, (int)std::lround(lookaheadSeconds * sampleRate));
    ceiling = std::pow(10.0, ceilingDbtp / 20.0);
    releaseCoeff = 1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate));
    designInterpolator();

    history.assign((size_t)(interpolatorTaps * channels), 0.0f);
    intervalPeak.assign((size_t)channels, 0.0f);
    delayed.assign((size_t)((latencySamples() + 1) * channels), 0.0f);
    delayPosition = 0;
    lowest.assign((size_t)lookaheadSamples + 1, {1.0, 0});
    lowestFront = 0;
    lowestCount = 0;
    sampleIndex = 0;
    smoothedGain = 1.0;
    recentGains.assign((size_t)lookaheadSamples, 1.0);
    recentPosition = 0;
    recentSum = (double)lookaheadSamples;
    recentBelowOne = 0;
    lowestGainApplied = 1.0;
}

void TruePeakLimiter::designInterpolator()
{
    const double halfWidth = (double)interpolatorHalfLength;
    for (int k = 0; k < interpolatedPoints; ++k)
    {
        const double fraction = (double)(k + 1) / oversampling;
        double sum = 0.0;
        std::array<double, interpolatorTaps> weights{};
        for (int j = 0; j < interpolatorTaps; ++j)
        {
            const double distance = (double)(j - (interpolatorHalfLength - 1)) - fraction;
            weights[(size_t)j] = sinc(distance) * window(distance, halfWidth);
            sum += weights[(size_t)j];
        }
        // Unity gain at DC.
        for (int j = 0; j < interpolatorTaps; ++j)
            interpolator[(size_t)k][(size_t)j] = (float)(weights[(size_t)j] / sum);
    }
}

// The true peak around the sample interpolatorHalfLength samples back, over all channels: its
// own magnitude and the largest interpolated magnitude between it and either neighbour.
float TruePeakLimiter::detectPeak()
{
    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* samples = history.data() + (size_t)(ch * interpolatorTaps);
        float between = 0.0f;
        for (const auto& weights : interpolator)
        {
            float value = 0.0f;
            for (int j = 0; j < interpolatorTaps; ++j)
                value += weights[(size_t)j] * samples[j];
            between = std::max(between, std::abs(value));
        }
        const float centre = std::abs(samples[interpolatorHalfLength - 1]);
        peak = std::max({peak, centre, between, intervalPeak[(size_t)ch]});
        intervalPeak[(size_t)ch] = between;
    }
    return peak;
}

// The lowest of the needed gains of the latest lookaheadSamples samples.
double TruePeakLimiter::holdLowestGain(double neededGain)
{
    const int capacity = (int)lowest.size();
    while (lowestCount > 0 &&
           lowest[(size_t)((lowestFront + lowestCount - 1) % capacity)].first >= neededGain)
        --lowestCount;
    lowest[(size_t)((lowestFront + lowestCount) % capacity)] = {neededGain, sampleIndex};
    ++lowestCount;
    while (lowest[(size_t)lowestFront].second <= sampleIndex - lookaheadSamples)
    {
        lowestFront = (lowestFront + 1) % capacity;
        --lowestCount;
    }
    ++sampleIndex;
    return lowest[(size_t)lowestFront].first;
}

// Falls at once; rises with the release toward a point a little above the held gain and stops
// at it, so that the release ends, exactly, in a fraction of a second instead of creeping
// toward 1 forever.
double TruePeakLimiter::smoothGain(double heldGain)
{
    if (heldGain <= smoothedGain)
        smoothedGain = heldGain;
    else
        smoothedGain = std::min(
            smoothedGain + (heldGain + releaseOvershoot - smoothedGain) * releaseCoeff, heldGain);
    return smoothedGain;
}

// The mean of the latest lookaheadSamples smoothed gains: exactly 1 when all of them are.
float TruePeakLimiter::averageGain(double gain)
{
    double& slot = recentGains[(size_t)recentPosition];
    recentBelowOne += (gain < 1.0 ? 1 : 0) - (slot < 1.0 ? 1 : 0);
    recentSum += gain - slot;
    slot = gain;
    recentPosition = (recentPosition + 1) % lookaheadSamples;
    if (recentPosition == 0) // sum afresh once per turn, so rounding cannot build up
    {
        recentSum = 0.0;
        for (const double value : recentGains)
            recentSum += value;
    }
    if (recentBelowOne == 0)
        return 1.0f;
    const double mean = std::min(recentSum / lookaheadSamples, 1.0);
    lowestGainApplied = std::min(lowestGainApplied, mean);
    return (float)mean;
}

void TruePeakLimiter::process(float* interleaved, long long frames)
{
    const int delayFrames = latencySamples() + 1;
    for (long long i = 0; i < frames; ++i)
    {
        float* frame = interleaved + i * channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            float* samples = history.data() + (size_t)(ch * interpolatorTaps);
            std::copy(samples + 1, samples + interpolatorTaps, samples);
            samples[interpolatorTaps - 1] = frame[ch];
        }

        const float peak = detectPeak();
        const double neededGain = peak > ceiling ? ceiling / (double)peak : 1.0;
        const float gain = averageGain(smoothGain(holdLowestGain(neededGain)));

        // The frame written latencySamples() frames ago comes out now.
        float* slot = delayed.data() + (size_t)(delayPosition * channels);
        const int oldest = (delayPosition + 1) % delayFrames;
        const float* out = delayed.data() + (size_t)(oldest * channels);
        std::copy(frame, frame + channels, slot);
        for (int ch = 0; ch < channels; ++ch)
            frame[ch] = gain == 1.0f ? out[ch] : out[ch] * gain;
        delayPosition = oldest;
    }
}

double TruePeakLimiter::maximumReductionDb() const
{
    return lowestGainApplied < 1.0 ? -20.0 * std::log10(lowestGainApplied) : 0.0;
}
