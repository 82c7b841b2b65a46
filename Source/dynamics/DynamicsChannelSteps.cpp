/*
 * Blocks of one-channel samples are turned into dB levels, one-pole coefficients, whole-sample
 * delays, resized buffers and wet/dry blends by free functions that keep no state, so any part of
 * DynamicsChannel may call them in any order.
 */
#include "dynamics/DynamicsChannelSteps.h"

#include "numeric/LevelConversion.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

namespace dynamicsChannelSteps
{
namespace
{
constexpr float minimumAmplitude = 1.0e-21f;

// Negative and NaN coefficients give 0 and values above 1 give 1. For example, a time of 0 s makes
// the exponent −∞, so the coefficient is 1 and the smoother follows its input at once.
float clampCoeff(double coeff)
{
    if (!(coeff >= 0.0)) // also NaN
        return 0.0f;
    return static_cast<float>(std::min(coeff, 1.0));
}
} // namespace

// For example, 0.01 s at 96 kHz gives 1 − exp(−1/960) ≈ 0.00104 per sample.
float onePoleCoeffFromSeconds(double timeSeconds, double rateHz)
{
    return clampCoeff(1.0 - std::exp(-1.0 / (timeSeconds * rateHz)));
}

void convertToLevelsDb(const float* samples, float* levels, int numSamples)
{
    LevelConversion::levelsDbFromSamples(samples, levels, numSamples, minimumAmplitude);
}

int wholeSamples(float delaySamples)
{
    // Rounds down, so 2.9 gives 2 and −0.5 gives −1.
    return static_cast<int>(std::floor(delaySamples));
}

void resizeWithinCapacity(juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The flags keep no content, clear no extra space and avoid reallocating, so the samples left
    // in the resized buffer must be overwritten before use.
    buffer.setSize(1, numSamples, false, false, true);
}

QUANDREL_SCALAR_CLONES void mixInto(float* audio, const float* wet, float wetShare, int numSamples)
{
    // For example, a wetShare of 0.3 keeps 0.7 of the dry sample.
    const float dryShare = 1.0f - wetShare;

    for (int i = 0; i < numSamples; ++i)
        audio[i] = audio[i] * dryShare + wet[i] * wetShare;
}
} // namespace dynamicsChannelSteps
