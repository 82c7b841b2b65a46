/*
 * Writes interleaved float frames to a descriptor through libsndfile, either as float or as 32-bit
 * integers produced here. Below 32 bits they are dithered; at 32 bits they are rounded and any
 * clipping is counted. open takes over the descriptor and closes it on each failure it returns.
 * After a successful open, close releases it: through sf_close for a normal descriptor, or
 * directly for the forward-only stream that open uses for FLAC into a pipe. close is a no-op once
 * the file is shut, and the destructor calls it and ignores its message.
 */
#include "AudioFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isPipe(int fd)
{
    struct stat facts
    {
    };
    return ::fstat(fd, &facts) == 0 && S_ISFIFO(facts.st_mode);
}
} // namespace

// Builds the virtual I/O table for a forward-only stream. position is where libsndfile believes it
// is, emitted is how many bytes have actually gone out, and the reported file length is emitted.
SF_VIRTUAL_IO AudioFileWriter::forwardStreamIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return static_cast<ForwardStream*>(user)->emitted; };
    io.seek = [](sf_count_t offset, int whence, void* user)
    {
        auto* stream = static_cast<ForwardStream*>(user);
        const sf_count_t base = whence == SEEK_CUR   ? stream->position
                                : whence == SEEK_END ? stream->emitted
                                                     : 0;
        // A seek below zero stops at zero.
        stream->position = std::max<sf_count_t>(0, base + offset);
        return stream->position;
    };
    // The stream is write-only, so reads always return nothing.
    io.read = [](void*, sf_count_t, void*) { return (sf_count_t)0; };
    io.write = [](const void* data, sf_count_t count, void* user)
    {
        auto* stream = static_cast<ForwardStream*>(user);
        const auto* bytes = static_cast<const char*>(data);
        const sf_count_t end = stream->position + count;
        // Only what lies beyond the bytes already out can still go out.
        for (sf_count_t from = std::max(stream->position, stream->emitted); from < end;)
        {
            const auto written =
                ::write(stream->fd, bytes + (from - stream->position), (size_t)(end - from));
            if (written < 0 && errno == EINTR)
                continue;
            // On a write error it returns the bytes accepted so far, so libsndfile sees a short
            // write.
            if (written <= 0)
                return (sf_count_t)(from - stream->position);
            from += written;
            stream->emitted = from;
        }
        stream->position = end;
        return count;
    };
    io.tell = [](void* user) { return static_cast<ForwardStream*>(user)->position; };
    return io;
}

SNDFILE* AudioFileWriter::openForward(int fd, SF_INFO& info)
{
    // One static table serves every writer; the per-writer state reaches the callbacks through the
    // user pointer forward.get().
    static SF_VIRTUAL_IO io = forwardStreamIo();
    forward = std::make_unique<ForwardStream>();
    forward->fd = fd;
    return sf_open_virtual(&io, SFM_WRITE, &info, forward.get());
}

AudioFileWriter::~AudioFileWriter()
{
    std::string ignored;
    close(ignored);
}

bool AudioFileWriter::open(int fd, const std::string& name, const OutputFormat& format,
                           int numChannels, double sampleRate, std::string& error)
{
    fileName = name;
    SF_INFO info{};
    info.channels = numChannels;
    // The rate is rounded rather than truncated, so 44099.6 becomes 44100.
    info.samplerate = (int)std::lround(sampleRate);
    info.format = format.sndfileFormat;
    if (!sf_format_check(&info))
    {
        ::close(fd);
        error = "cannot write " + format.description + " with " + std::to_string(numChannels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    const bool forwardOnly =
        (format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && isPipe(fd);
    file = forwardOnly ? openForward(fd, info) : sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
    {
        ::close(fd);
        forward.reset();
        error = "cannot write '" + name + "': " + sf_strerror(nullptr);
        return false;
    }
    // Leaving out the PEAK chunk keeps the bytes the same for the same audio, as the header
    // requires.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    channels = numChannels;
    integerBits = format.integerBits;
    // At 32 bits no TpdfDither is made, and toInt32 rounds instead.
    if (integerBits > 0 && integerBits < fullScaleInt32Bits)
        dither = std::make_unique<TpdfDither>(integerBits);
    return true;
}

std::int32_t AudioFileWriter::toInt32(float sample)
{
    // Full scale is 2^31: 0.5 becomes 1073741824, while 1.0 becomes 2147483648, which is clamped
    // to 2147483647 and counted as clipped.
    const double scaled = std::floor((double)sample * 2147483648.0 + 0.5);
    const double clamped = std::clamp(scaled, -2147483648.0, 2147483647.0);
    clippedWithoutDither += clamped != scaled ? 1 : 0;
    return (std::int32_t)clamped;
}

long long AudioFileWriter::clippedSamples() const
{
    // -1 marks a floating-point format, in which nothing is clipped.
    if (integerBits <= 0)
        return -1;
    return dither != nullptr ? dither->clippedSamples() : clippedWithoutDither;
}

bool AudioFileWriter::writeIntegers(const float* interleaved, long long samples, long long frames)
{
    // The scratch vector is reused across calls, so it is reallocated only when a block is larger
    // than any before.
    integerBlock.resize((size_t)samples);
    for (long long i = 0; i < samples; ++i)
        integerBlock[(size_t)i] =
            dither != nullptr ? dither->quantise(interleaved[i]) : toInt32(interleaved[i]);
    return sf_writef_int(file, integerBlock.data(), frames) == frames;
}

bool AudioFileWriter::write(const float* interleaved, long long frames, std::string& error)
{
    if (file == nullptr)
    {
        error = "'" + fileName + "' is not open";
        return false;
    }
    // Integer formats convert frames times channels samples but pass the frame count to
    // sf_writef_int.
    const bool ok = integerBits > 0 ? writeIntegers(interleaved, frames * channels, frames)
                                    : sf_writef_float(file, interleaved, frames) == frames;
    if (!ok)
        error = "cannot write '" + fileName + "': " + sf_strerror(file);
    return ok;
}

bool AudioFileWriter::close(std::string& error)
{
    if (file == nullptr)
        return true;
    const int result = sf_close(file);
    // file is cleared before any return, so a second close, such as the destructor's, returns true
    // at once.
    file = nullptr;
    if (forward != nullptr)
    {
        ::close(forward->fd);
        forward.reset();
    }
    if (result != 0)
    {
        error = "cannot finish writing '" + fileName + "': " + sf_error_number(result);
        return false;
    }
    return true;
}
