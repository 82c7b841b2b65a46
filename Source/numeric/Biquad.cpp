/*
 * Filters float blocks in place with a transposed direct form II biquad. Each entry point copies
 * coefficients and both state values into locals, runs every sample through them, writes the state
 * back and flushes it with snapStateToZero, so state carries across blocks. processCascade passes
 * each sample through two filters in turn; processPair puts two filters in the low lanes of one
 * SSE2 vector, or calls process twice without SSE2.
 */
#include "numeric/Biquad.h"

#include "numeric/SimdLevel.h"

#include <juce_dsp/juce_dsp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
struct Coefficients
{
    float b0, b1, b2, a1, a2;
};

// One sample through the filter; the state moves on.
inline float filterSample(float input, const Coefficients& c, float& state1, float& state2)
{
    // The output is b0·x plus the first state; both states then fold in the feedback from that
    // output, so two state values suffice.
    const float output = (input * c.b0) + state1;
    state1 = (input * c.b1) - (output * c.a1) + state2;
    state2 = (input * c.b2) - (output * c.a2);
    return output;
}
} // namespace

void Biquad::setCoefficients(float b0, float b1, float b2, float a1, float a2)
{
    // a1 and a2 enter filterSample subtracted, so they are taken with a0 already divided out.
    coefficients[0] = b0;
    coefficients[1] = b1;
    coefficients[2] = b2;
    coefficients[3] = a1;
    coefficients[4] = a2;
}

void Biquad::reset()
{
    state1 = 0.0f;
    state2 = 0.0f;
}

void Biquad::snapStateToZero()
{
    juce::dsp::util::snapToZero(state1);
    juce::dsp::util::snapToZero(state2);
}

QUANDREL_SCALAR_CLONES void Biquad::process(float* samples, int numSamples)
{
    const Coefficients c{coefficients[0], coefficients[1], coefficients[2], coefficients[3],
                         coefficients[4]};
    // The state stays in locals during the loop and is written back once, ready for the next
    // block.
    float s1 = state1;
    float s2 = state2;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = filterSample(samples[i], c, s1, s2);

    state1 = s1;
    state2 = s2;
    snapStateToZero();
}

QUANDREL_SCALAR_CLONES void Biquad::processCascade(Biquad& first, Biquad& second, float* samples,
                                                   int numSamples)
{
    const Coefficients c1{first.coefficients[0], first.coefficients[1], first.coefficients[2],
                          first.coefficients[3], first.coefficients[4]};
    const Coefficients c2{second.coefficients[0], second.coefficients[1], second.coefficients[2],
                          second.coefficients[3], second.coefficients[4]};
    float firstS1 = first.state1, firstS2 = first.state2;
    float secondS1 = second.state1, secondS2 = second.state2;

    for (int i = 0; i < numSamples; ++i)
    {
        // Neither filter's state depends on the other's, so feeding each sample straight into the
        // second equals filtering the whole block twice.
        const float once = filterSample(samples[i], c1, firstS1, firstS2);
        samples[i] = filterSample(once, c2, secondS1, secondS2);
    }

    first.state1 = firstS1;
    first.state2 = firstS2;
    second.state1 = secondS1;
    second.state2 = secondS2;
    first.snapStateToZero();
    second.snapStateToZero();
}

#if defined(__SSE2__)
// Each filter in one lane of a vector, with the scalar operations in the scalar order.
QUANDREL_SCALAR_CLONES void Biquad::processPair(Biquad& a, float* first, Biquad& b, float* second,
                                                int numSamples)
{
    // Lane 0 holds filter a and lane 1 filter b; lanes 2 and 3 carry zeros and are never stored.
    const __m128 b0 = _mm_setr_ps(a.coefficients[0], b.coefficients[0], 0.0f, 0.0f);
    const __m128 b1 = _mm_setr_ps(a.coefficients[1], b.coefficients[1], 0.0f, 0.0f);
    const __m128 b2 = _mm_setr_ps(a.coefficients[2], b.coefficients[2], 0.0f, 0.0f);
    const __m128 a1 = _mm_setr_ps(a.coefficients[3], b.coefficients[3], 0.0f, 0.0f);
    const __m128 a2 = _mm_setr_ps(a.coefficients[4], b.coefficients[4], 0.0f, 0.0f);
    __m128 s1 = _mm_setr_ps(a.state1, b.state1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps(a.state2, b.state2, 0.0f, 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 input = _mm_unpacklo_ps(_mm_load_ss(first + i), _mm_load_ss(second + i));
        const __m128 output = _mm_add_ps(_mm_mul_ps(input, b0), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(input, b1), _mm_mul_ps(output, a1)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(input, b2), _mm_mul_ps(output, a2));
        _mm_store_ss(first + i, output);
        // Broadcasts lane 1 into lane 0 so the single-float store writes filter b's output.
        _mm_store_ss(second + i, _mm_shuffle_ps(output, output, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    alignas(16) float lanes[4];
    _mm_store_ps(lanes, s1);
    a.state1 = lanes[0];
    b.state1 = lanes[1];
    _mm_store_ps(lanes, s2);
    a.state2 = lanes[0];
    b.state2 = lanes[1];
    a.snapStateToZero();
    b.snapStateToZero();
}
#else
void Biquad::processPair(Biquad& a, float* first, Biquad& b, float* second, int numSamples)
{
    a.process(first, numSamples);
    b.process(second, numSamples);
}
#endif
