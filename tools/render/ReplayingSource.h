#pragma once

#include "AudioSource.h"

#include <cstddef>
#include <vector>

// An audio source whose opening frames can be read ahead once (to settle the processor) and
// are then read again from the start, without seeking: the source may be a pipe.
class ReplayingSource : public AudioSource
{
public:
    explicit ReplayingSource(AudioSource& source);

    int numChannels() const override { return source.numChannels(); }
    double sampleRate() const override { return source.sampleRate(); }

    // Reads up to `frames` opening frames ahead and keeps them for replay; returns them.
    const std::vector<float>& readAhead(long long frames);

    long long read(float* destination, long long frames) override;

private:
    AudioSource& source;
    std::vector<float> kept;
    std::size_t replayed = 0;
};
