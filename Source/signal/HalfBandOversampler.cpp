#include "signal/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUANDREL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace
{
constexpr int simdWidth = 4;
constexpr int avxWidth = 8;
constexpr float upInputGain = 2.0f; // restores the level lost by inserting zeros

// Moves the last historyLength values of a history of historyLength + numSamples values to
// its front, ready for the next block.
void keepTail(std::vector<float>& history, int historyLength, int numSamples)
{
    float* start = history.data();
    std::memmove(start, start + numSamples, sizeof(float) * static_cast<size_t>(historyLength));
}

std::vector<float> repeatFourTimes(const std::vector<float>& values)
{
    std::vector<float> repeated;
    repeated.reserve(values.size() * simdWidth);
    for (float value : values)
        repeated.insert(repeated.end(), simdWidth, value);
    return repeated;
}
} // namespace

HalfBandOversampler::HalfBandFilter HalfBandOversampler::designFilter(float transitionWidth,
                                                                      float stopbandDb)
{
    const auto coefficients =
        juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(transitionWidth,
                                                                                 stopbandDb);
    const float* taps = coefficients->getRawCoefficients();
    const int numTaps = static_cast<int>(coefficients->getFilterOrder()) + 1;
    const int centre = numTaps / 2;
    jassert(numTaps % 4 == 3); // 4m + 3 taps, centre at 2m + 1

    HalfBandFilter filter;
    filter.order = numTaps - 1;
    filter.centreCoeff = taps[centre];
    for (int k = 0; k < centre; k += 2)
        filter.pairCoeffs.push_back(taps[k]);
    return filter;
}

void HalfBandOversampler::prepare(int newMaxBlockSize)
{
    prepare(newMaxBlockSize, Design{});
}

void HalfBandOversampler::prepare(int newMaxBlockSize, const Design& design)
{
    maxBlockSize = std::max(1, newMaxBlockSize);
    up = designFilter(design.transitionWidthUp, design.stopbandDbUp);
    down = designFilter(design.transitionWidthDown, design.stopbandDbDown);

    upPairCoeffsX4 = repeatFourTimes(up.pairCoeffs);
    downPairCoeffsX4 = repeatFourTimes(down.pairCoeffs);

    const auto blockSize = static_cast<size_t>(maxBlockSize);
    upHistory.assign(static_cast<size_t>(up.pairSpan()) + blockSize, 0.0f);
    downEvenHistory.assign(static_cast<size_t>(down.pairSpan()) + blockSize, 0.0f);
    downOddHistory.assign(static_cast<size_t>(down.numPairs()) + blockSize, 0.0f);

    const float oversampledLatency = static_cast<float>(up.order + down.order) * 0.5f;
    latencySamples = oversampledLatency / static_cast<float>(factor);
}

void HalfBandOversampler::reset()
{
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downEvenHistory.begin(), downEvenHistory.end(), 0.0f);
    std::fill(downOddHistory.begin(), downOddHistory.end(), 0.0f);
}

void HalfBandOversampler::processUp(const float* input, float* oversampled, int numSamples)
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = std::min(maxBlockSize, numSamples - start);
        upBlock(input + start, oversampled + factor * start, length);
    }
}

void HalfBandOversampler::processDown(const float* oversampled, float* output, int numSamples)
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = std::min(maxBlockSize, numSamples - start);
        downBlock(oversampled + factor * start, output + start, length);
    }
}

//==============================================================================
void HalfBandOversampler::upBlock(const float* input, float* oversampled, int numSamples)
{
    const int span = up.pairSpan();
    float* newInputs = upHistory.data() + span;
    for (int i = 0; i < numSamples; ++i)
        newInputs[i] = upInputGain * input[i];

    const SimdLevel::Level level = SimdLevel::current();
    int done = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        done = upOutputsAvx2(oversampled, done, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        done = upOutputsSse2(oversampled, done, numSamples);
#endif
    upOutputsScalar(oversampled, done, numSamples);

    keepTail(upHistory, span, numSamples);
}

// History index n holds the input span samples before block sample n.
int HalfBandOversampler::upOutputsScalar(float* oversampled, int first, int end) const
{
    const float* history = upHistory.data();
    const int span = up.pairSpan();
    const int pairs = up.numPairs();

    for (int n = first; n < end; ++n)
    {
        float even = 0.0f;
        for (int j = 0; j < pairs; ++j)
            even += (history[n + j] + history[n + span - j]) * up.pairCoeffs[(size_t)j];

        oversampled[2 * n] = even;
        oversampled[2 * n + 1] = history[n + pairs] * up.centreCoeff;
    }
    return end;
}

void HalfBandOversampler::downBlock(const float* oversampled, float* output, int numSamples)
{
    const int span = down.pairSpan();
    const int pairs = down.numPairs();
    float* newEvens = downEvenHistory.data() + span;
    float* newOdds = downOddHistory.data() + pairs;

    int i = 0;
#if defined(__SSE2__)
    for (; i + simdWidth <= numSamples; i += simdWidth)
    {
        const __m128 first = _mm_loadu_ps(oversampled + 2 * i);
        const __m128 second = _mm_loadu_ps(oversampled + 2 * i + simdWidth);
        _mm_storeu_ps(newEvens + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(newOdds + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < numSamples; ++i)
    {
        newEvens[i] = oversampled[2 * i];
        newOdds[i] = oversampled[2 * i + 1];
    }

    const SimdLevel::Level level = SimdLevel::current();
    int done = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        done = downOutputsAvx2(output, done, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        done = downOutputsSse2(output, done, numSamples);
#endif
    downOutputsScalar(output, done, numSamples);

    keepTail(downEvenHistory, span, numSamples);
    keepTail(downOddHistory, pairs, numSamples);
}

// Even history index n holds the even sample span steps before block sample n; odd history
// index n the odd sample numPairs() steps before it.
int HalfBandOversampler::downOutputsScalar(float* output, int first, int end) const
{
    const float* evens = downEvenHistory.data();
    const float* odds = downOddHistory.data();
    const int span = down.pairSpan();
    const int pairs = down.numPairs();

    for (int n = first; n < end; ++n)
    {
        float sum = 0.0f;
        for (int j = 0; j < pairs; ++j)
            sum += (evens[n + j] + evens[n + span - j]) * down.pairCoeffs[(size_t)j];

        output[n] = sum + odds[n] * down.centreCoeff;
    }
    return end;
}

#if defined(__SSE2__)
// Four consecutive outputs per step, each lane with the scalar path's order of operations.
// Returns how many outputs were computed.
int HalfBandOversampler::upOutputsSse2(float* oversampled, int first, int end) const
{
    const float* history = upHistory.data();
    const float* coeffs = upPairCoeffsX4.data();
    const int span = up.pairSpan();
    const int pairs = up.numPairs();
    const __m128 centre = _mm_set1_ps(up.centreCoeff);

    int n = first;
    for (; n + simdWidth <= end; n += simdWidth)
    {
        __m128 even = _mm_setzero_ps();
        for (int j = 0; j < pairs; ++j)
        {
            const __m128 pairSum =
                _mm_add_ps(_mm_loadu_ps(history + n + j), _mm_loadu_ps(history + n + span - j));
            even = _mm_add_ps(even, _mm_mul_ps(pairSum, _mm_loadu_ps(coeffs + simdWidth * j)));
        }

        const __m128 odd = _mm_mul_ps(_mm_loadu_ps(history + n + pairs), centre);
        _mm_storeu_ps(oversampled + 2 * n, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(oversampled + 2 * n + simdWidth, _mm_unpackhi_ps(even, odd));
    }
    return n;
}

int HalfBandOversampler::downOutputsSse2(float* output, int first, int end) const
{
    const float* evens = downEvenHistory.data();
    const float* odds = downOddHistory.data();
    const float* coeffs = downPairCoeffsX4.data();
    const int span = down.pairSpan();
    const int pairs = down.numPairs();
    const __m128 centre = _mm_set1_ps(down.centreCoeff);

    int n = first;
    for (; n + simdWidth <= end; n += simdWidth)
    {
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < pairs; ++j)
        {
            const __m128 pairSum =
                _mm_add_ps(_mm_loadu_ps(evens + n + j), _mm_loadu_ps(evens + n + span - j));
            sum = _mm_add_ps(sum, _mm_mul_ps(pairSum, _mm_loadu_ps(coeffs + simdWidth * j)));
        }

        const __m128 centreTerm = _mm_mul_ps(_mm_loadu_ps(odds + n), centre);
        _mm_storeu_ps(output + n, _mm_add_ps(sum, centreTerm));
    }
    return n;
}
#endif

#if QUANDREL_AVX2_KERNELS
namespace
{
// The even (pair-sum) outputs n .. n + 7 of a half-band stage, each lane with the scalar path's
// order of operations.
QUANDREL_TARGET_AVX2 inline __m256 pairSumsAvx2(const float* history, const float* coeffs,
                                                int pairs, int span, int n)
{
    __m256 sum = _mm256_setzero_ps();
    for (int j = 0; j < pairs; ++j)
    {
        const __m256 pairSum = _mm256_add_ps(_mm256_loadu_ps(history + n + j),
                                             _mm256_loadu_ps(history + n + span - j));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(pairSum, _mm256_broadcast_ss(coeffs + j)));
    }
    return sum;
}

// The same for outputs n .. n + 15, in two independent sums that share each coefficient.
QUANDREL_TARGET_AVX2 inline void pairSumsAvx2x2(const float* history, const float* coeffs,
                                                int pairs, int span, int n, __m256& first,
                                                __m256& second)
{
    __m256 sum0 = _mm256_setzero_ps();
    __m256 sum1 = _mm256_setzero_ps();
    const float* near = history + n;
    const float* far = history + n + span;
    for (int j = 0; j < pairs; ++j)
    {
        const __m256 coeff = _mm256_broadcast_ss(coeffs + j);
        const __m256 pair0 = _mm256_add_ps(_mm256_loadu_ps(near + j), _mm256_loadu_ps(far - j));
        const __m256 pair1 =
            _mm256_add_ps(_mm256_loadu_ps(near + j + 8), _mm256_loadu_ps(far - j + 8));
        sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(pair0, coeff));
        sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(pair1, coeff));
    }
    first = sum0;
    second = sum1;
}

// Interleaves eight even and eight odd outputs into sixteen oversampled samples.
QUANDREL_TARGET_AVX2 inline void storeInterleaved(float* oversampled, __m256 even, __m256 odd)
{
    // Interleave within each 128-bit half, then put the halves in order.
    const __m256 low = _mm256_unpacklo_ps(even, odd);
    const __m256 high = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(oversampled, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(oversampled + 8, _mm256_permute2f128_ps(low, high, 0x31));
}
} // namespace

// Sixteen and then eight consecutive outputs per step.
int HalfBandOversampler::upOutputsAvx2(float* oversampled, int first, int end) const
{
    const float* history = upHistory.data();
    const float* coeffs = up.pairCoeffs.data();
    const int span = up.pairSpan();
    const int pairs = up.numPairs();
    const __m256 centre = _mm256_set1_ps(up.centreCoeff);

    int n = first;
    for (; n + 2 * avxWidth <= end; n += 2 * avxWidth)
    {
        __m256 even0, even1;
        pairSumsAvx2x2(history, coeffs, pairs, span, n, even0, even1);
        const __m256 odd0 = _mm256_mul_ps(_mm256_loadu_ps(history + n + pairs), centre);
        const __m256 odd1 = _mm256_mul_ps(_mm256_loadu_ps(history + n + avxWidth + pairs), centre);
        storeInterleaved(oversampled + 2 * n, even0, odd0);
        storeInterleaved(oversampled + 2 * (n + avxWidth), even1, odd1);
    }
    for (; n + avxWidth <= end; n += avxWidth)
    {
        const __m256 even = pairSumsAvx2(history, coeffs, pairs, span, n);
        const __m256 odd = _mm256_mul_ps(_mm256_loadu_ps(history + n + pairs), centre);
        storeInterleaved(oversampled + 2 * n, even, odd);
    }
    return n;
}

int HalfBandOversampler::downOutputsAvx2(float* output, int first, int end) const
{
    const float* evens = downEvenHistory.data();
    const float* odds = downOddHistory.data();
    const float* coeffs = down.pairCoeffs.data();
    const int span = down.pairSpan();
    const int pairs = down.numPairs();
    const __m256 centre = _mm256_set1_ps(down.centreCoeff);

    int n = first;
    for (; n + 2 * avxWidth <= end; n += 2 * avxWidth)
    {
        __m256 sum0, sum1;
        pairSumsAvx2x2(evens, coeffs, pairs, span, n, sum0, sum1);
        const __m256 centre0 = _mm256_mul_ps(_mm256_loadu_ps(odds + n), centre);
        const __m256 centre1 = _mm256_mul_ps(_mm256_loadu_ps(odds + n + avxWidth), centre);
        _mm256_storeu_ps(output + n, _mm256_add_ps(sum0, centre0));
        _mm256_storeu_ps(output + n + avxWidth, _mm256_add_ps(sum1, centre1));
    }
    for (; n + avxWidth <= end; n += avxWidth)
    {
        const __m256 sum = pairSumsAvx2(evens, coeffs, pairs, span, n);
        const __m256 centreTerm = _mm256_mul_ps(_mm256_loadu_ps(odds + n), centre);
        _mm256_storeu_ps(output + n, _mm256_add_ps(sum, centreTerm));
    }
    return n;
}
#endif
