#include "dynamics/DynamicsChannel.h"

#include "dynamics/LevelConversion.h"
#include "dynamics/LevelMath.h"
#include "dynamics/TanhApprox.h"
#include "signal/SimdLevel.h"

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
constexpr float laterSegmentShare = 0.3f;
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

void mixInto(float* audio, const float* wet, float wetShare, int numSamples)
{
    const float dryShare = 1.0f - wetShare;

    for (int i = 0; i < numSamples; ++i)
        audio[i] = audio[i] * dryShare + wet[i] * wetShare;
}

void sizeArray(std::vector<float>& samples, int numSamples)
{
    samples.assign(static_cast<size_t>(numSamples), 0.0f);
}

void multiplyInPlace(float* samples, const float* gains, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gains[i];
}

// samples[i] = tanh(drive[i]·samples[i]) / drive[i]
void clipSoftly(float* samples, const float* drives, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = tanhApprox(drives[i] * samples[i]) / drives[i];
}
// The soft knee of one gain-computer segment: nothing below −halfWidthDb (or for NaN), a
// quadratic across the knee and slope × overshoot above it.
struct KneeShape
{
    float slope;
    float halfWidthDb;
    float widthDb;
};

[[gnu::always_inline]] inline bool belowKnee(float overshootDb, const KneeShape& shape)
{
    return !(overshootDb >= -shape.halfWidthDb); // NaN counts as below
}

// The knee for an overshoot at or above its lower end.
[[gnu::always_inline]] inline float kneeFromBottom(float overshootDb, const KneeShape& shape)
{
    if (overshootDb > shape.halfWidthDb)
        return shape.slope * overshootDb;

    const float intoKneeDb = overshootDb + shape.halfWidthDb;
    return shape.slope * (intoKneeDb * intoKneeDb) / (2.0f * shape.widthDb);
}

[[gnu::always_inline]] inline float knee(float overshootDb, const KneeShape& shape)
{
    return belowKnee(overshootDb, shape) ? 0.0f : kneeFromBottom(overshootDb, shape);
}

// Three knee segments; each later one starts higher by 30 % of the reduction the earlier ones
// already give.
[[gnu::always_inline]] inline float segmentReductionDb(float overshootDb, float offset2Db,
                                                       float offset3Db, const KneeShape& shape)
{
    const float g1 = knee(overshootDb, shape);
    const float g2 = knee(overshootDb - offset2Db - laterSegmentShare * g1, shape);
    const float g3 = knee(overshootDb - offset3Db - laterSegmentShare * (g1 + g2), shape);
    return g1 + g2 + g3;
}

// The same sum when 0 <= offset2Db <= offset3Db. Then a segment that gives nothing leaves every
// later segment's input at or below its own (float subtraction is monotonic), so the later
// segments give nothing either and are not evaluated; the sum is unchanged, bit for bit.
[[gnu::always_inline]] inline float orderedSegmentReductionDb(float overshootDb, float offset2Db,
                                                              float offset3Db,
                                                              const KneeShape& shape)
{
    if (belowKnee(overshootDb, shape))
        return 0.0f;
    const float g1 = kneeFromBottom(overshootDb, shape);

    const float secondInputDb = overshootDb - offset2Db - laterSegmentShare * g1;
    if (belowKnee(secondInputDb, shape))
        return g1 + 0.0f;
    const float g2 = kneeFromBottom(secondInputDb, shape);

    const float g3 = knee(overshootDb - offset3Db - laterSegmentShare * (g1 + g2), shape);
    return g1 + g2 + g3;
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

    const int oversampledCapacity = 4 * maxBlockSize;
    sizeBuffer(saturatorBuffer, oversampledCapacity);
    sizeBuffer(compressorBuffer, maxBlockSize);
    sizeBuffer(detectorBuffer, oversampledCapacity);
    sizeBuffer(detectorLevelBuffer, maxBlockSize);
    sizeBuffer(saturatorLevelBuffer, oversampledCapacity);
    sizeArray(peakLevelsDb, maxBlockSize);
    sizeArray(delayedPeakLevelsDb, maxBlockSize);
    sizeArray(compressorGains, maxBlockSize);
    sizeArray(reductionTraceDb, maxBlockSize);
    reductionTraceLength = 0;
    sizeArray(oversampledSamples, HalfBandOversampler::factor * maxBlockSize);
    sizeArray(saturatorDrives, oversampledCapacity);

    gateReleaseCoeff =
        juce::jlimit(0.0f, 1.0f, 1.0f - std::exp(-1000.0f / static_cast<float>(sampleRate)));

    lowPass.reset();
    highPass.reset();

    saturatorDryDelay.prepare(delayCapacitySamples, maxBlockSize);
    compressorDryDelay.prepare(delayCapacitySamples, maxBlockSize);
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
    compressorDryDelay.setDelay(wholeSamples(lookaheadSamples));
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

    resizeWithinCapacity(compressorBuffer, numSamples);
    compressorBuffer.copyFrom(0, 0, audio, numSamples);

    resizeWithinCapacity(detectorBuffer, numSamples);
    detectorBuffer.copyFrom(0, 0, detector, detectorCount);
    if (detectorCount < numSamples)
        detectorBuffer.clear(0, detectorCount, numSamples - detectorCount);

    filterDetector(numSamples);
    convertToLevelsDb(detectorBuffer.getReadPointer(0), detectorLevelBuffer.getWritePointer(0),
                      numSamples);

    const float slope = 1.0f - 1.0f / ratio;
    maxReductionDb = std::max(0.0f, slope * compressionDb);
    thresholdShiftRate =
        thresholdShiftSamplesPerSecond / std::max(static_cast<float>(sampleRate), 1.0f);

    runCompressor(numSamples);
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
// the conversion to gains and their application run over the whole piece.
void DynamicsChannel::runCompressor(int numSamples)
{
    const float* levels = detectorLevelBuffer.getReadPointer(0);
    float* gains = compressorGains.data();

    holdPeaks(levels, numSamples);
    std::copy(peakLevelsDb.begin(), peakLevelsDb.begin() + numSamples, delayedPeakLevelsDb.begin());
    peakDelay.setDelay(wholeSamples(attackDelaySamples));
    peakDelay.process(delayedPeakLevelsDb.data(), numSamples);

    trackGainReduction(levels, gains, numSamples);
    if (keepReductionTrace)
        appendReductionTrace(gains, numSamples);
    LevelConversion::gainsFromDb(gains, gains, numSamples);

    float* wet = compressorBuffer.getWritePointer(0);
    lookaheadDelay.setDelay(wholeSamples(lookaheadSamples));
    lookaheadDelay.process(wet, numSamples);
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

// Writes −(gate gain + gain reduction) in dB for every sample. The trackers' state is held in
// locals for the loop and stored once at the end, so that the writes to the output array do not
// force it through memory on every sample.
QUANDREL_SCALAR_CLONES void DynamicsChannel::trackGainReduction(const float* levelsDb,
                                                                float* reductionsDb, int numSamples)
{
    const float slope = 1.0f - 1.0f / ratio;
    const KneeShape shape{slope, kneeHalfWidthDb, kneeWidthDb};
    const bool segmentsOrdered = 0.0f <= stageOffset2Db && stageOffset2Db <= stageOffset3Db;
    const float offset2Db = stageOffset2Db;
    const float offset3Db = stageOffset3Db;
    const float depthDb = compressionDb;
    const float fastFallAboveDb = fastFallThresholdDb;
    const float slowFallDb = levelFallPerSample;
    const float fastFallDb = 5.0f * levelFallPerSample;
    const double floorDb = levelFloorDb;
    const double thresholdStep = thresholdCoeff;
    const bool gateOn = gateEnabled != 0;
    const float gateOpenOffsetDb = gateOffsetDb;
    const float gateTargetDb = gateDepthDb;
    const float gateRelease = gateReleaseCoeff;
    const float attack = attackCoeff;
    const float release = releaseCoeff;
    const float maxReduction = maxReductionDb;
    const float shiftRate = thresholdShiftRate;
    const float* peaksDb = peakLevelsDb.data();
    const float* delayedPeaksDb = delayedPeakLevelsDb.data();

    double trackerDb = levelTrackerDb;
    double thresholdNowDbExact = thresholdDb;
    float gateDb = gateGainDb;
    float reductionDb = gainReductionDb;
    float targetDb = targetReductionDb;

    for (int i = 0; i < numSamples; ++i)
    {
        const float levelDb = levelsDb[i];

        // Programme level: jumps up to the peak minus the depth, falls slowly. The slow trackers
        // accumulate in double: their per-sample steps are far below a float's resolution at
        // high sample rates.
        const float peakBelowDepthDb = peaksDb[i] - depthDb;
        if (peakBelowDepthDb >= trackerDb)
        {
            trackerDb = peakBelowDepthDb;
        }
        else
        {
            const bool fallFast = fastFallAboveDb < trackerDb;
            trackerDb -= fallFast ? fastFallDb : slowFallDb;
            if (trackerDb < floorDb)
                trackerDb = floorDb;
        }

        thresholdNowDbExact += (trackerDb - thresholdNowDbExact) * thresholdStep;
        const float thresholdNowDb = (float)thresholdNowDbExact;

        if (gateOn && thresholdNowDb + depthDb - gateOpenOffsetDb > levelDb)
            gateDb += (gateTargetDb - gateDb) * attack;
        else if (gateDb != 0.0f) // a released gate at exactly 0 dB stays there
            gateDb -= gateDb * gateRelease;

        const float overshootDb = delayedPeaksDb[i] - thresholdNowDb;
        targetDb = segmentsOrdered
                       ? orderedSegmentReductionDb(overshootDb, offset2Db, offset3Db, shape)
                       : segmentReductionDb(overshootDb, offset2Db, offset3Db, shape);

        const float coeff = targetDb > reductionDb ? attack : release;
        reductionDb += (targetDb - reductionDb) * coeff;

        // Reduction beyond what depth and ratio imply pushes the threshold up.
        if (reductionDb > maxReduction)
        {
            const float excessDb = (reductionDb - maxReduction) * shiftRate;
            thresholdNowDbExact +=
                (double)(slope > lowestSlopeForShift ? excessDb / slope
                                                     : shallowSlopeShiftFactor * excessDb);
            reductionDb -= excessDb;
            if (reductionDb < 0.0f)
                reductionDb = 0.0f;
        }

        reductionsDb[i] = -(gateDb + reductionDb);
    }

    levelTrackerDb = trackerDb;
    thresholdDb = thresholdNowDbExact;
    gateGainDb = gateDb;
    gainReductionDb = reductionDb;
    targetReductionDb = targetDb;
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

    // The dry path always runs through its delay line (a delay of 0 passes the input), so a
    // look-ahead switched on later starts from the recent input instead of stale audio.
    compressorDryDelay.process(audio, numSamples);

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
                  gainFromDb(previousSaturatorTrimDb), gainFromDb(saturatorTrimDb));
    previousSaturatorTrimDb = saturatorTrimDb;
}
