/*
 * Counts gain reductions in fixed 0.01 dB bins from 0 to highestDb: add takes one value held for
 * many samples, addEach takes a block of single samples. Both skip non-finite values and clamp the
 * rest into range, and percentileDb walks the cumulative counts.
 */
#include "ReductionHistogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double stepsPerDb = 1.0 / ReductionHistogram::stepDb;
}

// One bin per step from 0 to highestDb, both ends included.
ReductionHistogram::ReductionHistogram() : counts((size_t)(highestDb / stepDb) + 1, 0) {}

void ReductionHistogram::add(double reductionDb, long long numSamples)
{
    if (numSamples <= 0 || !std::isfinite(reductionDb))
        return;
    const double clamped = std::clamp(reductionDb, 0.0, highestDb);
    // Rounded to the nearest step (non-negative, so + 0.5 and truncation round as lround does).
    counts[(size_t)(clamped * stepsPerDb + 0.5)] += (std::uint64_t)numSamples;
    total += numSamples;
    maximum = std::max(maximum, clamped);
}

float ReductionHistogram::addEach(const float* reductionsDb, int count)
{
    constexpr float largest = std::numeric_limits<float>::max();
    float highest = 0.0f;
    long long added = 0;
    auto* bins = counts.data();
    for (int i = 0; i < count; ++i)
    {
        const float value = reductionsDb[i];
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // skipped along with infinities.
        if (!(std::abs(value) <= largest)) // NaN or infinite
            continue;
        const double clamped = value <= 0.0f ? 0.0 : std::min((double)value, highestDb);
        // Rounds to the nearest step: 3.456 dB gives 345.6 + 0.5, bin 346, read back as 3.46 dB.
        ++bins[(int)(clamped * stepsPerDb + 0.5)]; // int: one instruction to convert
        highest = std::max(highest, value);
        ++added;
    }
    total += added;
    maximum = std::max(maximum, std::clamp((double)highest, 0.0, highestDb));
    return highest;
}

double ReductionHistogram::percentileDb(double fraction) const
{
    if (total == 0)
        return 0.0;
    // The sample rank wanted: fraction 0.95 of 1000 samples is the 950th; the max with 1 below
    // makes fraction 0 return the first non-empty bin.
    const auto wanted = (std::uint64_t)std::ceil(std::clamp(fraction, 0.0, 1.0) * (double)total);
    std::uint64_t seen = 0;
    for (size_t bin = 0; bin < counts.size(); ++bin)
    {
        seen += counts[bin];
        if (seen >= std::max<std::uint64_t>(wanted, 1))
            return (double)bin * stepDb;
    }
    return maximum;
}
