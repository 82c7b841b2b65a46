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

// A ring of slots per channel, each holding the sum of the squares of `slotLength` consecutive
// samples, with the running sum of the completed slots (every slot but the one being filled):
// the sliding windows of the loudness and power meters. prepare allocates; restart and push do
// not.
class SquareSumRing
{
public:
    // Sizes a ring of `numSlots` slots of `slotLength` samples per channel and starts it empty.
    void prepare(int numChannels, int numSlots, int slotLength)
    {
        slots = numSlots;
        length = slotLength;
        if (slotSums.getNumChannels() != numChannels || slotSums.getNumSamples() != numSlots)
            slotSums.setSize(numChannels, numSlots);
        slotSums.clear(); // does nothing when the buffer is already flagged clear
        slotFill.assign((size_t)numChannels, 0);
        slotIndex.assign((size_t)numChannels, 0);
        completedSums.assign((size_t)numChannels, 0.0);
    }

    // Empties every slot, as prepare does, without allocating.
    void restart()
    {
        slotSums.clear();
        std::fill(slotFill.begin(), slotFill.end(), 0);
        std::fill(slotIndex.begin(), slotIndex.end(), 0);
        std::fill(completedSums.begin(), completedSums.end(), 0.0);
    }

    // Adds the squares of `numSamples` samples of one channel. The block is cut at the slot
    // boundaries, so the summing loops carry no per-sample test; a full slot moves the ring on.
    void push(int channel, const float* samples, int numSamples)
    {
        float* sums = slotSums.getWritePointer(channel);
        int& index = slotIndex[(size_t)channel];
        int& fill = slotFill[(size_t)channel];
        int done = 0;
        while (done < numSamples)
        {
            const int roomInSlot = std::max(length - fill, 1);
            const int count = std::min(numSamples - done, roomInSlot);
            sums[index] = addSquares(samples + done, count, sums[index]);
            done += count;
            fill += count;

            if (fill >= length)
            {
                closeSlot(sums, index, completedSums[(size_t)channel]);
                fill = 0;
            }
        }
    }

    // The sum of one channel's completed slots, and how many samples they hold.
    double completedSum(int channel) const { return completedSums[(size_t)channel]; }
    int completedSamples() const { return (slots - 1) * length; }

    int numSlots() const { return slots; }
    int slotLength() const { return length; }

private:
    // Moves the ring on from a full slot: that slot joins `completedSum`, the next one leaves it
    // and starts from zero. At every turn of the ring `completedSum` is added up afresh from the
    // slots, so its rounding errors never outlive one window, however long the run.
    void closeSlot(float* sums, int& index, double& completedSum) const
    {
        completedSum += sums[index];
        index = (index + 1 == slots) ? 0 : index + 1;
        completedSum -= sums[index];
        sums[index] = 0.0f;
        if (index == 0)
            completedSum = sumOfCompletedSlots(sums, slots, index);
    }

    int slots = 0;
    int length = 0;
    juce::AudioBuffer<float> slotSums;
    std::vector<int> slotFill;
    std::vector<int> slotIndex;
    std::vector<double> completedSums;
};
