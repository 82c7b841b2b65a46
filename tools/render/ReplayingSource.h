#pragma once

#include "AudioSource.h"

#include <cstddef>
#include <deque>

// An audio source whose opening frames can be read ahead once (to settle the processor) and
// are then read again from the start, without seeking: the source may be a pipe.
class ReplayingSource : public AudioSource
{
public:
    explicit ReplayingSource(AudioSource& source);

    int numChannels() const override { return source.numChannels(); }
    double sampleRate() const override { return source.sampleRate(); }

    // Reads up to `frames` opening frames ahead and keeps them (interleaved) for replay; returns
    // them. The memory kept is that of the frames the source really has, never more than
    // `frames`: a deque grows in small pieces, without a vector's spare capacity or copies.
    const std::deque<float>& readAhead(long long frames);

    long long read(float* destination, long long frames) override;

private:
    AudioSource& source;
    std::deque<float> kept;
    std::size_t replayed = 0;
};
