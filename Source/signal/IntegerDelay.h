#pragma once

#include <vector>

// A delay of a whole number of samples for one channel: a ring buffer written and read in
// block copies.
//
// A block is first appended to the ring (at most two contiguous pieces, split where the ring
// wraps) and then the delayed block is read from delaySamples behind the write position (again
// at most two pieces). The ring holds maxDelaySamples + maxBlockSize samples, so the oldest
// sample a block needs is still there after the block itself has been written. Positions wrap
// once per block by a comparison, never by a division. Output sample n of a stream is input
// sample n − delaySamples; before the first delaySamples inputs it is 0.
//
// The delay is set between blocks and clamped to 0..maxDelaySamples. Changing it keeps the
// history, so the next block reads the same past samples a juce::dsp::DelayLine holding the
// same inputs would. prepare allocates; the rest does not.
class IntegerDelay
{
public:
    // Sizes the ring for delays up to maxDelaySamples and blocks up to maxBlockSize samples
    // and clears it. Allocates.
    void prepare(int maxDelaySamples, int maxBlockSize);

    // Clears the history: the delayed signal starts from silence again.
    void reset();

    // Sets every remembered sample to value, as if value had been the input for as long as the
    // ring reaches back (a level line can start from "no signal" instead of 0).
    void fill(float value);

    void setDelay(int newDelaySamples);
    int getDelay() const { return delaySamples; }
    int getMaximumDelay() const { return maxDelaySamples; }

    // Delays numSamples samples in place. Longer blocks than prepared run in pieces.
    void process(float* samples, int numSamples);

    // The same, from input into output (which must not overlap).
    void process(const float* input, float* output, int numSamples);

    // Appends numSamples samples without reading the delayed signal, for a block whose delayed
    // output is not needed: the history afterwards is the same as after process.
    void write(const float* samples, int numSamples);

private:
    void processPiece(const float* input, float* output, int numSamples);
    void writeToRing(const float* samples, int numSamples);
    void readFromRing(int startPosition, float* samples, int numSamples) const;

    std::vector<float> ring;
    int ringSize = 0;
    int writePosition = 0; // where the next input sample goes
    int delaySamples = 0;
    int maxDelaySamples = 0;
    int maxBlockSize = 0;
};
