// DynamicsChannel: preparation, the per-piece driver that runs the stages in order, the
// oversampling and the latency. The stages' settings and processing are in
// DynamicsChannelDetector.cpp, DynamicsChannelCompressor.cpp and DynamicsChannelSaturator.cpp.

#include "dynamics/DynamicsChannel.h"

#include "dynamics/DynamicsChannelSteps.h"
#include "numeric/LevelMath.h"

#include <algorithm>
#include <cmath>

using namespace dynamicsChannelSteps;

namespace
{
constexpr double noOversamplingRateHz = 160000.0;
constexpr float minimumTimeMs = 0.0001f;

void sizeBuffer(juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numSamples)
    {
        buffer.setSize(1, numSamples);
        buffer.clear();
    }
}

void sizeArray(std::vector<float>& samples, int numSamples)
{
    samples.assign(static_cast<size_t>(numSamples), 0.0f);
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

    prepareCompressor(role);
    prepareSaturator();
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

void DynamicsChannel::prepareOversampling()
{
    oversamplingOrder = sampleRate >= noOversamplingRateHz ? 0 : 1;
    oversamplingFactor = 1 << oversamplingOrder;

    if (oversamplingOrder > 0)
        oversampler.prepare(maxBlockSize);

    updateLatency();
    setSaturatorRate();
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

    runCompressor(audio, numSamples);
    finishCompressor(audio, numSamples);

    // The saturator runs even while it is switched off, with its result left unused: its
    // oversampler, dry delay and level trackers then hold the current signal, so switching it
    // back on continues from the present instead of replaying old audio.
    runSaturator(audio, numSamples);
}
