#pragma once

#include <string>

// The file a render writes before it is complete: created with a unique name in the output's
// folder (so the final rename stays on one file system and never touches any other file),
// renamed onto the output by commit(), and removed when the render fails, when this object is
// destroyed uncommitted, and on SIGINT or SIGTERM.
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

    // Renames the finished file onto the output. Returns false with a message in `error`.
    bool commit(std::string& error);

    // Removes the file (if it is still there).
    void discard();

private:
    static void installSignalHandlers();
    static void removeOnSignal(int signalNumber);

    std::string temporaryPath;
    std::string finalPath;
    int descriptor = -1;
};
