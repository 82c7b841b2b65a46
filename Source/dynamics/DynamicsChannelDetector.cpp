// DynamicsChannel's detector: the low- and high-pass filters that shape what the compressor
// listens to, and the peak hold that follows their level.

#include "dynamics/DynamicsChannel.h"

#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
// filterDetector runs the low-pass only while its setting is below this; at or above it, the
// detector hears the top of the band unfiltered.
constexpr float lowPassBypassHz = 22040.0f;
// The high-pass runs only for settings above this, so settings at or below it, including 0 and
// negatives, skip it.
constexpr float highPassBypassHz = 10.0f;
constexpr float highestCornerFraction = 0.49f; // of the sample rate: keeps the biquads stable
constexpr float lowestLowPassHz = 1.0f;
// Butterworth: 1/Q for Q = 1/√2, formed in single precision like the framework's designs.
constexpr float inverseRootTwo = static_cast<float>(0.70710678118654752440L);
constexpr float butterworthInverseQ = 1.0f / inverseRootTwo;

// Clamps into [lowestHz, 0.49 × rate]; for example, at 48 kHz a 30 kHz corner becomes 23520 Hz.
float limitCornerHz(float hz, float lowestHz, double sampleRateHz)
{
    const float highestHz = highestCornerFraction * static_cast<float>(sampleRateHz);
    return std::max(lowestHz, std::min(hz, highestHz));
}
} // namespace

// The peak fall is derived from sampleRate, so the rate must be set before this is called; for
// example, 24 dB/s at 48 kHz gives 0.0005 dB per sample.
void DynamicsChannel::setDetector(float lowCutHz, float highCutHz)
{
    setHighPass(lowCutHz);
    setLowPass(highCutHz);
    peakFallPerSample = peakFallDbPerSecond / (float)sampleRate;
}

void DynamicsChannel::setLowPass(float hz)
{
    // The unclamped setting is stored, so filterDetector's bypass test sees the requested
    // frequency and not the limited corner.
    lowPassHz = hz;

    const float cornerHz = limitCornerHz(hz, lowestLowPassHz, sampleRate);
    // Bilinear Butterworth low-pass with n = cot(π·fc/fs). At fc = fs/4, n = 1 and c = 1/(2 + √2)
    // ≈ 0.293, so the coefficients are c, 2c, c, 0 and about 0.172.
    const float n =
        1.0f / std::tan(juce::MathConstants<float>::pi * cornerHz / static_cast<float>(sampleRate));
    const float nSquared = n * n;
    const float c = 1.0f / (1.0f + butterworthInverseQ * n + nSquared);

    lowPass.setCoefficients(c, c * 2.0f, c, c * 2.0f * (1.0f - nSquared),
                            c * (1.0f - butterworthInverseQ * n + nSquared));
}

void DynamicsChannel::setHighPass(float hz)
{
    highPassHz = hz;

    // A 0 Hz corner only arises for settings at or below 0, which filterDetector bypasses anyway.
    const float cornerHz = limitCornerHz(hz, 0.0f, sampleRate);
    // This mirrors the low-pass with w = tan(π·fc/fs) in place of n, and the middle feed-forward
    // term is negated; at fc = fs/4 it gives c ≈ 0.293 and c, −2c, c.
    const float w =
        std::tan(juce::MathConstants<float>::pi * cornerHz / static_cast<float>(sampleRate));
    const float wSquared = w * w;
    const float c = 1.0f / (1.0f + butterworthInverseQ * w + wSquared);

    highPass.setCoefficients(c, c * -2.0f, c, c * 2.0f * (wSquared - 1.0f),
                             c * (1.0f - butterworthInverseQ * w + wSquared));
}

// Filters channel 0 of detectorBuffer in place. With both filters on, they run in one cascaded
// pass; with neither on, the samples are left as they are.
void DynamicsChannel::filterDetector(int numSamples)
{
    float* samples = detectorBuffer.getWritePointer(0);
    const bool lowPassOn = lowPassHz < lowPassBypassHz;
    const bool highPassOn = highPassHz > highPassBypassHz;

    if (lowPassOn && highPassOn)
        Biquad::processCascade(lowPass, highPass, samples, numSamples);
    else if (lowPassOn)
        lowPass.process(samples, numSamples);
    else if (highPassOn)
        highPass.process(samples, numSamples);
}

// Peak hold with a linear fall in dB; NaN takes the falling branch.
QUANDREL_SCALAR_CLONES void DynamicsChannel::holdPeaks(const float* levelsDb, int numSamples)
{
    const float fallDb = peakFallPerSample;
    float* heldDb = peakLevelsDb.data();
    float heldNowDb = peakDb;

    // peakDb carries the held level across blocks. For example, a held level of −6 dB, a fall of
    // 0.5 dB and a level of −10 dB give −6.5 dB, and the held level never falls below silenceDb.
    for (int i = 0; i < numSamples; ++i)
    {
        const float levelDb = levelsDb[i];
        if (levelDb >= heldNowDb)
            heldNowDb = levelDb;
        else
            heldNowDb = std::max(heldNowDb - fallDb, silenceDb);
        heldDb[i] = heldNowDb;
    }
    peakDb = heldNowDb;
}
