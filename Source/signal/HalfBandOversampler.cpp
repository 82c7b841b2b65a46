/*
 * Oversamples with half-band FIR filters. processUp scales the input and filters it into factor
 * times as many values, and processDown splits the oversampled signal into even and odd values,
 * then filters and decimates. prepare must run first: it designs both filters and sizes three
 * history buffers, each holding the earlier values a filter needs followed by one block of new
 * input. Longer inputs are cut into pieces of at most maxBlockSize. Each block tries the AVX2
 * kernel, then SSE2, each returning how far it got, and the scalar kernel always finishes the
 * rest.
 */
#include "signal/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include "numeric/Lanes.h"

#include <algorithm>
#include <cstring>

namespace
{
// The next include builds the kernel file named here for each target, providing the avx2 and
// baseline kernels used below.
#define QUANDREL_LANE_KERNELS "signal/HalfBandOversamplerLanes.inl"
#include "numeric/LanesForEachTarget.inl"

constexpr int simdWidth = 4;
constexpr float upInputGain = 2.0f; // restores the level lost by inserting zeros

// Moves the last historyLength values of a history of historyLength + numSamples values to
// its front, ready for the next block.
void keepTail(std::vector<float>& history, int historyLength, int numSamples)
{
    float* start = history.data();
    // memmove because the ranges overlap when numSamples is less than historyLength: with a
    // history of 10 and 4 new samples, values 4 to 13 move to 0 to 9.
    std::memmove(start, start + numSamples, sizeof(float) * static_cast<size_t>(historyLength));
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
    // For example, 11 taps (m = 2) put the centre at 5, and the loop keeps taps 0, 2 and 4. In a
    // half-band design the other taps off the centre are zero, and the right half mirrors the
    // left.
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
    // At least 1, so the chunking loops in processUp and processDown always advance.
    maxBlockSize = std::max(1, newMaxBlockSize);
    up = designFilter(design.transitionWidthUp, design.stopbandDbUp);
    down = designFilter(design.transitionWidthDown, design.stopbandDbDown);

    const auto blockSize = static_cast<size_t>(maxBlockSize);
    upHistory.assign(static_cast<size_t>(up.pairSpan()) + blockSize, 0.0f);
    downEvenHistory.assign(static_cast<size_t>(down.pairSpan()) + blockSize, 0.0f);
    downOddHistory.assign(static_cast<size_t>(down.numPairs()) + blockSize, 0.0f);

    // A linear-phase FIR delays by half its order, so orders of 10 and 14 give 12 oversampled
    // samples, which are divided by factor for the base-rate latency.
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
    // The pieces keep each call within the history buffers, which hold only maxBlockSize new
    // values.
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

    const float* history = upHistory.data();
    const float* coeffs = up.pairCoeffs.data();
    const int pairs = up.numPairs();
    const SimdLevel::Level level = SimdLevel::current();
    // done counts the outputs already written, and each kernel continues from it.
    int done = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        done = avx2::upSteps<Avx2Lanes>(history, coeffs, pairs, span, up.centreCoeff, oversampled,
                                        done, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        done = baseline::upSteps<Sse2Lanes>(history, coeffs, pairs, span, up.centreCoeff,
                                            oversampled, done, numSamples);
#endif
    baseline::upSteps<ScalarLanes>(history, coeffs, pairs, span, up.centreCoeff, oversampled, done,
                                   numSamples);

    // Keeps the last span inputs as history for the next block.
    keepTail(upHistory, span, numSamples);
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
        // _MM_SHUFFLE(2, 0, 2, 0) takes elements 0 and 2 of each load, the even values, and (3, 1,
        // 3, 1) takes the odd ones.
        _mm_storeu_ps(newEvens + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(newOdds + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    // Handles the values left over from groups of four, or all of them without SSE2.
    for (; i < numSamples; ++i)
    {
        newEvens[i] = oversampled[2 * i];
        newOdds[i] = oversampled[2 * i + 1];
    }

    const float* evens = downEvenHistory.data();
    const float* odds = downOddHistory.data();
    const float* coeffs = down.pairCoeffs.data();
    const SimdLevel::Level level = SimdLevel::current();
    int done = 0;
#if QUANDREL_AVX2_KERNELS
    if (level >= SimdLevel::avx2)
        done = avx2::downSteps<Avx2Lanes>(evens, odds, coeffs, pairs, span, down.centreCoeff,
                                          output, done, numSamples);
#endif
#if defined(__SSE2__)
    if (level >= SimdLevel::sse2)
        done = baseline::downSteps<Sse2Lanes>(evens, odds, coeffs, pairs, span, down.centreCoeff,
                                              output, done, numSamples);
#endif
    baseline::downSteps<ScalarLanes>(evens, odds, coeffs, pairs, span, down.centreCoeff, output,
                                     done, numSamples);

    keepTail(downEvenHistory, span, numSamples);
    // Each history keeps its own length: span values for the even one, numPairs for the odd one.
    keepTail(downOddHistory, pairs, numSamples);
}
