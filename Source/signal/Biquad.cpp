/*
 * Runs a second-order IIR filter in transposed direct form II, with coefficients b0, b1, b2, a1,
 * a2 and a0 taken as 1. process runs one filter over a buffer in place, and processCascade runs
 * two filters in series, sample by sample, in one pass. Both copy the state into locals for the
 * loop and write it back once. They then flush tiny state values to zero so that a decay into
 * silence does not leave denormals.
 */
#include "signal/Biquad.h"

#include "signal/SimdLevel.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
struct Coefficients
{
    float b0, b1, b2, a1, a2;
};

// One sample through the filter; the state moves on.
inline float filterSample(float input, const Coefficients& c, float& state1, float& state2)
{
    // The two states carry parts of later outputs: state1 feeds the next sample and state2 the one
    // after. a1 and a2 are subtracted, so the denominator is 1 + a1 z^-1 + a2 z^-2.
    const float output = (input * c.b0) + state1;
    state1 = (input * c.b1) - (output * c.a1) + state2;
    state2 = (input * c.b2) - (output * c.a2);
    return output;
}
} // namespace

void Biquad::setCoefficients(float b0, float b1, float b2, float a1, float a2)
{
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
        // Gives the same result as first.process followed by second.process over the block.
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
