#pragma once

// Block-wise conversions between amplitudes and levels in dB, computed eight samples at a time
// with AVX2 or four with SSE2 where SimdLevel allows, and by the same steps in scalar code
// otherwise (and for the last samples of a block), so every path gives identical results.
//
// Level:  20·log10(max(|x|, floorAmplitude)). The floored magnitude is split into a power of
//         two 2^e and a mantissa m in [√½, √2); ln m comes from a degree-11 polynomial in
//         m − 1 and the level is e·20·log10(2) + ln m · 20/ln(10), with 20·log10(2) split into
//         a short exact part and a correction so that e times it adds no rounding.
//         Infinite magnitudes give +inf, NaN gives NaN.
// Gain:   10^(dB/20). The level is written as k·20·log10(2) + r with k whole and |r| ≤ 3.02 dB;
//         e^r' (r' = r in nepers) comes from a degree-7 polynomial and is scaled by 2^k
//         through the exponent bits. Levels below minimumGainDb give 0 (the result would not
//         be a normal float), above maximumGainDb +inf; NaN gives NaN.
//
// Measured against double-precision libm over the whole float range (see the unit test): both
// directions stay within 1e-4 dB, the level dominated by the float rounding of results of a
// few hundred dB.
class LevelConversion
{
public:
    static constexpr float minimumGainDb = -758.0f;
    static constexpr float maximumGainDb = 767.0f;

    // levelsDb[i] = 20·log10(max(|samples[i]|, floorAmplitude)). floorAmplitude below the
    // smallest normal float is raised to it. The arrays may be the same.
    static void levelsDbFromSamples(const float* samples, float* levelsDb, int numSamples,
                                    float floorAmplitude);

    // gains[i] = 10^(levelsDb[i]/20). The arrays may be the same.
    static void gainsFromDb(const float* levelsDb, float* gains, int numSamples);

    // One value by the scalar path.
    static float levelDbFromSample(float sample, float floorAmplitude);
    static float gainFromDb(float levelDb);
};

// 10·log10(max(meanSquare, floorMeanSquare)): a power in dB, as half the level of the mean
// square taken as an amplitude (within half the level conversion's error).
inline float powerDbFromMeanSquare(float meanSquare, float floorMeanSquare)
{
    return 0.5f * LevelConversion::levelDbFromSample(meanSquare, floorMeanSquare);
}
