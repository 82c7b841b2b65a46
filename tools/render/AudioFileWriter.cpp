#include "AudioFileWriter.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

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
    info.samplerate = (int)std::lround(sampleRate);
    info.format = format.sndfileFormat;
    if (!sf_format_check(&info))
    {
        ::close(fd);
        error = "cannot write " + format.description + " with " + std::to_string(numChannels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
    {
        ::close(fd);
        error = "cannot write '" + name + "': " + sf_strerror(nullptr);
        return false;
    }
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    channels = numChannels;
    integerBits = format.integerBits;
    if (integerBits > 0 && integerBits < fullScaleInt32Bits)
        dither = std::make_unique<TpdfDither>(integerBits);
    return true;
}

std::int32_t AudioFileWriter::toInt32(float sample)
{
    const double scaled = std::floor((double)sample * 2147483648.0 + 0.5);
    const double clamped = std::clamp(scaled, -2147483648.0, 2147483647.0);
    clippedWithoutDither += clamped != scaled ? 1 : 0;
    return (std::int32_t)clamped;
}

long long AudioFileWriter::clippedSamples() const
{
    if (integerBits <= 0)
        return -1;
    return dither != nullptr ? dither->clippedSamples() : clippedWithoutDither;
}

bool AudioFileWriter::writeIntegers(const float* interleaved, long long samples, long long frames)
{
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
    file = nullptr;
    if (result != 0)
    {
        error = "cannot finish writing '" + fileName + "': " + sf_error_number(result);
        return false;
    }
    return true;
}
