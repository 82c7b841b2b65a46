// DynamicsChannel's compressor: every formula that turns the compressor's parameters into its
// coefficients, the level, threshold and gate trackers, the gain reduction with its trace, the
// make-up gain and the dry/wet mix.

#include "dynamics/DynamicsChannel.h"

#include "dynamics/DynamicsChannelSteps.h"
#include "dynamics/GainComputer.h"
#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

using namespace dynamicsChannelSteps;

namespace
{
// The fixed shape: the knee's width and the share of the attack time realised as detector
// delay.
constexpr float fixedKneeWidthDb = 4.0f;
constexpr float attackDelayShareOfAttack = 0.05f;

// "Compression" in percent sets the depth below the peak level and the gain computer's stage
// offsets; a change moves the trackers and rescales the reduction and make-up with it.
constexpr float compressionDbPerPercent = 0.17999999f; // 0.01 * 18 as a float product
constexpr float stageOffset2DbPerUnit = 7.2f;
constexpr float stageOffset3DbPerUnit = 12.6f;
constexpr float compressionRescaleCap = 1.5f;
constexpr float compressionMatcherStep = 0.025f;
constexpr float ratioRescaleCap = 1.2f;

// The mix above which less of the attack is realised as detector delay (see
// attackDelayShareForMix).
constexpr float mixLowBreak = 0.33f;
constexpr float mixHighBreak = 0.75f;
constexpr float mixSlope = 2.3809524f; // 1 / (0.75 - 0.33)

// The gate: on from this depth; it opens this far below the threshold, 65 − 45·√(depth/6) dB.
constexpr float gateEnableThresholdDb = 0.01f;
constexpr float gateOffsetAtNoDepthDb = 65.0f;
constexpr float gateOffsetSpanDb = 45.0f;
constexpr float gateDepthPerFullRange = 0.16666667f; // 1 / 6 dB
constexpr float smallestGateDepthShare = 0.0001f;
constexpr float gateReleasePerSecond = 1000.0f; // a 1 ms time constant

// The level tracker: how fast it falls (the fast fall is five times the slow one) and where it
// stops, for the mid (role 0) and side (role 1) channels.
constexpr float levelFallDbPerSecond = 2.0f;
constexpr float levelFastFallFactor = 5.0f;
constexpr float midFastFallAboveDb = 10.0f;
constexpr float sideFastFallAboveDb = -10.0f;
constexpr float midLevelFloorDb = -75.0f;
constexpr float sideLevelFloorDb = -95.0f;
constexpr double thresholdTimeSeconds = 4.0;

// A reduction beyond what depth and ratio imply pushes the threshold up at this rate.
constexpr float thresholdShiftSamplesPerSecond = 2205.0f;
constexpr float lowestSlopeForShift = 0.1f;
constexpr float shallowSlopeShiftFactor = 10.0f;

// The make-up gain's matcher: time constant, gain limits and rate.
constexpr float makeupTimeConstantSeconds = 4.0f;
constexpr float makeupMaxGainDb = 12.0f;
constexpr float makeupMinGainDb = 0.0f;
constexpr float makeupMaxRateDbPerSecond = 0.1f;

// The share of the attack realised as detector delay shrinks as the mix grows: the full fraction
// up to 33 % wet, none from 75 % wet.
float attackDelayShareForMix(float fraction, float wetMix)
{
    if (wetMix <= mixLowBreak)
        return fraction;
    if (wetMix < mixHighBreak)
        return fraction * mixSlope * (mixHighBreak - wetMix);
    return 0.0f;
}

QUANDREL_SCALAR_CLONES void multiplyInPlace(float* samples, const float* gains, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gains[i];
}
} // namespace

void DynamicsChannel::setFixedShape()
{
    kneeWidthDb = fixedKneeWidthDb;
    kneeHalfWidthDb = 0.5f * fixedKneeWidthDb;
    attackDelayEnabled = 1;
    attackDelayFraction = attackDelayShareOfAttack;
}

void DynamicsChannel::prepareCompressor(int role)
{
    fastFallThresholdDb = role == 0 ? midFastFallAboveDb : sideFastFallAboveDb;
    levelFloorDb = role == 0 ? midLevelFloorDb : sideLevelFloorDb;

    levelFallPerSample = levelFallDbPerSecond / static_cast<float>(sampleRate);

    levelTrackerDb = levelFloorDb;
    thresholdDb = levelFloorDb;
    gainReductionDb = 0.0f;
    gateGainDb = 0.0f;
    targetReductionDb = 0.0f;

    gateReleaseCoeff = juce::jlimit(
        0.0f, 1.0f, 1.0f - std::exp(-gateReleasePerSecond / static_cast<float>(sampleRate)));
    thresholdCoeff = onePoleCoeffFromSeconds(thresholdTimeSeconds, sampleRate);
    compressorMatcher.prepare(1, maxBlockSize, sampleRate, makeupTimeConstantSeconds,
                              makeupMaxGainDb, makeupMinGainDb, makeupMaxRateDbPerSecond);

    splitAttackTime();
}

void DynamicsChannel::setCompressor(const CompressorParameters& parameters)
{
    setCompression(parameters.compressionPercent);
    setRatio(parameters.ratio);
    setAttack(parameters.attackMs);
    setRelease(parameters.releaseMs);
    setMixAndAttackDelay(parameters.mixPercent, true);
    setGating(parameters.gatingDb);
}

void DynamicsChannel::setCompression(float percent)
{
    const float previousDb = compressionDb;
    const float newDb = compressionDbPerPercent * percent;
    const float deltaDb = newDb - previousDb;

    levelTrackerDb -= deltaDb;
    thresholdDb -= deltaDb;

    float rescale =
        previousDb < 0.0f ? (1.0f + newDb) / 1.0f : (1.0f + newDb) / (1.0f + previousDb);
    rescale = std::min(rescale, compressionRescaleCap);

    gainReductionDb *= rescale;
    compressorMatcher.gainDb[0] =
        rescale * compressorMatcher.gainDb[0] + compressionMatcherStep * deltaDb;

    const float fraction = 0.01f * percent;
    stageOffset2Db = fraction * stageOffset2DbPerUnit;
    stageOffset3Db = fraction * stageOffset3DbPerUnit;
    compressionDb = newDb;
}

void DynamicsChannel::setRatio(float newRatio)
{
    const float previousRatio = ratio;
    float rescale = (std::max(previousRatio, 1.0f) * (newRatio - 1.0f)) /
                    (std::max(newRatio, 1.0f) * (previousRatio - 1.0f));
    rescale = std::isfinite(rescale) ? std::min(rescale, ratioRescaleCap) : ratioRescaleCap;

    ratio = newRatio;
    gainReductionDb *= rescale;
    compressorMatcher.gainDb[0] *= rescale;
}

void DynamicsChannel::setAttack(float ms)
{
    attackMs = ms;
    splitAttackTime();
}

void DynamicsChannel::splitAttackTime()
{
    attackDelayMs = attackDelayEnabled != 0 ? attackDelayFraction * attackMs : 0.0f;
    attackDelaySamples = samplesFromMs(attackDelayMs, sampleRate);
    attackCoeff = onePoleCoeffFromMs(attackMs - attackDelayMs, sampleRate);
}

void DynamicsChannel::setRelease(float ms)
{
    releaseCoeff = onePoleCoeffFromMs(ms, sampleRate);
}

void DynamicsChannel::setMix(float percent)
{
    setMixAndAttackDelay(percent, false);
}

void DynamicsChannel::setMixAndAttackDelay(float percent, bool scaleEvenWithoutDelay)
{
    wetMix = 0.01f * percent;

    const bool scaled = scaleEvenWithoutDelay || attackDelayEnabled != 0;
    const float share = scaled ? attackDelayShareForMix(attackDelayFraction, wetMix) : 0.0f;
    attackDelayMs = share * attackMs;
    attackDelaySamples = samplesFromMs(attackDelayMs, sampleRate);
}

void DynamicsChannel::setGating(float depthDb)
{
    gateDepthDb = depthDb;
    gateEnabled = depthDb > gateEnableThresholdDb ? 1 : 0;
    gateOffsetDb = gateOffsetAtNoDepthDb -
                   gateOffsetSpanDb *
                       std::sqrt(std::max(depthDb * gateDepthPerFullRange, smallestGateDepthShare));
}

//==============================================================================
// The recursive trackers run sample by sample and leave the gain reduction in dB; the delays,
// the conversion to gains and their application run over the whole piece. The look-ahead delays
// the channel's audio in place; the wet signal starts as a copy of it, and what stays in audio is
// the dry path, delayed alike.
void DynamicsChannel::runCompressor(float* audio, int numSamples)
{
    const float* levels = detectorLevelBuffer.getReadPointer(0);
    float* gains = compressorGains.data();

    holdPeaks(levels, numSamples);
    peakDelay.setDelay(wholeSamples(attackDelaySamples));
    peakDelay.process(peakLevelsDb.data(), delayedPeakLevelsDb.data(), numSamples);

    trackGainReduction(levels, gains, numSamples);
    if (keepReductionTrace)
        appendReductionTrace(gains, numSamples);
    LevelConversion::gainsFromDb(gains, gains, numSamples);

    // The dry path always runs through the delay line (a delay of 0 passes the input), so a
    // look-ahead switched on later starts from the recent input instead of stale audio.
    lookaheadDelay.setDelay(wholeSamples(lookaheadSamples));
    lookaheadDelay.process(audio, numSamples);

    resizeWithinCapacity(compressorBuffer, numSamples);
    float* wet = compressorBuffer.getWritePointer(0);
    std::copy(audio, audio + numSamples, wet);
    multiplyInPlace(wet, gains, numSamples);
}

namespace
{
// What the gain-reduction trackers read, fixed for a block.
struct ReductionSettings
{
    GainComputer::Shape shape;
    float depthDb;
    float fastFallAboveDb;
    float slowFallDb;
    float fastFallDb;
    double floorDb;
    double thresholdStep;
    bool gateOn;
    float gateOpenOffsetDb;
    float gateTargetDb;
    float gateRelease;
    float attack;
    float release;
    float maxReductionDb;
    float shiftRate;
};

// The trackers' state; the slow ones accumulate in double, as their per-sample steps are far
// below a float's resolution at high sample rates.
struct ReductionState
{
    double levelTrackerDb;
    double thresholdDb;
    float gateDb;
    float reductionDb;
    float targetDb;
};

// Programme level: jumps up to the peak minus the depth, falls slowly.
[[gnu::always_inline]] inline void trackLevel(const ReductionSettings& s, double& trackerDb,
                                              float peakDb)
{
    const float peakBelowDepthDb = peakDb - s.depthDb;
    if (peakBelowDepthDb >= trackerDb)
    {
        trackerDb = peakBelowDepthDb;
    }
    else
    {
        const bool fallFast = s.fastFallAboveDb < trackerDb;
        trackerDb -= fallFast ? s.fastFallDb : s.slowFallDb;
        if (trackerDb < s.floorDb)
            trackerDb = s.floorDb;
    }
}

[[gnu::always_inline]] inline float trackGate(const ReductionSettings& s, float gateDb,
                                              float thresholdDb, float levelDb)
{
    if (s.gateOn && thresholdDb + s.depthDb - s.gateOpenOffsetDb > levelDb)
        return gateDb + (s.gateTargetDb - gateDb) * s.attack;
    if (gateDb != 0.0f) // a released gate at exactly 0 dB stays there
        return gateDb - gateDb * s.gateRelease;
    return gateDb;
}

// Attack or release toward the target. Returns whether the reduction went beyond what depth
// and ratio imply; shiftThreshold then pushes the threshold up.
[[gnu::always_inline]] inline bool followTarget(const ReductionSettings& s, float& reductionDb,
                                                float targetDb)
{
    const float coeff = targetDb > reductionDb ? s.attack : s.release;
    reductionDb += (targetDb - reductionDb) * coeff;
    return reductionDb > s.maxReductionDb;
}

[[gnu::always_inline]] inline void shiftThreshold(const ReductionSettings& s, ReductionState& state)
{
    const float slope = s.shape.slope;
    const float excessDb = (state.reductionDb - s.maxReductionDb) * s.shiftRate;
    state.thresholdDb += (double)(slope > lowestSlopeForShift ? excessDb / slope
                                                              : shallowSlopeShiftFactor * excessDb);
    state.reductionDb -= excessDb;
    if (state.reductionDb < 0.0f)
        state.reductionDb = 0.0f;
}

// Every tracker sample by sample, in the order the definition gives them. Writes
// −(gate gain + gain reduction) in dB.
QUANDREL_SCALAR_CLONES void trackExactly(const ReductionSettings& s, ReductionState& state,
                                         const float* levelsDb, const float* peaksDb,
                                         const float* delayedPeaksDb, float* reductionsDb,
                                         int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        trackLevel(s, state.levelTrackerDb, peaksDb[i]);
        state.thresholdDb += (state.levelTrackerDb - state.thresholdDb) * s.thresholdStep;
        const float thresholdNowDb = (float)state.thresholdDb;
        state.gateDb = trackGate(s, state.gateDb, thresholdNowDb, levelsDb[i]);

        state.targetDb = GainComputer::reductionDb(delayedPeaksDb[i] - thresholdNowDb, s.shape);
        if (followTarget(s, state.reductionDb, state.targetDb))
            shiftThreshold(s, state);

        reductionsDb[i] = -(state.gateDb + state.reductionDb);
    }
}

// The same as trackExactly for as long as the threshold is not pushed up, in three passes: the
// level, threshold and gate trackers; the gain computer over all samples at once (vectorised);
// the attack and release. At the first sample that pushes the threshold up, the push is applied
// and the pass stops: the thresholds after it must be computed again. Returns how many samples
// are done. At most speculationLength samples.
constexpr int speculationLength = 64;

QUANDREL_SCALAR_CLONES int trackUntilThresholdShift(const ReductionSettings& s,
                                                    ReductionState& state, const float* levelsDb,
                                                    const float* peaksDb,
                                                    const float* delayedPeaksDb,
                                                    float* reductionsDb, int numSamples)
{
    float thresholdsNowDb[speculationLength];
    float gatesDb[speculationLength];
    float targetsDb[speculationLength];
    const int n = std::min(numSamples, speculationLength);
    if (n <= 0)
        return 0;

    double trackerDb = state.levelTrackerDb;
    double thresholdDb = state.thresholdDb;
    float gateDb = state.gateDb;
    for (int i = 0; i < n; ++i)
    {
        trackLevel(s, trackerDb, peaksDb[i]);
        thresholdDb += (trackerDb - thresholdDb) * s.thresholdStep;
        const float thresholdNowDb = (float)thresholdDb;
        gateDb = trackGate(s, gateDb, thresholdNowDb, levelsDb[i]);

        thresholdsNowDb[i] = thresholdNowDb;
        gatesDb[i] = gateDb;
    }

    GainComputer::reductionsDb(delayedPeaksDb, thresholdsNowDb, targetsDb, n, s.shape);

    float reductionDb = state.reductionDb;
    for (int i = 0; i < n; ++i)
    {
        if (followTarget(s, reductionDb, targetsDb[i]))
        {
            // The level tracker and the threshold as they stood at this sample, by the same
            // steps again.
            double trackerAtShiftDb = state.levelTrackerDb;
            double thresholdAtShiftDb = state.thresholdDb;
            for (int j = 0; j <= i; ++j)
            {
                trackLevel(s, trackerAtShiftDb, peaksDb[j]);
                thresholdAtShiftDb += (trackerAtShiftDb - thresholdAtShiftDb) * s.thresholdStep;
            }

            state = {trackerAtShiftDb, thresholdAtShiftDb, gatesDb[i], reductionDb, targetsDb[i]};
            shiftThreshold(s, state);
            reductionsDb[i] = -(state.gateDb + state.reductionDb);
            return i + 1;
        }
        reductionsDb[i] = -(gatesDb[i] + reductionDb);
    }

    state = {trackerDb, thresholdDb, gateDb, reductionDb, targetsDb[n - 1]};
    return n;
}
} // namespace

// Writes −(gate gain + gain reduction) in dB for every sample. Runs of samples are computed in
// passes while the threshold stays where its tracker takes it; after a sample that pushes it up,
// the rest of that run is computed sample by sample (pushes tend to come in runs).
void DynamicsChannel::trackGainReduction(const float* levelsDb, float* reductionsDb, int numSamples)
{
    // The gain computer's slope above the knee, 1 − 1/ratio; a reduction beyond the depth it
    // implies pushes the threshold up.
    const float slope = 1.0f - 1.0f / ratio;
    maxReductionDb = std::max(0.0f, slope * compressionDb);
    thresholdShiftRate =
        thresholdShiftSamplesPerSecond / std::max(static_cast<float>(sampleRate), 1.0f);

    const ReductionSettings s{{slope, kneeHalfWidthDb, kneeWidthDb, stageOffset2Db, stageOffset3Db},
                              compressionDb,
                              fastFallThresholdDb,
                              levelFallPerSample,
                              levelFastFallFactor * levelFallPerSample,
                              levelFloorDb,
                              thresholdCoeff,
                              gateEnabled != 0,
                              gateOffsetDb,
                              gateDepthDb,
                              gateReleaseCoeff,
                              attackCoeff,
                              releaseCoeff,
                              maxReductionDb,
                              thresholdShiftRate};
    ReductionState state{levelTrackerDb, thresholdDb, gateGainDb, gainReductionDb,
                         targetReductionDb};
    const float* peaksDb = peakLevelsDb.data();
    const float* delayedPeaksDb = delayedPeakLevelsDb.data();

    if (!reductionInPasses)
    {
        trackExactly(s, state, levelsDb, peaksDb, delayedPeaksDb, reductionsDb, numSamples);
    }
    else
    {
        for (int start = 0; start < numSamples; start += speculationLength)
        {
            const int length = std::min(speculationLength, numSamples - start);
            const int done =
                trackUntilThresholdShift(s, state, levelsDb + start, peaksDb + start,
                                         delayedPeaksDb + start, reductionsDb + start, length);
            trackExactly(s, state, levelsDb + start + done, peaksDb + start + done,
                         delayedPeaksDb + start + done, reductionsDb + start + done, length - done);
        }
    }

    levelTrackerDb = state.levelTrackerDb;
    thresholdDb = state.thresholdDb;
    gateGainDb = state.gateDb;
    gainReductionDb = state.reductionDb;
    targetReductionDb = state.targetDb;
}

// Appends the block's reductions (the gain in dB, negated) to the trace, as far as it has room.
void DynamicsChannel::appendReductionTrace(const float* reductionsDb, int numSamples)
{
    const int room = static_cast<int>(reductionTraceDb.size()) - reductionTraceLength;
    const int count = std::min(numSamples, room);
    for (int i = 0; i < count; ++i)
        reductionTraceDb[(size_t)(reductionTraceLength + i)] = -reductionsDb[i];
    reductionTraceLength += std::max(count, 0);
}

void DynamicsChannel::finishCompressor(float* audio, int numSamples)
{
    compressorMatcher.applyGain(compressorBuffer);
    compressorMatcher.measureOutput(compressorBuffer);
    compressorMatcher.updateGain(numSamples);

    mixInto(audio, compressorBuffer.getReadPointer(0), wetMix, numSamples);
}
