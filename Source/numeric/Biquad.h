#pragma once

// A second-order IIR filter in transposed direct form II, computed operation for operation as
// juce::dsp::IIR::Filter computes an order-2 filter (so the results are bit-identical to it),
// with its coefficients and state in plain members: writing coefficients never allocates, and a
// cascade of two runs in one pass over the samples.
class Biquad
{
public:
    // b0, b1, b2, a1, a2, normalised so that a0 = 1: the order of juce::dsp::IIR::Coefficients'
    // raw coefficients for a second-order filter.
    static constexpr int numCoefficients = 5;

    // Passes the signal unchanged until coefficients are set.
    Biquad() = default;

    void setCoefficients(float b0, float b1, float b2, float a1, float a2);
    float coefficient(int index) const { return coefficients[index]; }

    void reset();

    // Filters in place, then flushes tiny states to zero, as the framework's filter does after
    // every block.
    void process(float* samples, int numSamples);

    // first, then second, over the same samples in one pass; the same results as running
    // first.process and then second.process.
    static void processCascade(Biquad& first, Biquad& second, float* samples, int numSamples);

    // Two filters over two channels in one pass; the same results as a.process(first) and
    // b.process(second).
    static void processPair(Biquad& a, float* first, Biquad& b, float* second, int numSamples);

private:
    void snapStateToZero();

    float coefficients[numCoefficients] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float state1 = 0.0f;
    float state2 = 0.0f;
};
