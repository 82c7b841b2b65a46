#include "TemporaryOutput.h"

#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int interruptedExitCode = 130;
constexpr int signalExitBase = 128;
constexpr std::size_t maxPathBytes = 4096;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The temporary files a signal handler may have to remove (one per render running at once): fixed
// buffers, each claimed before its file exists and released after it is gone, so the handler
// needs no allocation.
constexpr int maxPendingFiles = 256;
char pendingPaths[maxPendingFiles][maxPathBytes] = {};
std::atomic<int> pendingSet[maxPendingFiles] = {};

bool isCrashSignal(int signalNumber)
{
    for (const int crash : crashSignals)
        if (crash == signalNumber)
            return true;
    return false;
}

std::string folderOf(const std::string& path)
{
    const auto folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}
} // namespace

void TemporaryOutput::removeOnSignal(int signalNumber)
{
    for (int slot = 0; slot < maxPendingFiles; ++slot)
        if (pendingSet[slot].load() == 2)
            ::unlink(pendingPaths[slot]);
    if (isCrashSignal(signalNumber))
    {
        // Die of the same signal, so the exit status and any core dump stay what they were.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    ::_exit(signalNumber == SIGINT ? interruptedExitCode : signalExitBase + signalNumber);
}

void TemporaryOutput::installSignalHandlers()
{
    static std::once_flag installed;
    std::call_once(installed,
                   []
                   {
                       for (const int signalNumber : stopSignals)
                           std::signal(signalNumber, removeOnSignal);
                   });
}

void TemporaryOutput::removeAlsoOnCrash()
{
    for (const int signalNumber : crashSignals)
        std::signal(signalNumber, removeOnSignal);
}

TemporaryOutput::~TemporaryOutput()
{
    discard();
}

bool TemporaryOutput::create(const std::string& outputPath, std::string& error)
{
    installSignalHandlers();
    const auto folder = folderOf(outputPath);
    const auto pattern = (std::filesystem::path(folder) / ".quandrel-render-XXXXXX").string();
    if (pattern.size() >= maxPathBytes)
    {
        error = "the output path '" + outputPath + "' is too long";
        return false;
    }

    // A slot: 0 free, 1 claimed, 2 naming a file (that may exist).
    for (slot = 0; slot < maxPendingFiles; ++slot)
    {
        int expected = 0;
        if (pendingSet[slot].compare_exchange_strong(expected, 1))
            break;
    }
    if (slot == maxPendingFiles)
    {
        error = "cannot write '" + outputPath + "': too many files are being written at once";
        return false;
    }
    char* pendingPath = pendingPaths[slot];
    std::strncpy(pendingPath, pattern.c_str(), maxPathBytes - 1);
    // Marked before mkstemp fills in the name: until then the handler unlinks a name that
    // does not exist, afterwards the new file.
    pendingSet[slot].store(2);
    descriptor = ::mkstemp(pendingPath);
    if (descriptor < 0)
    {
        pendingSet[slot].store(0);
        error = "cannot write '" + outputPath + "': cannot create a file in '" + folder +
                "': " + std::strerror(errno);
        return false;
    }
    // The finished file gets the permissions a newly created file normally gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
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

bool TemporaryOutput::syncPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool TemporaryOutput::commit(bool noClobber, std::string& error)
{
    if (descriptor >= 0)
        ::close(takeDescriptor());
    if (!syncPath(temporaryPath, false))
    {
        error = "cannot write '" + finalPath + "': " + std::strerror(errno);
        discard();
        return false;
    }
    const int flags = noClobber ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, finalPath.c_str(), flags) != 0)
    {
        error = errno == EEXIST ? "'" + finalPath + "' exists (--no-clobber keeps it)"
                                : "cannot write '" + finalPath + "': " + std::strerror(errno);
        discard();
        return false;
    }
    pendingSet[slot].store(0);
    temporaryPath.clear();
    // The rename itself lasts once the folder is on disk; a folder that cannot be synced (some
    // network file systems) still holds the complete file.
    syncPath(folderOf(finalPath), true);
    return true;
}

void TemporaryOutput::discard()
{
    if (descriptor >= 0)
        ::close(takeDescriptor());
    if (temporaryPath.empty())
        return;
    ::unlink(temporaryPath.c_str());
    pendingSet[slot].store(0);
    temporaryPath.clear();
}

bool TemporaryOutput::writeWhole(const std::string& outputPath, const std::string& bytes,
                                 bool noClobber, std::string& error)
{
    TemporaryOutput temporary;
    if (!temporary.create(outputPath, error))
        return false;
    const int fd = temporary.descriptor;
    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = "cannot write '" + outputPath + "': " + std::strerror(errno);
            return false;
        }
        done += (std::size_t)written;
    }
    return temporary.commit(noClobber, error);
}
