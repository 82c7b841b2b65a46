/*
 * Lets the opening frames of a stream be read twice without seeking. readAhead pulls up to the
 * requested frames from the wrapped source into an interleaved deque. Later read calls hand those
 * frames out first and then continue straight from the wrapped source.
 */
#include "ReplayingSource.h"

#include <algorithm>
#include <vector>

ReplayingSource::ReplayingSource(AudioSource& sourceToRead) : source(sourceToRead) {}

namespace
{
constexpr long long readAheadChunkFrames = 4096;
} // namespace

const std::deque<float>& ReplayingSource::readAhead(long long frames)
{
    const auto channels = (size_t)source.numChannels();
    kept.clear();
    std::vector<float> chunk((size_t)readAheadChunkFrames * channels);
    for (long long done = 0; done < frames;)
    {
        const auto wanted = std::min(readAheadChunkFrames, frames - done);
        // A negative read count is taken as zero frames.
        const auto got = std::max(source.read(chunk.data(), wanted), 0LL);
        kept.insert(kept.end(), chunk.begin(),
                    chunk.begin() + (std::ptrdiff_t)((size_t)got * channels));
        done += got;
        // A short read means the source has ended, so read-ahead stops.
        if (got < wanted)
            break;
    }
    kept.shrink_to_fit();
    replayed = 0;
    return kept;
}

long long ReplayingSource::read(float* destination, long long frames)
{
    const auto channels = (size_t)source.numChannels();
    const auto fromKept = std::min((size_t)frames, (kept.size() - replayed) / channels);
    std::copy_n(kept.begin() + (std::ptrdiff_t)replayed, fromKept * channels, destination);
    replayed += fromKept * channels;
    // Once every kept sample has been replayed, the memory is released and later reads go straight
    // to the source.
    if (replayed == kept.size() && !kept.empty())
    {
        kept.clear();
        kept.shrink_to_fit();
        replayed = 0;
    }
    const auto rest = (long long)fromKept < frames ? source.read(destination + fromKept * channels,
                                                                 frames - (long long)fromKept)
                                                   : 0;
    return (long long)fromKept + rest;
}
