#include "AudioFileReader.h"

AudioFileReader::~AudioFileReader()
{
    if (file != nullptr)
        sf_close(file);
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        error = "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0)
    {
        error = "'" + path + "' has no usable audio";
        return false;
    }
    return true;
}

long long AudioFileReader::read(float* destination, long long frames)
{
    if (file == nullptr || frames <= 0)
        return 0;
    const auto got = sf_readf_float(file, destination, (sf_count_t)frames);
    if (got <= 0)
        return 0;
    totalRead += got;
    return got;
}

std::string AudioFileReader::formatName() const
{
    SF_FORMAT_INFO format{};
    format.format = info.format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof(format)) != 0)
        return "audio";
    return format.name;
}
