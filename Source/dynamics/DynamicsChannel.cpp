#include "dynamics/DynamicsChannel.h"

#include "dynamics/GainComputer.h"
#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"
#include "numeric/TanhApprox.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float minimumAmplitude = 1.0e-21f;
constexpr float lowPassBypassHz = 22040.0f;
constexpr float highPassBypassHz = 10.0f;
constexpr float highestCornerFraction = 0.49f; // of the sample rate: keeps the biquads stable
constexpr float lowestLowPassHz = 1.0f;
// Butterworth: 1/Q for Q = 1/√2, formed in single precision like the framework's designs.
constexpr float inverseRootTwo = static_cast<float>(0.70710678118654752440L);
constexpr float butterworthInverseQ = 1.0f / inverseRootTwo;
constexpr double noOversamplingRateHz = 160000.0;
constexpr float minimumTimeMs = 0.0001f;
constexpr float lowestSlopeForShift = 0.1f;
constexpr float shallowSlopeShiftFactor = 10.0f;
constexpr float thresholdShiftSamplesPerSecond = 2205.0f;
constexpr float saturatorHoldFloorDb = -60.0f;
constexpr float holdFreezeGainDb = 1.0f;
constexpr double saturatorAttackSeconds = 0.01;
constexpr double saturatorSmoothSeconds = 0.05;
constexpr double saturatorHoldFallDbPerSecond = 0.4;
constexpr double thresholdTimeSeconds = 4.0;

float limitCornerHz(float hz, float lowestHz, double sampleRateHz)
{
    const float highestHz = highestCornerFraction * static_cast<float>(sampleRateHz);
    return std::max(lowestHz, std::min(hz, highestHz));
}

float clampCoeff(double coeff)
{
    if (!(coeff >= 0.0)) // also NaN
        return 0.0f;
    return static_cast<float>(std::min(coeff, 1.0));
}

float onePoleCoeffFromSeconds(double timeSeconds, double rateHz)
{
    return clampCoeff(1.0 - std::exp(-1.0 / (timeSeconds * rateHz)));
}

// levels[i] = 20·log10(max(|samples[i]|, 1e-21)); NaN samples give NaN levels.
void convertToLevelsDb(const float* samples, float* levels, int numSamples)
{
    LevelConversion::levelsDbFromSamples(samples, levels, numSamples, minimumAmplitude);
}

// A delay in whole samples from a setting kept as float (always a whole number).
int wholeSamples(float delaySamples)
{
    return static_cast<int>(std::floor(delaySamples));
}

void sizeBuffer(juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numSamples)
    {
        buffer.setSize(1, numSamples);
        buffer.clear();
    }
}

// Shrinks or grows within the capacity allocated by prepare, without reallocating.
void resizeWithinCapacity(juce::AudioBuffer<float>& buffer, int numSamples)
{
    buffer.setSize(1, numSamples, false, false, true);
}

QUANDREL_SCALAR_CLONES void mixInto(float* audio, const float* wet, float wetShare, int numSamples)
{
    const float dryShare = 1.0f - wetShare;

    for (int i = 0; i < numSamples; ++i)
        audio[i] = audio[i] * dryShare + wet[i] * wetShare;
}

void sizeArray(std::vector<float>& samples, int numSamples)
{
    samples.assign(static_cast<size_t>(numSamples), 0.0f);
}

QUANDREL_SCALAR_CLONES void multiplyInPlace(float* samples, const float* gains, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gains[i];
}

// samples[i] = tanh(drive[i]·samples[i]) / drive[i]
QUANDREL_SCALAR_CLONES void clipSoftly(float* samples, const float* drives, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = tanhApprox(drives[i] * samples[i]) / drives[i];
}
} // namespace

DynamicsChannel::DynamicsChannel() = default;

float DynamicsChannel::samplesFromMs(float ms, double sampleRateHz)
{
    const float product = static_cast<float>(sampleRateHz) * (ms * 0.001f);
    return static_cast<float>(std::nearbyint(static_cast<double>(product)));
}

float DynamicsChannel::onePoleCoeffFromMs(float timeMs, double sampleRateHz)
{
    if (!(timeMs >= minimumTimeMs))
        return 1.0f;

    const float timeSeconds = timeMs * 0.001f;
    return onePoleCoeffFromSeconds(static_cast<double>(timeSeconds), sampleRateHz);
}

//==============================================================================
void DynamicsChannel::prepare(double newSampleRate, int newMaxBlockSize, int role)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;

    fastFallThresholdDb = role == 0 ? 10.0f : -10.0f;
    levelFloorDb = role == 0 ? -75.0f : -95.0f;

    levelFallPerSample = 2.0f / static_cast<float>(sampleRate);

    levelTrackerDb = levelFloorDb;
    thresholdDb = levelFloorDb;
    gainReductionDb = 0.0f;
    gateGainDb = 0.0f;
    targetReductionDb = 0.0f;

    // Host-rate pieces are at most maxBlockSize long; the saturator's levels and drives are
    // taken at twice the rate.
    const int oversampledCapacity = HalfBandOversampler::factor * maxBlockSize;
    sizeBuffer(saturatorBuffer, maxBlockSize);
    sizeBuffer(compressorBuffer, maxBlockSize);
    sizeBuffer(detectorBuffer, maxBlockSize);
    sizeBuffer(detectorLevelBuffer, maxBlockSize);
    sizeBuffer(saturatorLevelBuffer, oversampledCapacity);
    sizeArray(peakLevelsDb, maxBlockSize);
    sizeArray(delayedPeakLevelsDb, maxBlockSize);
    sizeArray(compressorGains, maxBlockSize);
    sizeArray(reductionTraceDb, maxBlockSize);
    reductionTraceLength = 0;
    sizeArray(oversampledSamples, oversampledCapacity);
    sizeArray(saturatorDrives, oversampledCapacity);

    gateReleaseCoeff =
        juce::jlimit(0.0f, 1.0f, 1.0f - std::exp(-1000.0f / static_cast<float>(sampleRate)));

    lowPass.reset();
    highPass.reset();

    saturatorDryDelay.prepare(delayCapacitySamples, maxBlockSize);
    lookaheadDelay.prepare(delayCapacitySamples, maxBlockSize);
    // The detector delay carries levels in dB, so an empty line must read "no signal" rather
    // than 0 dB: zeros would pass for a full-scale peak during the first attackDelaySamples.
    peakDelay.prepare(delayCapacitySamples, maxBlockSize);
    peakDelay.fill(silenceDb);

    // Without a stage (at high rates) the oversampler is never run.
    if (oversamplingOrder > 0)
        oversampler.prepare(maxBlockSize);

    thresholdCoeff = onePoleCoeffFromSeconds(thresholdTimeSeconds, sampleRate);

    compressorMatcher.prepare(1, maxBlockSize, sampleRate, 4.0f, 12.0f, 0.0f, 0.1f);
    saturatorMatcher.prepare(1, maxBlockSize, sampleRate, 6.0f, 8.0f, -8.0f, 0.2f);

    splitAttackTime();
}

void DynamicsChannel::clearAudioHistory()
{
    lowPass.reset();
    highPass.reset();
    saturatorDryDelay.reset();
    lookaheadDelay.reset();
    peakDelay.reset();
    peakDelay.fill(silenceDb);
    if (oversamplingOrder > 0)
        oversampler.reset();

    peakDb = silenceDb;
    saturatorEnvelopeDb = silenceDb;
    gainReductionDb = 0.0f;
    gateGainDb = 0.0f;
    targetReductionDb = 0.0f;
}

void DynamicsChannel::splitAttackTime()
{
    attackDelayMs = attackDelayEnabled != 0 ? attackDelayFraction * attackMs : 0.0f;
    attackDelaySamples = samplesFromMs(attackDelayMs, sampleRate);
    attackCoeff = onePoleCoeffFromMs(attackMs - attackDelayMs, sampleRate);
}

void DynamicsChannel::prepareOversampling()
{
    oversamplingOrder = sampleRate >= noOversamplingRateHz ? 0 : 1;
    oversamplingFactor = 1 << oversamplingOrder;

    if (oversamplingOrder > 0)
        oversampler.prepare(maxBlockSize);

    updateLatency();

    const double oversampledRate = static_cast<double>(oversamplingFactor) * sampleRate;
    saturatorReleasePerSample = saturatorReleaseDb / static_cast<float>(oversamplingFactor);
    saturatorHoldFall = static_cast<float>(saturatorHoldFallDbPerSecond / oversampledRate);
    saturatorAttackCoeff = onePoleCoeffFromSeconds(saturatorAttackSeconds, oversampledRate);
    saturatorSmoothCoeff = onePoleCoeffFromSeconds(saturatorSmoothSeconds, oversampledRate);
}

void DynamicsChannel::updateLatency()
{
    oversamplingLatency =
        (saturatorEnabled != 0 && oversamplingOrder > 0) ? oversampler.getLatencyInSamples() : 0.0f;
    saturatorDryDelay.setDelay(wholeSamples(oversamplingLatency));

    dryDelaySamples = lookaheadSamples;
    lookaheadDelay.setDelay(wholeSamples(lookaheadSamples));
}

void DynamicsChannel::setLookahead(float ms)
{
    lookaheadMs = ms;
    lookaheadSamples = samplesFromMs(ms, sampleRate);
    updateLatency();
}

void DynamicsChannel::setLowPass(float hz)
{
    lowPassHz = hz;

    const float cornerHz = limitCornerHz(hz, lowestLowPassHz, sampleRate);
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

    const float cornerHz = limitCornerHz(hz, 0.0f, sampleRate);
    const float w =
        std::tan(juce::MathConstants<float>::pi * cornerHz / static_cast<float>(sampleRate));
    const float wSquared = w * w;
    const float c = 1.0f / (1.0f + butterworthInverseQ * w + wSquared);

    highPass.setCoefficients(c, c * -2.0f, c, c * 2.0f * (wSquared - 1.0f),
                             c * (1.0f - butterworthInverseQ * w + wSquared));
}

//==============================================================================
void DynamicsChannel::process(juce::dsp::AudioBlock<float>& audio,
                              juce::dsp::AudioBlock<float>& detector, int numSamples)
{
    if (maxBlockSize <= 0 || audio.getNumChannels() == 0 || detector.getNumChannels() == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    reductionTraceLength = 0;
    const int total = std::min(numSamples, static_cast<int>(audio.getNumSamples()));
    const int detectorTotal = static_cast<int>(detector.getNumSamples());
    float* audioSamples = audio.getChannelPointer(0);
    const float* detectorSamples = detector.getChannelPointer(0);

    for (int start = 0; start < total; start += maxBlockSize)
    {
        const int length = std::min(maxBlockSize, total - start);
        const int detectorCount = juce::jlimit(0, length, detectorTotal - start);
        processPiece(audioSamples + start, detectorSamples + start, detectorCount, length);
    }
}

void DynamicsChannel::processPiece(float* audio, const float* detector, int detectorCount,
                                   int numSamples)
{
    const float* inputChannels[] = {audio};
    compressorMatcher.measureInput(inputChannels, numSamples);

    float* detectorSamples = detectorBuffer.getWritePointer(0);
    std::copy(detector, detector + detectorCount, detectorSamples);
    std::fill(detectorSamples + detectorCount, detectorSamples + numSamples, 0.0f);

    filterDetector(numSamples);
    convertToLevelsDb(detectorBuffer.getReadPointer(0), detectorLevelBuffer.getWritePointer(0),
                      numSamples);

    const float slope = 1.0f - 1.0f / ratio;
    maxReductionDb = std::max(0.0f, slope * compressionDb);
    thresholdShiftRate =
        thresholdShiftSamplesPerSecond / std::max(static_cast<float>(sampleRate), 1.0f);

    runCompressor(audio, numSamples);
    finishCompressor(audio, numSamples);

    // The saturator runs even while it is switched off, with its result left unused: its
    // oversampler, dry delay and level trackers then hold the current signal, so switching it
    // back on continues from the present instead of replaying old audio.
    runSaturator(audio, numSamples);
}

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

// Peak hold with a linear fall in dB; NaN takes the falling branch.
QUANDREL_SCALAR_CLONES void DynamicsChannel::holdPeaks(const float* levelsDb, int numSamples)
{
    const float fallDb = peakFallPerSample;
    float* heldDb = peakLevelsDb.data();
    float heldNowDb = peakDb;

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
    const ReductionSettings s{
        {1.0f - 1.0f / ratio, kneeHalfWidthDb, kneeWidthDb, stageOffset2Db, stageOffset3Db},
        compressionDb,
        fastFallThresholdDb,
        levelFallPerSample,
        5.0f * levelFallPerSample,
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
