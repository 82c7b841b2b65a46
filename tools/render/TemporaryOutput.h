#pragma once

#include <string>

// The file a render writes before it is complete: created with a unique name in the output's
// folder (so the final rename stays on one file system and never touches any other file),
// synced to disk and renamed onto the output by commit(), and removed when the render fails,
// when this object is destroyed uncommitted (also while an exception unwinds), on SIGINT,
// SIGTERM and SIGHUP, and after removeAlsoOnCrash() on the signals of a crash.
class TemporaryOutput
{
public:
    TemporaryOutput() = default;
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Creates the file next to `outputPath`. Returns false with a message in `error`.
    bool create(const std::string& outputPath, std::string& error);

    // The open descriptor of the new file; the caller takes it over (once).
    int takeDescriptor();

    const std::string& path() const { return temporaryPath; }

    // Syncs the finished file, renames it onto the output (with `noClobber`, only if no file
    // of that name exists) and syncs the folder, so that after a crash either the old or the
    // new file is there, complete. Returns false with a message in `error`.
    bool commit(bool noClobber, std::string& error);

    // Removes the file (if it is still there).
    void discard();

    // Also removes the files on the signals of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
    // then dies of the signal as before. For a program's main(): it replaces the handlers a
    // sanitizer or debugger would install.
    static void removeAlsoOnCrash();

    // Writes `bytes` to `outputPath` the same way: a temporary file, synced, then renamed.
    static bool writeWhole(const std::string& outputPath, const std::string& bytes, bool noClobber,
                           std::string& error);

private:
    static void installSignalHandlers();
    static void removeOnSignal(int signalNumber);
    static bool syncPath(const std::string& path, bool folder);

    std::string temporaryPath;
    std::string finalPath;
    int descriptor = -1;
    int slot = -1; // this file's entry in the list the signal handler removes
};
