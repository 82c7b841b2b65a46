/*
 * Delays one channel through a ring buffer sized by prepare. process cuts a call into pieces no
 * longer than the prepared block; each piece is copied into the ring at writePosition and then
 * copied out from delaySamples behind the piece's start, each copy split at most once where the
 * ring wraps. write moves the ring on the same way without reading. reset also rewinds
 * writePosition, but fill keeps it.
 */
#include "signal/IntegerDelay.h"

#include <algorithm>
#include <cstring>

namespace
{
void copySamples(float* destination, const float* source, int numSamples)
{
    // The second piece of a wrap split is empty whenever the copy does not reach the ring's end,
    // and a zero count skips memcpy here.
    if (numSamples > 0)
        std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(numSamples));
}
} // namespace

void IntegerDelay::prepare(int newMaxDelaySamples, int newMaxBlockSize)
{
    maxDelaySamples = std::max(0, newMaxDelaySamples);
    maxBlockSize = std::max(1, newMaxBlockSize);
    // Example: delays up to 100 and blocks of 64 give 164 samples. A 64-sample block written at p
    // ends at p + 64, and its first output, read from p − 100, is then 164 behind: the oldest
    // sample the ring still holds.
    ringSize = maxDelaySamples + maxBlockSize;
    ring.assign(static_cast<size_t>(ringSize), 0.0f);
    writePosition = 0;
    // A delay set before this prepare is kept, cut down to the new maximum.
    delaySamples = std::min(delaySamples, maxDelaySamples);
}

void IntegerDelay::reset()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    writePosition = 0;
}

void IntegerDelay::fill(float value)
{
    std::fill(ring.begin(), ring.end(), value);
}

void IntegerDelay::setDelay(int newDelaySamples)
{
    delaySamples = std::clamp(newDelaySamples, 0, maxDelaySamples);
}

void IntegerDelay::process(float* samples, int numSamples)
{
    process(samples, samples, numSamples);
}

void IntegerDelay::process(const float* input, float* output, int numSamples)
{
    if (ringSize == 0) // not prepared
        return;

    // A 150-sample call with blocks of 64 runs as pieces of 64, 64 and 22.
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processPiece(input + start, output + start, std::min(maxBlockSize, numSamples - start));
}

void IntegerDelay::write(const float* samples, int numSamples)
{
    if (ringSize == 0) // not prepared
        return;

    for (int start = 0; start < numSamples; start += maxBlockSize)
        writeToRing(samples + start, std::min(maxBlockSize, numSamples - start));
}

// The block's first output is the input delaySamples before the block's first input. After
// the block is written, that sample lies numSamples + delaySamples behind the write position,
// which the ring size (maxDelaySamples + maxBlockSize) keeps in the ring.
void IntegerDelay::processPiece(const float* input, float* output, int numSamples)
{
    const int blockStart = writePosition;
    // Writing before reading lets the in-place process work: the piece is saved in the ring before
    // output overwrites it.
    writeToRing(input, numSamples);
    if (delaySamples == 0) // the output is the input
    {
        if (output != input)
            copySamples(output, input, numSamples);
        return;
    }

    int readPosition = blockStart - delaySamples;
    // Example: ring of 164, a block starting at 10 and a delay of 100 give 10 − 100 = −90, so the
    // read starts at 74.
    if (readPosition < 0)
        readPosition += ringSize;
    readFromRing(readPosition, output, numSamples);
}

void IntegerDelay::writeToRing(const float* samples, int numSamples)
{
    const int untilWrap = std::min(numSamples, ringSize - writePosition);
    copySamples(ring.data() + writePosition, samples, untilWrap);
    copySamples(ring.data(), samples + untilWrap, numSamples - untilWrap);

    writePosition += numSamples;
    if (writePosition >= ringSize)
        writePosition -= ringSize;
}

void IntegerDelay::readFromRing(int startPosition, float* samples, int numSamples) const
{
    const int untilWrap = std::min(numSamples, ringSize - startPosition);
    copySamples(samples, ring.data() + startPosition, untilWrap);
    copySamples(samples + untilWrap, ring.data(), numSamples - untilWrap);
}
