/*
 * Dithers and rounds float samples to the chosen bit depth, left-justified in 32 bits, and counts
 * the ones it clips.
 */
#include "TpdfDither.h"

#include <algorithm>
#include <cmath>

TpdfDither::TpdfDither(int bits) : fullScale(std::ldexp(1.0, bits - 1)), shift(32 - bits) {}

double TpdfDither::uniform()
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(state >> 11) * 0x1.0p-53 - 0.5;
}

std::int32_t TpdfDither::quantise(float sample)
{
    const double dithered = (double)sample * fullScale + uniform() + uniform();
    const double unclipped = std::floor(dithered + 0.5);
    // For 16 bits, fullScale is 32768, so values clamp to -32768..32767 and then shift up 16 bits.
    const double rounded = std::clamp(unclipped, -fullScale, fullScale - 1.0);
    clipped += rounded != unclipped ? 1 : 0;
    return (std::int32_t)((std::int64_t)rounded * ((std::int64_t)1 << shift));
}
