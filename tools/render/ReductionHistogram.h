#pragma once

#include <cstdint>
#include <vector>

// The distribution of a gain reduction over a whole file in 0.01 dB steps, so percentiles need
// a fixed amount of memory whatever the length. Each value is added with the number of samples
// it held for.
class ReductionHistogram
{
public:
    static constexpr double stepDb = 0.01;
    static constexpr double highestDb = 100.0;

    ReductionHistogram();

    void add(double reductionDb, long long samples);
    // Each of `count` values for one sample. Returns the highest of them (0 when none).
    float addEach(const float* reductionsDb, int count);

    // The reduction that `fraction` (0 to 1) of the samples stay at or below; 0 when empty.
    double percentileDb(double fraction) const;
    double maximumDb() const { return maximum; }
    long long samples() const { return total; }

private:
    std::vector<std::uint64_t> counts;
    long long total = 0;
    double maximum = 0.0;
};
