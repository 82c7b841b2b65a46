#pragma once

// Audio the renderer reads block by block: a file or the built-in programme.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    virtual int numChannels() const = 0;
    virtual double sampleRate() const = 0;

    // Reads up to `frames` interleaved frames and returns how many it read (0 at the end).
    virtual long long read(float* destination, long long frames) = 0;
};
