#pragma once

#include <cstdint>

// Quantises samples to a given number of integer bits with triangular (TPDF) dither of one least
// significant bit peak: the sum of two independent uniform values of half an LSB each. The noise
// source is a fixed-seed generator, so the same input always gives the same output bytes.
class TpdfDither
{
public:
    explicit TpdfDither(int bits);

    // The sample in [-1, 1) as a left-justified 32-bit integer (the form libsndfile's int
    // writing takes), dithered and clipped to the bit depth.
    std::int32_t quantise(float sample);

    // How many samples quantise has clipped to the bit depth's range.
    long long clippedSamples() const { return clipped; }

private:
    double uniform();

    double fullScale;
    int shift;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    long long clipped = 0;
};
