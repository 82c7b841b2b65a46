#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Reports a latency that the audio thread decided on to the host from the message thread:
// telling the host takes locks and may call into it, which the audio thread must not do.
class LatencyReporter : private juce::Timer
{
public:
    explicit LatencyReporter(juce::AudioProcessor& processorToReport);
    ~LatencyReporter() override;

    // Audio thread: asks for `samples` to be reported at the next message-thread tick.
    void request(int samples) noexcept;

    // Drops a request not yet reported (preparation reports the latency itself).
    void discardPending() noexcept;

    // Message thread: reports a pending request now (the timer does this every few ms).
    void reportPending();

    static constexpr int pollIntervalMs = 10;

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
    std::atomic<int> requestedSamples{0};
    std::atomic<bool> pending{false};
};
