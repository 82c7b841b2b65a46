// The latency: worked out from the look-ahead and the saturator's oversampler, reported to the
// host at once on preparation and after a deferral while audio runs, and followed by the dry path.

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float latencyReportDelaySeconds = 4.0f;
} // namespace

int QuandrelAudioProcessor::latencyFromDelays(float lookaheadSamples, float oversamplingLatency)
{
    return (int)std::nearbyint((double)(lookaheadSamples + oversamplingLatency));
}

// The longest latency the parameters' ranges allow at the prepared rate: the longest look-ahead
// plus the saturator's oversampler. Needs the channels prepared.
int QuandrelAudioProcessor::longestLatencySamples() const
{
    return latencySamplesFor(descriptionOf(ParameterIndex::lookahead).maximum, true);
}

// The latency a look-ahead in ms gives at the prepared rate, with or without the saturator's
// oversampler, as the channels will have it once they take these settings.
int QuandrelAudioProcessor::latencySamplesFor(float lookaheadMs, bool saturatorRuns) const
{
    return latencyFromDelays(DynamicsChannel::samplesFromMs(lookaheadMs, sampleRate),
                             saturatorRuns ? oversamplerLatencySamples : 0.0f);
}

int QuandrelAudioProcessor::channelLatencySamples() const
{
    return latencyFromDelays(channels[0].lookaheadSamples, channels[0].oversamplingLatency);
}

// The latency the current parameter values give, worked out from the values alone, for the
// message thread (the engine's own settings belong to the audio thread).
int QuandrelAudioProcessor::latencyForParameterValues() const
{
    return latencySamplesFor(currentParameterValue((int)ParameterIndex::lookahead),
                             !sidechainOnForParameters());
}

void QuandrelAudioProcessor::reportLatency(bool fromAudioThread)
{
    const int rounded = channelLatencySamples();
    latencyNow = rounded;
    dryDelay.setDelay(std::clamp(rounded, 0, latencyCapacitySamples));

    if (!fromAudioThread)
    {
        setLatencySamples(rounded);
        return;
    }

    // The dry path follows at once, and so does latencyNow, which the LV2 wrapper
    // copies into its latency port after every block; the other wrappers hear of it from the
    // message thread.
    latencyReporter.request(rounded);
}

void QuandrelAudioProcessor::reportLatencyNowIfPending()
{
    if (latencyUpdatePending == 0 || prepared == 0)
        return;

    latencyUpdatePending = 0;
    reportLatency(true);
}

void QuandrelAudioProcessor::advanceLatencyReport(int n)
{
    latencyTimer += (float)((double)n / sampleRate);
    if (latencyUpdatePending != 0 && latencyTimer > latencyReportDelaySeconds)
    {
        latencyUpdatePending = 0;
        if (prepared != 0)
            reportLatency(true);
    }
}
