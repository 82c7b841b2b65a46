/*
 * Runs the processor's block processing, random parameter automation and a reader of its published
 * display values on three threads at once, then checks that the main output stayed finite. The
 * audio thread owns the buffer and sets only the atomic flag and counter the test thread watches.
 * The automation and reader threads touch the processor only through its parameters, its display
 * atomics and its button request. The test thread waits for 3000 blocks, clears the shared running
 * flag and joins all three threads before asserting.
 */
#include "processor/QuandrelAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

// Processing, automation of all fourteen parameters from another thread and an editor-like
// reader of every published value, all at once. Under ThreadSanitizer this must stay silent;
// in any build the output must stay finite.
TEST(ThreadStress, ProcessingAutomationAndReadersRunTogether)
{
    QuandrelAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    // Makes bus 1 stereo, so processBlock receives four channels, which matches the four-channel
    // buffer below.
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(48000.0, 256);

    std::atomic<bool> running{true};
    std::atomic<bool> outputFinite{true};
    std::atomic<int> blocksProcessed{0};
    std::atomic<float> readSum{0.0f};

    std::thread audio(
        [&]
        {
            std::mt19937 random(1);
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            // Lengths run from 1 to 700 against a prepared block size of 256.
            std::uniform_int_distribution<int> blockLength(1, 700); // some exceed the prepared size
            juce::AudioBuffer<float> buffer(4, 700);
            juce::MidiBuffer midi;
            while (running.load())
            {
                const int n = blockLength(random);
                // The buffer was allocated for 700 samples, so asking to avoid reallocation lets
                // every later size reuse that storage.
                buffer.setSize(4, n, false, false, true);
                for (int ch = 0; ch < 4; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, noise(random));
                processor.processBlock(buffer, midi);
                // Only channels 0 and 1 are checked for finite output.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        if (!std::isfinite(buffer.getSample(ch, i)))
                            outputFinite = false;
                ++blocksProcessed;
            }
        });

    std::thread automation(
        [&]
        {
            std::mt19937 random(2);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const auto& parameters = processor.getParameters();
            while (running.load())
                parameters[(int)(random() % 14u)]->setValueNotifyingHost(unit(random));
        });

    std::thread reader(
        [&]
        {
            const auto order = DisplayValues::order;
            float sink = 0.0f;
            while (running.load())
            {
                const auto& d = processor.display;
                sink += d.inputLoudness.load(order) + d.outputLoudness.load(order) +
                        d.outputGainDb.load(order) + d.wetLoudness.load(order);
                for (const auto& c : d.channels)
                    sink += c.gainReductionDb.load(order) + c.gateGainDb.load(order) +
                            c.compressorGainDb.load(order) + c.saturatorGainDb.load(order);
                sink +=
                    (float)(d.active.load(order) + d.makeupOn.load(order) + d.midOn.load(order) +
                            d.sideOn.load(order) + d.numChannels.load(order) +
                            d.sidechainOn.load(order) + d.sidechainChannels.load(order));
                // Swapping in 0 acts like a reader that takes any pending button request.
                processor.buttonRequest.exchange(0);
            }
            // Storing the sum gives the accumulated reads an observable use.
            readSum.store(sink);
        });

    // Each thread keeps running until blocksProcessed reaches 3000.
    while (blocksProcessed.load() < 3000)
        std::this_thread::yield();
    running = false;
    audio.join();
    automation.join();
    reader.join();

    EXPECT_TRUE(outputFinite.load());
}
