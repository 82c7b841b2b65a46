#pragma once

#include "AudioSource.h"

#include <sndfile.h>

#include <string>

// Reads an audio file block by block through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis and more),
// so memory stays the same whatever the file's length. Samples that are not finite (NaN, Inf)
// are counted and read as silence.
class AudioFileReader : public AudioSource
{
public:
    AudioFileReader() = default;
    ~AudioFileReader() override;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens the file, or standard input for "-". Standard input that cannot seek (a pipe) is
    // first copied to an unnamed temporary file, since libsndfile cannot decode every format
    // (FLAC) from a pipe. Returns false with a message in `error` when it cannot be read.
    bool open(const std::string& path, std::string& error);

    // Reads up to `frames` interleaved frames into `destination` and returns how many it read;
    // fewer than asked (0 at the end) once the file runs out.
    long long read(float* destination, long long frames) override;

    int numChannels() const override { return info.channels; }
    double sampleRate() const override { return (double)info.samplerate; }
    // The length the header announces.
    long long declaredFrames() const { return announcedFrames; }
    long long framesRead() const { return totalRead; }
    // Whether the file ran out before the length its header announces.
    bool endedEarly() const { return lengthKnown && reachedEnd && totalRead < declaredFrames(); }
    // Whether the length is known before reading: not for standard input, nor for a stream
    // written without it (a FLAC file written to a pipe).
    bool isLengthKnown() const { return lengthKnown; }
    // Whether the header already shows that the file holds less than it announces.
    bool knownTruncated() const { return announcedFrames > (long long)info.frames; }
    // Samples read so far that were NaN or infinite (and were read as 0).
    long long nonFiniteSamples() const { return nonFinite; }
    std::string formatName() const;

private:
    long long framesInHeader();
    static int spoolStandardInput(std::string& error);

    SNDFILE* file = nullptr;
    long long announcedFrames = 0;
    SF_INFO info{};
    long long totalRead = 0;
    long long nonFinite = 0;
    bool lengthKnown = true;
    bool reachedEnd = false;
};
