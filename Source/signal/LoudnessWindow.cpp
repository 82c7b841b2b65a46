/*
 * Measures a sliding loudness. push runs each channel of a block through the two weighting filters
 * into workBuffer, keeps each channel's filter state in weightingStates from block to block, and
 * hands each weighted row to the SquareSumRing slots. readLoudness turns the slots' completed sums
 * into one dB value. With SSE2, channels are filtered two at a time in vector lanes, and pushTwo
 * fills four lanes from two stereo windows; every path does the scalar filter's operations in the
 * same order. push does nothing until prepare has run, and restart clears the states and slots
 * that prepare sized.
 */
#include "signal/LoudnessWindow.h"

#include "numeric/LevelConversion.h"
#include "numeric/LevelMath.h"
#include "numeric/SimdLevel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// 600 slots of 1/200 s each make up the three-second window.
constexpr int slotsPerWindow = 600;
constexpr int slotsPerSecond = 200;
constexpr float highPassHz = 60.0f;
constexpr float shelfHz = 1500.0f;
constexpr float shelfQ = 0.707f;
constexpr float shelfGain = 1.585f; // +4.0 dB
// Weight of channels 4 and 5 in the sum of mean squares.
constexpr float surroundChannelWeight = 1.4f;
// Lower bound for each channel's mean square; it is also passed to the dB conversion.
constexpr float meanSquareFloor = 1.0e-21f;
constexpr float loudnessOffsetDb = -0.621f;

bool isSurroundChannel(int channel)
{
    return channel == 4 || channel == 5;
}
} // namespace

void LoudnessWindow::prepare(int newNumChannels, int blockSize, double newSampleRate)
{
    // A negative channel count becomes 0, so the channel loops here and in push do nothing.
    numChannels = std::max(newNumChannels, 0);
    sampleRate = newSampleRate;
    // Samples per slot come from the integer part of the rate: 48000 Hz gives 240 samples (5 ms),
    // and 44100 Hz gives 220.
    slots.prepare(numChannels, slotsPerWindow, (int)sampleRate / slotsPerSecond);
    // One block of weighted samples per channel; its length caps how much of a block push takes.
    workBuffer.setSize(numChannels, std::max(blockSize, 0));

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto highPass = Coefficients::makeFirstOrderHighPass(sampleRate, highPassHz);
    const auto shelf = Coefficients::makeHighShelf(sampleRate, shelfHz, shelfQ, shelfGain);
    // JUCE keeps normalised coefficients as b0, b1, a1 for a first-order filter and as b0, b1, b2,
    // a1, a2 for a biquad, which is the order Weighting's fields follow.
    const float* hp = highPass->getRawCoefficients();
    const float* sh = shelf->getRawCoefficients();
    weighting = {hp[0], hp[1], hp[2], sh[0], sh[1], sh[2], sh[3], sh[4]};
    weightingStates.assign((size_t)numChannels, WeightingState{});

    // Set only after everything above is sized, since push and readLoudness test it before doing
    // anything.
    prepared = 1;
}

void LoudnessWindow::restart()
{
    // Coefficients and buffer sizes stay as prepare left them.
    slots.restart();
    std::fill(weightingStates.begin(), weightingStates.end(), WeightingState{});
}

void LoudnessWindow::push(const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    // Longer blocks stop here in debug builds. In release builds only the first workBuffer-length
    // samples are weighted and counted.
    jassert(buffer.getNumSamples() <= workBuffer.getNumSamples());
    const int numSamples = std::min(buffer.getNumSamples(), workBuffer.getNumSamples());
    if (numSamples <= 0)
        return;

    // Channels in pairs, both through both filters in one pass, into the work buffer.
    int channel = 0;
    // Example: five channels are weighted as the pairs 0–1 and 2–3, then channel 4 alone.
    for (; channel + 1 < numChannels; channel += 2)
        weightPair(weightingInput(buffer, channel, numSamples),
                   weightingInput(buffer, channel + 1, numSamples), channel, numSamples);
    if (channel < numChannels)
        weightChannel(weightingInput(buffer, channel, numSamples), channel, numSamples);

    // The slots are filled only after every channel is weighted, each from its own row of
    // workBuffer.
    for (channel = 0; channel < numChannels; ++channel)
        accumulateSlots(channel, numSamples);
}

void LoudnessWindow::pushTwo(LoudnessWindow& first, const juce::AudioBuffer<float>& firstBuffer,
                             LoudnessWindow& second, const juce::AudioBuffer<float>& secondBuffer)
{
    const int numSamples = firstBuffer.getNumSamples();
    // Four-lane filtering needs both windows stereo, both blocks the same non-zero length within
    // both work buffers, and the same sample rate. The coefficients depend only on the rate, so
    // the first window's serve all four lanes.
    const bool together =
        first.prepared != 0 && second.prepared != 0 && first.numChannels == 2 &&
        second.numChannels == 2 && firstBuffer.getNumChannels() >= 2 &&
        secondBuffer.getNumChannels() >= 2 && secondBuffer.getNumSamples() == numSamples &&
        numSamples > 0 && numSamples <= first.workBuffer.getNumSamples() &&
        numSamples <= second.workBuffer.getNumSamples() && first.sampleRate == second.sampleRate;
    if (!together)
    {
        first.push(firstBuffer);
        second.push(secondBuffer);
        return;
    }

    const float* firstInputs[] = {first.weightingInput(firstBuffer, 0, numSamples),
                                  first.weightingInput(firstBuffer, 1, numSamples)};
    const float* secondInputs[] = {second.weightingInput(secondBuffer, 0, numSamples),
                                   second.weightingInput(secondBuffer, 1, numSamples)};
    weightTwoPairs(first, firstInputs, second, secondInputs, numSamples);

    // Each window receives channel 0 then channel 1, as two push calls would do; the windows have
    // separate slots, so interleaving them does not change either one.
    for (int channel = 0; channel < 2; ++channel)
    {
        first.accumulateSlots(channel, numSamples);
        second.accumulateSlots(channel, numSamples);
    }
}

// Where a channel's weighting reads from: the block's channel, or the work buffer itself, cleared
// for a block flagged silent, and left as it is for a channel the block does not have.
const float* LoudnessWindow::weightingInput(const juce::AudioBuffer<float>& buffer, int channel,
                                            int numSamples)
{
    // Filtering a work-buffer row into itself works because each sample index is read before it is
    // written.
    if (channel >= buffer.getNumChannels())
        return workBuffer.getReadPointer(channel);
    // A block flagged as cleared is weighted from zeros in the work buffer instead of from its own
    // samples.
    if (buffer.hasBeenCleared())
    {
        workBuffer.clear(channel, 0, numSamples);
        return workBuffer.getReadPointer(channel);
    }
    return buffer.getReadPointer(channel);
}

namespace
{
// One sample through the first-order high-pass and the shelf, each as juce::dsp::IIR::Filter
// computes it, operation for operation.
float weightSample(float input, const LoudnessWindow::Weighting& w,
                   LoudnessWindow::WeightingState& s)
{
    const float highPassed = input * w.highPassB0 + s.highPass;
    // Transposed direct form II: the output uses the state left by the previous sample, and then
    // the state is updated. Example: from zero state with input 1, highPassed is b0 and the new
    // state is b1 − b0·a1.
    s.highPass = (input * w.highPassB1) - (highPassed * w.highPassA1);

    const float shelved = (highPassed * w.shelfB0) + s.shelf1;
    // shelf2 feeds shelf1 on the next sample, so the shelf remembers two samples back.
    s.shelf1 = (highPassed * w.shelfB1) - (shelved * w.shelfA1) + s.shelf2;
    s.shelf2 = (highPassed * w.shelfB2) - (shelved * w.shelfA2);
    return shelved;
}

// The states snap to zero (|v| <= 1e-8) at the end of every block, as JUCE's filters do.
void snapWeightingState(LoudnessWindow::WeightingState& s)
{
    juce::dsp::util::snapToZero(s.highPass);
    juce::dsp::util::snapToZero(s.shelf1);
    juce::dsp::util::snapToZero(s.shelf2);
}
} // namespace

#if defined(__SSE2__)
namespace
{
// Both channels of a pair as the two low lanes of one vector, through the same operations as
// weightSample: each lane's result is exactly the scalar one.
struct PairWeighting
{
    explicit PairWeighting(const LoudnessWindow::Weighting& w)
        : highPassB0(_mm_set1_ps(w.highPassB0)), highPassB1(_mm_set1_ps(w.highPassB1)),
          highPassA1(_mm_set1_ps(w.highPassA1)), shelfB0(_mm_set1_ps(w.shelfB0)),
          shelfB1(_mm_set1_ps(w.shelfB1)), shelfB2(_mm_set1_ps(w.shelfB2)),
          shelfA1(_mm_set1_ps(w.shelfA1)), shelfA2(_mm_set1_ps(w.shelfA2))
    {
    }

    __m128 highPassB0, highPassB1, highPassA1, shelfB0, shelfB1, shelfB2, shelfA1, shelfA2;
};

// One sample per lane through the high-pass and the shelf, with weightSample's operations in
// its order; the states move on.
inline __m128 weightLanes(__m128 input, const PairWeighting& w, __m128& highPassState,
                          __m128& shelfState1, __m128& shelfState2)
{
    const __m128 highPassed = _mm_add_ps(_mm_mul_ps(input, w.highPassB0), highPassState);
    highPassState =
        _mm_sub_ps(_mm_mul_ps(input, w.highPassB1), _mm_mul_ps(highPassed, w.highPassA1));

    const __m128 shelved = _mm_add_ps(_mm_mul_ps(highPassed, w.shelfB0), shelfState1);
    shelfState1 = _mm_add_ps(
        _mm_sub_ps(_mm_mul_ps(highPassed, w.shelfB1), _mm_mul_ps(shelved, w.shelfA1)), shelfState2);
    shelfState2 = _mm_sub_ps(_mm_mul_ps(highPassed, w.shelfB2), _mm_mul_ps(shelved, w.shelfA2));
    return shelved;
}

__m128 lanesOf(const LoudnessWindow::WeightingState& s0, const LoudnessWindow::WeightingState& s1,
               float LoudnessWindow::WeightingState::*member)
{
    // The member pointer picks which state field goes into lanes 0 and 1. Lanes 2 and 3 are zero,
    // and their results are never stored.
    return _mm_setr_ps(s0.*member, s1.*member, 0.0f, 0.0f);
}

float lane(__m128 v, int index)
{
    alignas(16) float values[4];
    // Reads a lane through memory; the 16-byte alignment is what _mm_store_ps requires.
    _mm_store_ps(values, v);
    return values[index];
}
} // namespace

QUANDREL_SCALAR_CLONES void LoudnessWindow::weightPair(const float* input0, const float* input1,
                                                       int channel, int numSamples)
{
    float* output0 = workBuffer.getWritePointer(channel);
    float* output1 = workBuffer.getWritePointer(channel + 1);
    WeightingState& state0 = weightingStates[(size_t)channel];
    WeightingState& state1 = weightingStates[(size_t)channel + 1];

    // Coefficients are broadcast to every lane once per block, and both channels' states are
    // gathered into lanes until the block ends.
    const PairWeighting w(weighting);
    __m128 highPassState = lanesOf(state0, state1, &WeightingState::highPass);
    __m128 shelfState1 = lanesOf(state0, state1, &WeightingState::shelf1);
    __m128 shelfState2 = lanesOf(state0, state1, &WeightingState::shelf2);

    for (int i = 0; i < numSamples; ++i)
    {
        // Lane 0 gets input0[i] and lane 1 gets input1[i]; the upper lanes of each load are zero.
        const __m128 input = _mm_unpacklo_ps(_mm_load_ss(input0 + i), _mm_load_ss(input1 + i));

        const __m128 shelved = weightLanes(input, w, highPassState, shelfState1, shelfState2);

        _mm_store_ss(output0 + i, shelved);
        // The shuffle brings lane 1 to lane 0, the only lane _mm_store_ss writes.
        _mm_store_ss(output1 + i, _mm_shuffle_ps(shelved, shelved, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    // The states go back to weightingStates only after the whole block has run on the vector
    // copies.
    state0 = {lane(highPassState, 0), lane(shelfState1, 0), lane(shelfState2, 0)};
    state1 = {lane(highPassState, 1), lane(shelfState1, 1), lane(shelfState2, 1)};
    snapWeightingState(state0);
    snapWeightingState(state1);
}
#else
void LoudnessWindow::weightPair(const float* input0, const float* input1, int channel,
                                int numSamples)
{
    float* output0 = workBuffer.getWritePointer(channel);
    float* output1 = workBuffer.getWritePointer(channel + 1);
    // Local copies of the states, stored back only after snapping.
    WeightingState state0 = weightingStates[(size_t)channel];
    WeightingState state1 = weightingStates[(size_t)channel + 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float x0 = input0[i];
        const float x1 = input1[i];
        output0[i] = weightSample(x0, weighting, state0);
        output1[i] = weightSample(x1, weighting, state1);
    }

    snapWeightingState(state0);
    snapWeightingState(state1);
    weightingStates[(size_t)channel] = state0;
    weightingStates[(size_t)channel + 1] = state1;
}
#endif

#if defined(__SSE2__)
// Four channels, two of each window, as the four lanes of one vector; each lane exactly as
// weightSample computes it.
QUANDREL_SCALAR_CLONES void LoudnessWindow::weightTwoPairs(LoudnessWindow& first,
                                                           const float* const* firstInputs,
                                                           LoudnessWindow& second,
                                                           const float* const* secondInputs,
                                                           int numSamples)
{
    // Lanes 0 and 1 are the first window's channels 0 and 1; lanes 2 and 3 are the second
    // window's.
    WeightingState* states[] = {&first.weightingStates[0], &first.weightingStates[1],
                                &second.weightingStates[0], &second.weightingStates[1]};
    const float* inputs[] = {firstInputs[0], firstInputs[1], secondInputs[0], secondInputs[1]};
    float* outputs[] = {first.workBuffer.getWritePointer(0), first.workBuffer.getWritePointer(1),
                        second.workBuffer.getWritePointer(0), second.workBuffer.getWritePointer(1)};

    const PairWeighting w(first.weighting);
    __m128 highPassState = _mm_setr_ps(states[0]->highPass, states[1]->highPass,
                                       states[2]->highPass, states[3]->highPass);
    __m128 shelfState1 =
        _mm_setr_ps(states[0]->shelf1, states[1]->shelf1, states[2]->shelf1, states[3]->shelf1);
    __m128 shelfState2 =
        _mm_setr_ps(states[0]->shelf2, states[1]->shelf2, states[2]->shelf2, states[3]->shelf2);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 input = _mm_setr_ps(inputs[0][i], inputs[1][i], inputs[2][i], inputs[3][i]);

        const __m128 shelved = weightLanes(input, w, highPassState, shelfState1, shelfState2);

        // Each lane's result goes to its own window's work-buffer row at the same index.
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, shelved);
        for (int k = 0; k < 4; ++k)
            outputs[k][i] = lanes[k];
    }

    for (int k = 0; k < 4; ++k)
    {
        *states[k] = {lane(highPassState, k), lane(shelfState1, k), lane(shelfState2, k)};
        snapWeightingState(*states[k]);
    }
}
#else
void LoudnessWindow::weightTwoPairs(LoudnessWindow& first, const float* const* firstInputs,
                                    LoudnessWindow& second, const float* const* secondInputs,
                                    int numSamples)
{
    // Without SSE2 the two pairs run one after the other through the scalar weightPair, which
    // computes each channel as the four-lane path does.
    first.weightPair(firstInputs[0], firstInputs[1], 0, numSamples);
    second.weightPair(secondInputs[0], secondInputs[1], 0, numSamples);
}
#endif

void LoudnessWindow::weightChannel(const float* input, int channel, int numSamples)
{
    float* output = workBuffer.getWritePointer(channel);
    // Used for a mono window or for the last channel of an odd count.
    WeightingState state = weightingStates[(size_t)channel];
    for (int i = 0; i < numSamples; ++i)
        output[i] = weightSample(input[i], weighting, state);
    snapWeightingState(state);
    weightingStates[(size_t)channel] = state;
}

QUANDREL_SCALAR_CLONES void LoudnessWindow::accumulateSlots(int channel, int numSamples)
{
    // The slots receive the weighted row, not the block's input.
    slots.push(channel, workBuffer.getReadPointer(channel), numSamples);
}

float LoudnessWindow::readLoudness() const
{
    if (prepared == 0)
        return silenceDb;

    // Every channel's completed sum is scaled by the same sample count, which gives its mean
    // square.
    const float meanScale = 1.0f / (float)slots.completedSamples();
    float weightedSum = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float completedSum = (float)slots.completedSum(channel);
        const float meanSquare = std::max(completedSum * meanScale, meanSquareFloor);
        // Example: six channels with equal mean square m sum to 4m + 2 × 1.4m = 6.8m; channel 3
        // counts like the front channels.
        weightedSum += isSurroundChannel(channel) ? surroundChannelWeight * meanSquare : meanSquare;
    }

    // The offset is applied after the conversion, and the result never falls below silenceDb.
    return std::max(powerDbFromMeanSquare(weightedSum, meanSquareFloor) + loudnessOffsetDb,
                    silenceDb);
}
