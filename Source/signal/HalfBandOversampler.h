#pragma once

#include "numeric/SimdLevel.h"

#include <vector>

// A 2x up- and down-sampler built from two linear-phase half-band FIR low-passes, designed by
// juce::dsp::FilterDesign's half-band equiripple method, and computed block-wise in polyphase
// form.
//
// A half-band filter of 4m + 3 taps has its centre tap (0.5) at index 2m + 1 and every other
// tap at an even distance from the centre equal to zero; the remaining taps come in m + 1
// symmetric pairs. Up-sampling by two therefore splits into
//   even output:  sum over pairs of c[j] * (u[n - 2m - 1 + j] + u[n - j])   (u = 2x)
//   odd output:   0.5 * u[n - m]
// and down-sampling into the pair sum over the even input samples plus the centre tap times
// an odd input sample m + 1 steps old. The sums are formed in the same order as
// juce::dsp::Oversampling's FIR stage (pairs from the outermost inwards, starting at zero,
// the centre tap last), so the results are bit-identical to it.
//
// Each filter keeps a history of its last inputs in front of the current block: a block is
// appended, filtered in one pass and the tail moved to the front once per block. The output
// kernels are written once over a lane type (HalfBandOversamplerLanes.inl) and run with as many
// outputs per step as the lanes SimdLevel allows hold (eight with AVX2, four with SSE2), one at a
// time for the rest of a block. Every lane forms its output by the same operations, so all paths
// give identical results. prepare allocates; reset and processing do not.
class HalfBandOversampler
{
public:
    static constexpr int factor = 2;

    struct Design
    {
        float transitionWidthUp = 0.05f;
        float stopbandDbUp = -90.0f;
        float transitionWidthDown = 0.06f;
        float stopbandDbDown = -75.0f;
    };

    // Designs both filters and sizes the histories for blocks of up to maxBlockSize host-rate
    // samples, then clears the state. Allocates. Without a design, the dynamics channel's:
    // 0.05 and -90 dB up, 0.06 and -75 dB down.
    void prepare(int maxBlockSize);
    void prepare(int maxBlockSize, const Design& design);

    // Clears both filters' histories.
    void reset();

    // Writes 2 * numSamples oversampled samples; input and output must not overlap. Longer
    // blocks than prepared are processed in pieces.
    void processUp(const float* input, float* oversampled, int numSamples);

    // Reads 2 * numSamples oversampled samples and writes numSamples host-rate samples; output
    // may be the same pointer as oversampled (each piece is read before it is written).
    void processDown(const float* oversampled, float* output, int numSamples);

    // Latency of up- plus down-sampling in host-rate samples, as juce::dsp::Oversampling
    // reports it: half the sum of the filter orders, divided by the factor.
    float getLatencyInSamples() const { return latencySamples; }

    int getUpFilterOrder() const { return up.order; }
    int getDownFilterOrder() const { return down.order; }

private:
    // One half-band filter reduced to what the polyphase sums need.
    struct HalfBandFilter
    {
        std::vector<float> pairCoeffs; // outermost pair first
        float centreCoeff = 0.0f;
        int order = 0;

        int numPairs() const { return static_cast<int>(pairCoeffs.size()); }
        // Distance between the two samples of the outermost pair, in input samples of the
        // polyphase branch: 2m + 1.
        int pairSpan() const { return 2 * numPairs() - 1; }
    };

    static HalfBandFilter designFilter(float transitionWidth, float stopbandDb);

    void upBlock(const float* input, float* oversampled, int numSamples);
    void downBlock(const float* oversampled, float* output, int numSamples);

    HalfBandFilter up;
    HalfBandFilter down;
    // Each history holds its filter's span of past inputs followed by the current block.
    std::vector<float> upHistory;       // 2x the host-rate input
    std::vector<float> downEvenHistory; // even oversampled samples
    std::vector<float> downOddHistory;  // odd oversampled samples, numPairs() behind
    int maxBlockSize = 0;
    float latencySamples = 0.0f;
};
