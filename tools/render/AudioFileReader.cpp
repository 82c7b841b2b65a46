/*
 * Streams interleaved frames from a file or from standard input, and works out how long the input
 * claims to be. Standard input is handed to libsndfile as a descriptor, after spooling it to a
 * nameless temporary file when it is not a regular file, and its length counts as unknown. For a
 * named file, the announced length is the larger of libsndfile's frame count and any count
 * recovered from its log. read replaces non-finite samples with zero and counts them. It also adds
 * up the frames read and latches the first short read, which endedEarly compares with the
 * announced length.
 */
#include "AudioFileReader.h"

#include "RenderPaths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Bytes of one sample in an uncompressed file; 0 for compressed formats.
long long bytesPerSample(int format)
{
    // Only the encoding bits matter here. Compressed encodings return 0, which makes
    // framesInHeader skip the byte-count recovery.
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

constexpr std::size_t spoolBufferBytes = 1 << 16;

// Copies until read returns 0 (end of input) and retries any call interrupted by a signal. The
// inner loop resends the rest of a partial write.
bool copyAll(int from, int to, std::string& error)
{
    std::string buffer(spoolBufferBytes, '\0');
    for (;;)
    {
        const auto got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;)
        {
            const auto written = ::write(to, buffer.data() + done, (size_t)(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            // A write that returns 0 is treated as a failure so the loop cannot spin without
            // progress.
            if (written <= 0)
            {
                error = std::string("cannot keep standard input in a temporary file: ") +
                        std::strerror(errno);
                return false;
            }
            done += written;
        }
    }
}

// A file with no name in the temporary folder: it disappears with its descriptor.
int unnamedTemporaryFile(std::string& error)
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    const std::string temporaryFolder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // O_TMPFILE makes a file that has no name. Where that flag is refused, mkstemp followed by an
    // immediate unlink gives the same result: the file lasts only as long as its descriptor.
    int fd = ::open(temporaryFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        auto pattern = temporaryFolder + "/.quandrel-render-stdin-XXXXXX";
        fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        error = "cannot create a temporary file in '" + temporaryFolder +
                "' for standard input: " + std::strerror(errno);
    return fd;
}
} // namespace

int AudioFileReader::spoolStandardInput(std::string& error)
{
    struct stat facts
    {
    };
    // A regular file on standard input can already seek. dup gives libsndfile a descriptor of its
    // own to close, so STDIN_FILENO stays open.
    const bool seekable = ::fstat(STDIN_FILENO, &facts) == 0 && S_ISREG(facts.st_mode);
    if (seekable)
        return ::dup(STDIN_FILENO);
    const int fd = unnamedTemporaryFile(error);
    if (fd < 0)
        return -1;
    // The copy leaves the offset at the end, so it is rewound before libsndfile reads the header.
    if (!copyAll(STDIN_FILENO, fd, error) || ::lseek(fd, 0, SEEK_SET) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

AudioFileReader::~AudioFileReader()
{
    if (file != nullptr)
        sf_close(file);
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    info = SF_INFO{};
    const bool standardInput = RenderPaths::isStandardStream(path);
    if (standardInput)
    {
        const int fd = spoolStandardInput(error);
        if (fd < 0)
            return false;
        // With SF_TRUE, sf_close also closes the spooled descriptor, which removes the nameless
        // temporary file.
        file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    }
    else
    {
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (file == nullptr)
    {
        error = "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
        return false;
    }
    // The handle stays open on this failure; the destructor's sf_close releases it.
    if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0)
    {
        error = "'" + path + "' has no usable audio";
        return false;
    }
    // libsndfile reports SF_COUNT_MAX when the header carries no length.
    lengthKnown = !standardInput && info.frames != SF_COUNT_MAX;
    // A WAV whose header announces 96000 frames but holds 48000 gives info.frames 48000 and 96000
    // from the log, so announcedFrames is 96000 and knownTruncated holds.
    announcedFrames = lengthKnown ? std::max((long long)info.frames, framesInHeader()) : 0;
    return true;
}

long long AudioFileReader::read(float* destination, long long frames)
{
    if (file == nullptr || frames <= 0)
        return 0;
    const auto got = sf_readf_float(file, destination, (sf_count_t)frames);
    // Once a read comes back short, reachedEnd stays set for good.
    reachedEnd = reachedEnd || got < frames;
    if (got <= 0)
        return 0;
    // A read of got frames fills got times the channel count floats.
    for (long long i = 0; i < got * info.channels; ++i)
        if (!std::isfinite(destination[i]))
        {
            destination[i] = 0.0f;
            ++nonFinite;
        }
    totalRead += got;
    return got;
}

std::string AudioFileReader::formatName() const
{
    SF_FORMAT_INFO format{};
    // The container bits select the entry whose name is returned; "audio" is the fallback when
    // libsndfile has none.
    format.format = info.format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof(format)) != 0)
        return "audio";
    return format.name;
}

// libsndfile shortens a WAV or AIFF file whose header announces more audio than the file holds
// to what is there, and notes the header's figures in its log.
long long AudioFileReader::framesInHeader()
{
    // The log is cut at the buffer size. When neither pattern matches, the result is 0, and the
    // max in open then keeps info.frames.
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log));
    const std::string text(log);
    std::smatch match;
    static const std::regex commFrames(R"(Frame count read from 'COMM' chunk \((\d+)\))");
    if (std::regex_search(text, match, commFrames))
        return std::stoll(match[1]);
    static const std::regex dataBytes(R"((data|SSND)\s*:\s*(\d+) \(should be)");
    // A data chunk of 400000 bytes of 16-bit stereo gives frameBytes 4, so 100000 frames.
    const long long frameBytes = bytesPerSample(info.format) * info.channels;
    if (frameBytes > 0 && std::regex_search(text, match, dataBytes))
        return std::stoll(match[2]) / frameBytes;
    return 0;
}
