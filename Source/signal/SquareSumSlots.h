#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// Adds the squares of `numSamples` samples to `sum`, in order.
inline float addSquares(const float* samples, int numSamples, float sum)
{
    for (int i = 0; i < numSamples; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

// Adds the squares of `numSamples` samples into a ring of slots of `slotLength` samples each.
// `slotIndex` is the slot being filled and `slotFill` how many samples it already holds; when a
// slot is full the ring moves on and the next slot starts from zero. The block is cut at the
// slot boundaries, so the summing loops carry no per-sample test.
inline void accumulateSquaresIntoSlots(const float* samples, int numSamples, float* slotSums,
                                       int numSlots, int slotLength, int& slotIndex, int& slotFill)
{
    int done = 0;
    while (done < numSamples)
    {
        const int roomInSlot = std::max(slotLength - slotFill, 1);
        const int count = std::min(numSamples - done, roomInSlot);
        slotSums[slotIndex] = addSquares(samples + done, count, slotSums[slotIndex]);
        done += count;
        slotFill += count;

        if (slotFill >= slotLength)
        {
            slotIndex = (slotIndex + 1 == numSlots) ? 0 : slotIndex + 1;
            slotSums[slotIndex] = 0.0f;
            slotFill = 0;
        }
    }
}

// Sizes a ring of `numSlots` slots per channel and starts every slot, fill and index at zero.
inline void resetSlots(juce::AudioBuffer<float>& slotSums, std::vector<int>& slotFill,
                       std::vector<int>& slotIndex, int numChannels, int numSlots)
{
    if (slotSums.getNumChannels() != numChannels || slotSums.getNumSamples() != numSlots)
        slotSums.setSize(numChannels, numSlots);
    slotSums.clear(); // does nothing when the buffer is already flagged clear

    slotFill.assign((size_t)numChannels, 0);
    slotIndex.assign((size_t)numChannels, 0);
}

// The sum of every slot except the one being filled.
inline float sumOfCompletedSlots(const float* slotSums, int numSlots, int slotBeingFilled)
{
    float sum = 0.0f;
    for (int slot = 0; slot < numSlots; ++slot)
        if (slot != slotBeingFilled)
            sum += slotSums[slot];
    return sum;
}
