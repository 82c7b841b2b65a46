#pragma once

#include "numeric/LevelMath.h"

#include <cmath>

// Remembers the last two gains converted from dB. A gain ramp starts where the previous block's
// ramp ended, so with this cache each block converts at most its new end gain, and nothing at
// all while the gain holds still.
//
// A miss converts with the C library's expf, not LevelConversion's polynomial: the two differ in
// the last bit for some levels, and the ramps (matcher gains, dry/wet removal, saturator trim)
// have always been computed with expf, so the output stays what it has been, bit for bit.
class GainCache
{
public:
    float gainFromDb(float db)
    {
        for (int k = 0; k < numEntries; ++k)
        {
            if (entries[k].db == db)
            {
                newest = k;
                return entries[k].gain;
            }
        }

        const int slot = 1 - newest;
        entries[slot] = {db, std::exp(db * nepersPerDb)};
        newest = slot;
        return entries[slot].gain;
    }

private:
    static constexpr int numEntries = 2;

    struct Entry
    {
        float db = 0.0f;
        float gain = 1.0f; // exactly exp(0)
    };

    Entry entries[numEntries];
    int newest = 0;
};
