#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

constexpr int squareSumLanes = 8;

// Adds the squares of `numSamples` samples to `sum`: eight running sums over every eighth sample
// (independent, so the compiler can keep them in one vector), added in a fixed tree at the end,
// then the last samples in order. Every build and vector level adds in this same order.
inline float addSquares(const float* samples, int numSamples, float sum)
{
    float lanes[squareSumLanes] = {};
    int i = 0;
    for (; i + squareSumLanes <= numSamples; i += squareSumLanes)
        for (int lane = 0; lane < squareSumLanes; ++lane)
            lanes[lane] += samples[i + lane] * samples[i + lane];

    float pieceSum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                     ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; i < numSamples; ++i)
        pieceSum += samples[i] * samples[i];
    return sum + pieceSum;
}

// The sum of every slot except the one being filled, added in double.
inline double sumOfCompletedSlots(const float* slotSums, int numSlots, int slotBeingFilled)
{
    double sum = 0.0;
    for (int slot = 0; slot < numSlots; ++slot)
        if (slot != slotBeingFilled)
            sum += slotSums[slot];
    return sum;
}

// Moves the ring on from a full slot: that slot joins `completedSum`, the next one leaves it and
// starts from zero. At every turn of the ring `completedSum` is added up afresh from the slots,
// so its rounding errors never outlive one window, however long the run.
inline void closeSlot(float* slotSums, int numSlots, int& slotIndex, double& completedSum)
{
    completedSum += slotSums[slotIndex];
    slotIndex = (slotIndex + 1 == numSlots) ? 0 : slotIndex + 1;
    completedSum -= slotSums[slotIndex];
    slotSums[slotIndex] = 0.0f;
    if (slotIndex == 0)
        completedSum = sumOfCompletedSlots(slotSums, numSlots, slotIndex);
}

// Adds the squares of `numSamples` samples into a ring of slots of `slotLength` samples each.
// `slotIndex` is the slot being filled and `slotFill` how many samples it already holds; when a
// slot is full the ring moves on and the next slot starts from zero. `completedSum` follows the
// sum of the completed slots. The block is cut at the slot boundaries, so the summing loops
// carry no per-sample test.
inline void accumulateSquaresIntoSlots(const float* samples, int numSamples, float* slotSums,
                                       int numSlots, int slotLength, int& slotIndex, int& slotFill,
                                       double& completedSum)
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
            closeSlot(slotSums, numSlots, slotIndex, completedSum);
            slotFill = 0;
        }
    }
}

// Sizes a ring of `numSlots` slots per channel and starts every slot, fill, index and completed
// sum at zero.
inline void resetSlots(juce::AudioBuffer<float>& slotSums, std::vector<int>& slotFill,
                       std::vector<int>& slotIndex, std::vector<double>& completedSums,
                       int numChannels, int numSlots)
{
    if (slotSums.getNumChannels() != numChannels || slotSums.getNumSamples() != numSlots)
        slotSums.setSize(numChannels, numSlots);
    slotSums.clear(); // does nothing when the buffer is already flagged clear

    slotFill.assign((size_t)numChannels, 0);
    slotIndex.assign((size_t)numChannels, 0);
    completedSums.assign((size_t)numChannels, 0.0);
}
