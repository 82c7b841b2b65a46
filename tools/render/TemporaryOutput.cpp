#include "TemporaryOutput.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int interruptedExitCode = 130;
constexpr std::size_t maxPathBytes = 4096;

// The one temporary file a signal handler may have to remove: a fixed buffer, written before
// the file exists and cleared after it is gone, so the handler needs no allocation.
char pendingPath[maxPathBytes] = {};
volatile std::sig_atomic_t pendingSet = 0;
} // namespace

void TemporaryOutput::removeOnSignal(int signalNumber)
{
    if (pendingSet != 0)
        ::unlink(pendingPath);
    ::_exit(signalNumber == SIGINT ? interruptedExitCode : 128 + signalNumber);
}

void TemporaryOutput::installSignalHandlers()
{
    static std::once_flag installed;
    std::call_once(installed,
                   []
                   {
                       std::signal(SIGINT, removeOnSignal);
                       std::signal(SIGTERM, removeOnSignal);
                       std::signal(SIGHUP, removeOnSignal);
                   });
}

TemporaryOutput::~TemporaryOutput()
{
    discard();
}

bool TemporaryOutput::create(const std::string& outputPath, std::string& error)
{
    installSignalHandlers();
    auto folder = std::filesystem::path(outputPath).parent_path();
    if (folder.empty())
        folder = ".";
    auto pattern = (folder / ".quandrel-render-XXXXXX").string();
    if (pattern.size() >= maxPathBytes)
    {
        error = "the output path '" + outputPath + "' is too long";
        return false;
    }

    std::strncpy(pendingPath, pattern.c_str(), maxPathBytes - 1);
    descriptor = ::mkstemp(pendingPath);
    if (descriptor < 0)
    {
        error = "cannot create a file in '" + folder.string() + "': " + std::strerror(errno);
        return false;
    }
    // The finished file gets the permissions a newly created file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    pendingSet = 1;
    temporaryPath = pendingPath;
    finalPath = outputPath;
    return true;
}

int TemporaryOutput::takeDescriptor()
{
    const int fd = descriptor;
    descriptor = -1;
    return fd;
}

bool TemporaryOutput::commit(std::string& error)
{
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
    {
        error = "cannot write '" + finalPath + "': " + std::strerror(errno);
        discard();
        return false;
    }
    pendingSet = 0;
    temporaryPath.clear();
    return true;
}

void TemporaryOutput::discard()
{
    if (descriptor >= 0)
        ::close(takeDescriptor());
    if (temporaryPath.empty())
        return;
    ::unlink(temporaryPath.c_str());
    pendingSet = 0;
    temporaryPath.clear();
}
