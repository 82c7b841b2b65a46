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
int truncateToInt(float value)
{
    return (int)value;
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
        forEachChannelInUse([value](DynamicsChannel& c) { c.setCompression(value); });
        break;
    case ParameterIndex::ratio:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setRatio(value); });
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
        forEachChannelInUse([value](DynamicsChannel& c) { c.setAttack(value); });
        break;
    case ParameterIndex::release:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setRelease(value); });
        break;
    case ParameterIndex::mix:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setMix(value); });
        break;
    case ParameterIndex::gating:
        forEachChannelInUse([value](DynamicsChannel& c) { c.setGating(value); });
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

    // One call per stage; each derives all of that stage's settings from the plain values.
    const DynamicsChannel::CompressorParameters compressor{
        value(ParameterIndex::compression), value(ParameterIndex::ratio),
        value(ParameterIndex::attack),      value(ParameterIndex::release),
        value(ParameterIndex::mix),         value(ParameterIndex::gating)};
    for (auto& channel : channels)
    {
        channel.setDetector(value(ParameterIndex::lowCut), value(ParameterIndex::highCut));
        channel.setLookahead(value(ParameterIndex::lookahead));
        channel.setCompressor(compressor);
        channel.configureSaturator();
    }
}
