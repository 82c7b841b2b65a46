#include "AudioFileReader.h"

#include "RenderPaths.h"

#include <algorithm>
#include <regex>
#include <unistd.h>

namespace
{
// Bytes of one sample in an uncompressed file; 0 for compressed formats.
long long bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}
} // namespace

AudioFileReader::~AudioFileReader()
{
    if (file != nullptr)
        sf_close(file);
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    info = SF_INFO{};
    const bool standardInput = RenderPaths::isStandardStream(path);
    file = standardInput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                         : sf_open(path.c_str(), SFM_READ, &info);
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
    lengthKnown = !standardInput && info.frames != SF_COUNT_MAX;
    announcedFrames = lengthKnown ? std::max((long long)info.frames, framesInHeader()) : 0;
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

// libsndfile shortens a WAV or AIFF file whose header announces more audio than the file holds
// to what is there, and notes the header's figures in its log.
long long AudioFileReader::framesInHeader()
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log));
    const std::string text(log);
    std::smatch match;
    static const std::regex commFrames(R"(Frame count read from 'COMM' chunk \((\d+)\))");
    if (std::regex_search(text, match, commFrames))
        return std::stoll(match[1]);
    static const std::regex dataBytes(R"((data|SSND)\s*:\s*(\d+) \(should be)");
    const long long frameBytes = bytesPerSample(info.format) * info.channels;
    if (frameBytes > 0 && std::regex_search(text, match, dataBytes))
        return std::stoll(match[2]) / frameBytes;
    return 0;
}
