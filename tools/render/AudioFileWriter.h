#pragma once

#include "OutputFormat.h"
#include "TpdfDither.h"

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

// Writes an audio file block by block through libsndfile, in the format an OutputFormat names.
// Integer formats of 16 and 24 bits are TPDF-dithered; nothing time-dependent (no PEAK chunk)
// goes into the file, so the same audio gives the same bytes.
class AudioFileWriter
{
public:
    AudioFileWriter() = default;
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Takes over the open file descriptor `fd` (closed by close()). `name` is for messages.
    // FLAC into a pipe is written as a stream: the summary an encoder rewrites at the start of
    // a file when it ends (length, checksum) is left out rather than appended after the audio.
    bool open(int fd, const std::string& name, const OutputFormat& format, int numChannels,
              double sampleRate, std::string& error);

    // Writes `frames` interleaved frames. Returns false with a message on a write error.
    bool write(const float* interleaved, long long frames, std::string& error);

    // Samples clipped to an integer format's range so far; -1 for a floating-point format.
    long long clippedSamples() const;

    // Finishes the file. Returns false with a message when the last write or the header fails.
    bool close(std::string& error);

private:
    static constexpr int fullScaleInt32Bits = 32;

    // A descriptor that only goes forward: bytes written again over what is already out (a
    // header rewritten at the end) are dropped.
    struct ForwardStream
    {
        int fd = -1;
        sf_count_t position = 0;
        sf_count_t emitted = 0;
    };
    static SF_VIRTUAL_IO forwardStreamIo();
    SNDFILE* openForward(int fd, SF_INFO& info);

    bool writeIntegers(const float* interleaved, long long samples, long long frames);
    std::int32_t toInt32(float sample);

    SNDFILE* file = nullptr;
    std::string fileName;
    int channels = 0;
    int integerBits = 0;
    std::unique_ptr<TpdfDither> dither;
    std::vector<int> integerBlock;
    std::unique_ptr<ForwardStream> forward;
    long long clippedWithoutDither = 0;
};
