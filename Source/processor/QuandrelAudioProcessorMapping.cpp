// The translation of parameter values into engine settings.
//
// Parameter changes may arrive on any thread. parameterValueChanged (the listener of every
// parameter, called with its index) and queueParameterChange only queue them; the audio thread
// applies them, in arrival order, at the start of the next block (and preparation applies every
// value through refreshAllParameters), so the engine settings are only ever written by the thread
// that processes audio. What the editor shows of the switches, and the requests that keep mid
// and side from being both off, follow from the parameter values alone, so the listener
// settles them at once on the calling thread, whether or not audio runs.

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float compressionDbPerPercent = 0.17999999f; // 0.01 * 18 as a float product
constexpr float stageOffset2DbPerUnit = 7.2f;
constexpr float stageOffset3DbPerUnit = 12.6f;
constexpr float compressionRescaleCap = 1.5f;
constexpr float compressionMatcherStep = 0.025f;
constexpr float ratioRescaleCap = 1.2f;
constexpr float mixLowBreak = 0.33f;
constexpr float mixHighBreak = 0.75f;
constexpr float mixSlope = 2.3809524f; // 1 / (0.75 - 0.33)
constexpr float gateEnableThresholdDb = 0.01f;
constexpr float saturatorThresholdDb = -26.0f;
constexpr float saturatorMix = 0.3f;
constexpr float saturatorTrimDb = 0.03594970703125f;
constexpr float peakFallDbPerSecond = 650.0f;
constexpr float maximumSaturatorReleaseFraction = 0.99f;

int truncateToInt(float value)
{
    return (int)value;
}

void applyCompression(DynamicsChannel& channel, float percent)
{
    const float previousDb = channel.compressionDb;
    const float newDb = compressionDbPerPercent * percent;
    const float deltaDb = newDb - previousDb;

    channel.levelTrackerDb -= deltaDb;
    channel.thresholdDb -= deltaDb;

    float rescale =
        previousDb < 0.0f ? (1.0f + newDb) / 1.0f : (1.0f + newDb) / (1.0f + previousDb);
    rescale = std::min(rescale, compressionRescaleCap);

    channel.gainReductionDb *= rescale;
    channel.compressorMatcher.gainDb[0] =
        rescale * channel.compressorMatcher.gainDb[0] + compressionMatcherStep * deltaDb;

    const float fraction = 0.01f * percent;
    channel.stageOffset2Db = fraction * stageOffset2DbPerUnit;
    channel.stageOffset3Db = fraction * stageOffset3DbPerUnit;
    channel.compressionDb = newDb;
}

void applyRatio(DynamicsChannel& channel, float newRatio)
{
    const float previousRatio = channel.ratio;
    float rescale = (std::max(previousRatio, 1.0f) * (newRatio - 1.0f)) /
                    (std::max(newRatio, 1.0f) * (previousRatio - 1.0f));
    rescale = std::isfinite(rescale) ? std::min(rescale, ratioRescaleCap) : ratioRescaleCap;

    channel.ratio = newRatio;
    channel.gainReductionDb *= rescale;
    channel.compressorMatcher.gainDb[0] *= rescale;
}

void applyAttack(DynamicsChannel& channel, float attackMs)
{
    channel.attackMs = attackMs;
    if (channel.attackDelayEnabled != 0)
    {
        channel.attackDelayMs = channel.attackDelayFraction * attackMs;
        channel.attackDelaySamples =
            DynamicsChannel::samplesFromMs(channel.attackDelayMs, channel.sampleRate);
    }
    else
    {
        channel.attackDelayMs = 0.0f;
        channel.attackDelaySamples = 0.0f;
    }
    channel.attackCoeff =
        DynamicsChannel::onePoleCoeffFromMs(attackMs - channel.attackDelayMs, channel.sampleRate);
}

void applyRelease(DynamicsChannel& channel, float releaseMs)
{
    channel.releaseCoeff = DynamicsChannel::onePoleCoeffFromMs(releaseMs, channel.sampleRate);
}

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

void applyMix(DynamicsChannel& channel, float percent, bool scaleEvenWithoutDelay)
{
    const float wetMix = 0.01f * percent;
    channel.wetMix = wetMix;

    const bool scaled = scaleEvenWithoutDelay || channel.attackDelayEnabled != 0;
    const float share = scaled ? attackDelayShareForMix(channel.attackDelayFraction, wetMix) : 0.0f;
    channel.attackDelayMs = share * channel.attackMs;
    channel.attackDelaySamples =
        DynamicsChannel::samplesFromMs(channel.attackDelayMs, channel.sampleRate);
}

void applyGating(DynamicsChannel& channel, float depthDb)
{
    channel.gateDepthDb = depthDb;
    channel.gateEnabled = depthDb > gateEnableThresholdDb ? 1 : 0;
    channel.gateOffsetDb = 65.0f - 45.0f * std::sqrt(std::max(depthDb * 0.16666667f, 0.0001f));
}

void applySaturatorConstants(DynamicsChannel& channel)
{
    channel.saturatorMatcher.gainDb[0] *=
        std::min(15.0f / (channel.saturatorThresholdDb + 41.0f), 5.0f);
    channel.saturatorTrimDb = saturatorTrimDb;
    channel.peakFallPerSample = peakFallDbPerSecond / (float)channel.sampleRate;
    channel.saturatorThresholdDb = saturatorThresholdDb;
    channel.saturatorMix = saturatorMix;

    const float fallFraction = juce::jlimit(0.0f, maximumSaturatorReleaseFraction,
                                            (float)(peakFallDbPerSecond / channel.sampleRate));
    channel.saturatorReleaseDb = -20.0f * std::log10(1.0f - fallFraction);
    channel.saturatorReleasePerSample =
        channel.saturatorReleaseDb / (float)std::max(channel.oversamplingFactor, 1);
}
} // namespace

bool QuandrelAudioProcessor::sidechainSwitchableIn(WrapperType type)
{
    return type != wrapperType_Standalone && type != wrapperType_Undefined;
}

bool QuandrelAudioProcessor::sidechainFollowsParameter() const
{
    return sidechainSwitchableIn(wrapperType);
}

bool QuandrelAudioProcessor::midSidePossible() const
{
    return numChannels >= 2 && (sidechainOn == 0 || sidechainChannels >= 2);
}

void QuandrelAudioProcessor::parameterValueChanged(int index, float)
{
    if (index < 0 || index >= numParameters)
        return;

    const float newValue = currentParameterValue(index);
    if (lastQueuedValues[(size_t)index].exchange(newValue) != newValue)
        pendingChanges.push({index, newValue});

    if (index >= (int)ParameterIndex::bypass)
    {
        switchChangeCount.fetch_add(1);
        raiseButtonRequestFor(index, newValue);
        publishSwitchStates();
    }
}

void QuandrelAudioProcessor::queueParameterChange(int index, float plainValue)
{
    if (index < 0 || index >= numParameters)
        return;
    lastQueuedValues[(size_t)index].store(plainValue);
    pendingChanges.push({index, plainValue});
}

bool QuandrelAudioProcessor::switchParameterOn(ParameterIndex index) const
{
    return truncateToInt(currentParameterValue((int)index)) != 0;
}

// The sidechain and mid/side rules as the parameter values and the prepared layout decide them;
// safe on any thread.
bool QuandrelAudioProcessor::sidechainOnForParameters() const
{
    return sidechainFollowsParameter() ? switchParameterOn(ParameterIndex::sidechain)
                                       : display.sidechainChannels.load(DisplayValues::order) > 0;
}

bool QuandrelAudioProcessor::sidechainInputWanted() const
{
    return sidechainOn != 0 || sidechainOnForParameters();
}

bool QuandrelAudioProcessor::midSidePossibleForParameters() const
{
    return display.numChannels.load(DisplayValues::order) >= 2 &&
           (!sidechainOnForParameters() ||
            display.sidechainChannels.load(DisplayValues::order) >= 2);
}

// The editor answers a request by switching the named button back on, so that mid and side are
// never both off (and mid is never off where mid/side is impossible).
void QuandrelAudioProcessor::raiseButtonRequestFor(int index, float value)
{
    const auto which = (ParameterIndex)index;
    if (which != ParameterIndex::mid && which != ParameterIndex::side)
        return;

    const bool possible = midSidePossibleForParameters();
    const bool switchedOff = truncateToInt(value) == 0;

    if (which == ParameterIndex::mid)
    {
        if (possible && switchedOff && !switchParameterOn(ParameterIndex::side))
            buttonRequest.store(2);
        else if (!possible && switchedOff)
            buttonRequest.store(1);
    }
    else
    {
        const bool midOff = !switchParameterOn(ParameterIndex::mid);
        if ((possible && switchedOff && midOff) || (!possible && midOff))
            buttonRequest.store(1);
    }
}

// Writes the switch states the editor shows, from the parameter values and the prepared layout.
// Should another thread change a switch meanwhile, the states are written again, so the last
// write always reflects the latest values.
void QuandrelAudioProcessor::publishSwitchStates()
{
    constexpr auto order = DisplayValues::order;
    for (;;)
    {
        const unsigned changesBefore = switchChangeCount.load();
        const bool sidechain = sidechainOnForParameters();
        const bool possible = midSidePossibleForParameters();

        display.active.store(switchParameterOn(ParameterIndex::bypass) ? 0 : 1, order);
        display.makeupOn.store(switchParameterOn(ParameterIndex::makeup) ? 1 : 0, order);
        display.sidechainOn.store(sidechain ? 1 : 0, order);
        display.midOn.store(!possible || switchParameterOn(ParameterIndex::mid) ? 1 : 0, order);
        display.sideOn.store(possible && switchParameterOn(ParameterIndex::side) ? 1 : 0, order);

        if (switchChangeCount.load() == changesBefore)
            return;
    }
}

void QuandrelAudioProcessor::applyPendingParameterChanges()
{
    ParameterChangeQueue::Change change;
    while (pendingChanges.pop(change))
    {
        if (change.parameterIndex == latencyNowMarker)
            reportLatencyNowIfPending();
        else
            applyParameterChange(change.parameterIndex, change.value);
    }

    // Changes were dropped: bring every setting to the parameters' current values.
    if (pendingChanges.takeOverflow())
        for (int index = 0; index < numParameters; ++index)
            applyParameterChange(index, currentParameterValue(index));
}

float QuandrelAudioProcessor::currentParameterValue(int index) const
{
    // The parameter's own value, plain and snapped to its steps: current as soon as it is set,
    // before any listener hears of it.
    const auto* parameter = parameterObjects[(size_t)index];
    return parameter->convertFrom0to1(parameter->getValue());
}

int QuandrelAudioProcessor::numChannelsInUse() const
{
    return numChannels >= 2 ? 2 : 1;
}

void QuandrelAudioProcessor::applyParameterChange(int index, float value)
{
    const int channelsInUse = numChannelsInUse();
    auto forEachChannelInUse = [this, channelsInUse](auto&& apply)
    {
        for (int k = 0; k < channelsInUse; ++k)
            apply(channels[k]);
    };

    switch ((ParameterIndex)index)
    {
    case ParameterIndex::compression:
        forEachChannelInUse([value](DynamicsChannel& c) { applyCompression(c, value); });
        break;
    case ParameterIndex::ratio:
        forEachChannelInUse([value](DynamicsChannel& c) { applyRatio(c, value); });
        break;
    case ParameterIndex::lowCut:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setHighPass(value); });
        break;
    case ParameterIndex::highCut:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setLowPass(value); });
        break;
    case ParameterIndex::lookahead:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setLookahead(value); });
        latencyTimer = 0.0f;
        latencyUpdatePending = 1;
        break;
    case ParameterIndex::attack:
        forEachChannelInUse([value](DynamicsChannel& c) { applyAttack(c, value); });
        break;
    case ParameterIndex::release:
        forEachChannelInUse([value](DynamicsChannel& c) { applyRelease(c, value); });
        break;
    case ParameterIndex::mix:
        forEachChannelInUse([value](DynamicsChannel& c) { applyMix(c, value, false); });
        break;
    case ParameterIndex::gating:
        forEachChannelInUse([value](DynamicsChannel& c) { applyGating(c, value); });
        break;
    case ParameterIndex::bypass:
        active = truncateToInt(value) == 0 ? 1 : 0;
        break;
    case ParameterIndex::mid:
        applyMidSwitch(truncateToInt(value));
        break;
    case ParameterIndex::side:
        applySideSwitch(truncateToInt(value));
        break;
    case ParameterIndex::sidechain:
        if (sidechainFollowsParameter())
            applySidechainSwitch(truncateToInt(value));
        break;
    case ParameterIndex::makeup:
        makeupOn = truncateToInt(value);
        break;
    }
}

// The requests that go with these switches are raised by parameterValueChanged.
void QuandrelAudioProcessor::applyMidSwitch(int on)
{
    midOn = midSidePossible() ? on : 1;
}

void QuandrelAudioProcessor::applySideSwitch(int on)
{
    sideOn = midSidePossible() ? on : 0;
}

void QuandrelAudioProcessor::applySidechainSwitch(int on)
{
    sidechainOn = on;
    for (auto& channel : channels)
    {
        channel.saturatorEnabled = on == 0 ? 1 : 0;
        // The oversampler's latency counts only while the saturator runs.
        channel.setLookahead(channel.lookaheadMs);
    }
    latencyUpdatePending = 1;
}

void QuandrelAudioProcessor::refreshAllParameters()
{
    auto value = [this](ParameterIndex index) { return currentParameterValue((int)index); };

    active = truncateToInt(value(ParameterIndex::bypass)) == 0 ? 1 : 0;
    makeupOn = truncateToInt(value(ParameterIndex::makeup));
    midOn = truncateToInt(value(ParameterIndex::mid));
    sideOn = numChannels >= 2 ? truncateToInt(value(ParameterIndex::side)) : 0;
    if (sidechainFollowsParameter())
    {
        // Preparation reads the switch before it prepares the channels; a change that raced in
        // since then also moves the saturator and the latency with it.
        const int switchOn = truncateToInt(value(ParameterIndex::sidechain));
        if (switchOn != sidechainOn)
            applySidechainSwitch(switchOn);
    }

    for (auto& channel : channels)
    {
        applyCompression(channel, value(ParameterIndex::compression));
        applyRatio(channel, value(ParameterIndex::ratio));
        channel.setHighPass(value(ParameterIndex::lowCut));
        channel.setLowPass(value(ParameterIndex::highCut));
        channel.setLookahead(value(ParameterIndex::lookahead));
        applyAttack(channel, value(ParameterIndex::attack));
        applyRelease(channel, value(ParameterIndex::release));
        applyMix(channel, value(ParameterIndex::mix), true);
        applyGating(channel, value(ParameterIndex::gating));
        applySaturatorConstants(channel);
    }
}
