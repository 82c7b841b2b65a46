#pragma once

#include "numeric/LevelMath.h"

// Remembers the last two gains converted from dB. A gain ramp starts where the previous block's
// ramp ended, so with this cache each block converts at most its new end gain, and nothing at
// all while the gain holds still. The values are exactly gainFromDb's.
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
        entries[slot] = {db, ::gainFromDb(db)};
        newest = slot;
        return entries[slot].gain;
    }

private:
    static constexpr int numEntries = 2;

    struct Entry
    {
        float db = 0.0f;
        float gain = 1.0f; // exactly gainFromDb(0)
    };

    Entry entries[numEntries];
    int newest = 0;
};
