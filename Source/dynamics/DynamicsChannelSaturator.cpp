// DynamicsChannel's saturator: its constants and rate-dependent coefficients, the soft clipper
// at twice the host rate with the drive that follows its own held level, its trim, automatic
// gain and parallel mix.

#include "dynamics/DynamicsChannel.h"

#include "dynamics/DynamicsChannelSteps.h"
#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/TanhApprox.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

using namespace dynamicsChannelSteps;

namespace
{
// The clipper's drive: this far above the smoothed held level, the signal is driven into the
// clipper; the result is mixed in with this share and trimmed by this gain.
constexpr float clipperThresholdDb = -26.0f;
constexpr float parallelMix = 0.3f;
constexpr float trimDb = 0.03594970703125f;
// The envelope falls like the compressor's held peak, by at most this share per sample.
constexpr float maximumSaturatorReleaseFraction = 0.99f;
// Setting the threshold rescales the automatic gain by 15 dB / (previous threshold + 41 dB), at
// most by 5.
constexpr float makeupRescaleDb = 15.0f;
constexpr float makeupRescaleThresholdOffsetDb = 41.0f;
constexpr float makeupRescaleCap = 5.0f;

// The held level: how fast it falls (only while the make-up gain is below holdFreezeGainDb),
// where it stops, and the envelope's attack and the held level's smoothing.
constexpr double saturatorHoldFallDbPerSecond = 0.4;
constexpr float saturatorHoldFloorDb = -60.0f;
constexpr float holdFreezeGainDb = 1.0f;
constexpr double saturatorAttackSeconds = 0.01;
constexpr double saturatorSmoothSeconds = 0.05;

// The saturator's automatic gain: time constant, gain limits and rate.
constexpr float makeupTimeConstantSeconds = 6.0f;
constexpr float makeupMaxGainDb = 8.0f;
constexpr float makeupMinGainDb = -8.0f;
constexpr float makeupMaxRateDbPerSecond = 0.2f;

// samples[i] = tanh(drive[i]·samples[i]) / drive[i]
QUANDREL_SCALAR_CLONES void clipSoftly(float* samples, const float* drives, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = tanhApprox(drives[i] * samples[i]) / drives[i];
}
} // namespace

void DynamicsChannel::prepareSaturator()
{
    saturatorMatcher.prepare(1, maxBlockSize, sampleRate, makeupTimeConstantSeconds,
                             makeupMaxGainDb, makeupMinGainDb, makeupMaxRateDbPerSecond);
}

void DynamicsChannel::configureSaturator()
{
    saturatorMatcher.gainDb[0] *=
        std::min(makeupRescaleDb / (saturatorThresholdDb + makeupRescaleThresholdOffsetDb),
                 makeupRescaleCap);
    saturatorTrimDb = trimDb;
    saturatorThresholdDb = clipperThresholdDb;
    saturatorMix = parallelMix;

    const float fallFraction = juce::jlimit(0.0f, maximumSaturatorReleaseFraction,
                                            (float)(peakFallDbPerSecond / sampleRate));
    saturatorReleaseDb = -20.0f * std::log10(1.0f - fallFraction);
    saturatorReleasePerSample = saturatorReleaseDb / (float)std::max(oversamplingFactor, 1);
}

void DynamicsChannel::setSaturatorRate()
{
    const double oversampledRate = static_cast<double>(oversamplingFactor) * sampleRate;
    saturatorReleasePerSample = saturatorReleaseDb / static_cast<float>(oversamplingFactor);
    saturatorHoldFall = static_cast<float>(saturatorHoldFallDbPerSecond / oversampledRate);
    saturatorAttackCoeff = onePoleCoeffFromSeconds(saturatorAttackSeconds, oversampledRate);
    saturatorSmoothCoeff = onePoleCoeffFromSeconds(saturatorSmoothSeconds, oversampledRate);
}

//==============================================================================
void DynamicsChannel::runSaturator(float* audio, int numSamples)
{
    saturatorReleasePerSample = saturatorReleaseDb / static_cast<float>(oversamplingFactor);

    resizeWithinCapacity(saturatorBuffer, numSamples);
    saturatorBuffer.copyFrom(0, 0, audio, numSamples);

    const float* inputChannels[] = {saturatorBuffer.getReadPointer(0)};
    saturatorMatcher.measureInput(inputChannels, numSamples);

    if (oversamplingFactor >= 2)
    {
        float* saturated = saturatorBuffer.getWritePointer(0);
        oversampler.processUp(saturated, oversampledSamples.data(), numSamples);
        shapeSaturatorSamples(oversampledSamples.data(), HalfBandOversampler::factor * numSamples);
        oversampler.processDown(oversampledSamples.data(), saturated, numSamples);
    }
    else
    {
        shapeSaturatorSamples(saturatorBuffer.getWritePointer(0), numSamples);
    }

    applySaturatorTrim(numSamples);

    saturatorMatcher.applyGain(saturatorBuffer);
    saturatorMatcher.measureOutput(saturatorBuffer);
    saturatorMatcher.updateGain(numSamples);

    if (saturatorEnabled == 0)
    {
        // Only keep the dry delay fed: the stage's result is not used.
        saturatorDryDelay.write(audio, numSamples);
        return;
    }

    // A delay of 0 passes the signal unchanged.
    saturatorDryDelay.process(audio, numSamples);
    mixInto(audio, saturatorBuffer.getReadPointer(0), saturatorMix, numSamples);
}

// Levels, then the recursive drive tracking, then the drive as a gain and the clipping itself.
void DynamicsChannel::shapeSaturatorSamples(float* samples, int numOversampledSamples)
{
    float* levels = saturatorLevelBuffer.getWritePointer(0);
    float* drives = saturatorDrives.data();
    convertToLevelsDb(samples, levels, numOversampledSamples);
    trackSaturatorDrive(levels, drives, numOversampledSamples);
    LevelConversion::gainsFromDb(drives, drives, numOversampledSamples);
    clipSoftly(samples, drives, numOversampledSamples);
}

// Follows the level with the envelope, the held level and its smoothed value, and writes the
// drive in dB for every sample. The state is held in locals for the loop (see
// trackGainReduction).
QUANDREL_SCALAR_CLONES void DynamicsChannel::trackSaturatorDrive(const float* levelsDb,
                                                                 float* drivesDb,
                                                                 int numOversampledSamples)
{
    // The held level only decays while the saturator's make-up gain stays small.
    const bool holdMayFall = saturatorMatcher.gainDb[0] + saturatorTrimDb < holdFreezeGainDb;
    const float attack = saturatorAttackCoeff;
    const float keep = 1.0f - saturatorAttackCoeff;
    const float releaseDb = saturatorReleasePerSample;
    const double holdFallDb = saturatorHoldFall;
    const double holdFloorDb = saturatorHoldFloorDb;
    const double smooth = saturatorSmoothCoeff;
    const float thresholdDbNow = saturatorThresholdDb;

    float envelopeDb = saturatorEnvelopeDb;
    double holdDb = saturatorHoldDb;
    double levelDbSmoothed = saturatorLevelDb;

    for (int j = 0; j < numOversampledSamples; ++j)
    {
        const float levelDb = levelsDb[j];

        if (levelDb >= envelopeDb)
            envelopeDb = levelDb * attack + envelopeDb * keep;
        else
            envelopeDb -= releaseDb;
        envelopeDb = std::max(envelopeDb, silenceDb);

        // The held and smoothed levels accumulate in double (see the level tracker).
        double newHoldDb = holdDb;
        if (envelopeDb >= holdDb)
        {
            levelDbSmoothed += envelopeDb - holdDb;
            newHoldDb = envelopeDb;
        }
        else if (holdMayFall)
        {
            newHoldDb = holdDb - holdFallDb;
        }
        holdDb = std::max(newHoldDb, holdFloorDb);

        if (holdDb > levelDbSmoothed)
            levelDbSmoothed += (holdDb - levelDbSmoothed) * smooth;
        else
            levelDbSmoothed = holdDb;

        drivesDb[j] = thresholdDbNow - (float)levelDbSmoothed;
    }

    saturatorEnvelopeDb = envelopeDb;
    saturatorHoldDb = holdDb;
    saturatorLevelDb = levelDbSmoothed;
}

void DynamicsChannel::applySaturatorTrim(int numSamples)
{
    applyGainRamp(saturatorBuffer.getWritePointer(0), numSamples,
                  trimGainCache.gainFromDb(previousSaturatorTrimDb),
                  trimGainCache.gainFromDb(saturatorTrimDb));
    previousSaturatorTrimDb = saturatorTrimDb;
}
