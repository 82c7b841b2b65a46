#include "ReplayingSource.h"

#include <algorithm>

ReplayingSource::ReplayingSource(AudioSource& sourceToRead) : source(sourceToRead) {}

const std::vector<float>& ReplayingSource::readAhead(long long frames)
{
    const auto channels = (size_t)source.numChannels();
    kept.resize((size_t)frames * channels);
    const auto got = source.read(kept.data(), frames);
    kept.resize((size_t)got * channels);
    replayed = 0;
    return kept;
}

long long ReplayingSource::read(float* destination, long long frames)
{
    const auto channels = (size_t)source.numChannels();
    const auto fromKept = std::min((size_t)frames, (kept.size() - replayed) / channels);
    std::copy_n(kept.data() + replayed, fromKept * channels, destination);
    replayed += fromKept * channels;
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
