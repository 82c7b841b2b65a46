#pragma once

#include <array>
#include <atomic>

// Values the audio thread publishes at the end of every block for the editor to poll. Each is a
// relaxed atomic: the editor sees the last value written, with no ordering between values.
struct DisplayValues
{
    struct Channel
    {
        std::atomic<float> gainReductionDb{0.0f};
        std::atomic<float> gateGainDb{0.0f};
        std::atomic<float> compressorGainDb{0.0f}; // element 0 of the stage-1 matcher's gain
        std::atomic<float> saturatorGainDb{0.0f};  // element 0 of the stage-2 matcher's gain
    };

    std::atomic<float> inputLoudness{-200.0f};  // unprocessed input, left/right
    std::atomic<float> outputLoudness{-200.0f}; // output after loudness matching
    std::atomic<float> outputGainDb{0.0f};      // the loudness matcher's current gain
    std::atomic<float> wetLoudness{-200.0f};    // the processed signal before matching
    // Whether wetLoudness reads a whole window: a measurement that has just started reads low.
    std::atomic<int> wetLoudnessFull{0};
    std::array<Channel, 2> channels;

    std::atomic<int> active{1};
    // Whether the host's own bypass ran the last block: the host hears the delayed input.
    std::atomic<int> hostBypassed{0};
    std::atomic<int> makeupOn{1};
    std::atomic<int> midOn{1};
    std::atomic<int> sideOn{0};
    std::atomic<int> numChannels{2};
    std::atomic<int> sidechainOn{0};
    std::atomic<int> sidechainChannels{0};

    // How many readers (open editors, connected wrapper ports) show wetLoudness. Nothing else
    // uses it, so the audio thread measures it only while there is at least one.
    std::atomic<int> wetLoudnessReaders{0};

    static constexpr auto order = std::memory_order_relaxed;
};
