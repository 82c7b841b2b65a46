/*
 * Carries a latency chosen on the audio thread over to the message thread. A timer polls every
 * pollIntervalMs and passes the value to the host.
 */
#include "processor/LatencyReporter.h"

LatencyReporter::LatencyReporter(juce::AudioProcessor& processorToReport)
    : processor(processorToReport)
{
    startTimer(pollIntervalMs);
}

LatencyReporter::~LatencyReporter()
{
    stopTimer();
}

void LatencyReporter::request(int samples) noexcept
{
    requestedSamples.store(samples, std::memory_order_relaxed);
    // The release store comes after the count is written, so the acquire exchange in reportPending
    // sees the new count. A second request before the next tick replaces the first, and only the
    // latest is reported.
    pending.store(true, std::memory_order_release);
}

void LatencyReporter::discardPending() noexcept
{
    pending.store(false, std::memory_order_release);
}

void LatencyReporter::reportPending()
{
    if (pending.exchange(false, std::memory_order_acquire))
        processor.setLatencySamples(requestedSamples.load(std::memory_order_relaxed));
}

void LatencyReporter::timerCallback()
{
    reportPending();
}
