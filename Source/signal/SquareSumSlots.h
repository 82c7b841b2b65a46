#pragma once

// Adds the squares of `numSamples` samples into a ring of slots of `slotLength` samples each.
// `slotIndex` is the slot being filled and `slotFill` how many samples it already holds; when a
// slot is full the ring moves on and the next slot starts from zero.
inline void accumulateSquaresIntoSlots(const float* samples, int numSamples, float* slotSums,
                                       int numSlots, int slotLength, int& slotIndex, int& slotFill)
{
    float currentSum = slotSums[slotIndex];

    for (int i = 0; i < numSamples; ++i)
    {
        currentSum += samples[i] * samples[i];

        if (++slotFill >= slotLength)
        {
            slotSums[slotIndex] = currentSum;
            slotIndex = (slotIndex + 1 == numSlots) ? 0 : slotIndex + 1;
            currentSum = 0.0f;
            slotFill = 0;
        }
    }

    slotSums[slotIndex] = currentSum;
}
