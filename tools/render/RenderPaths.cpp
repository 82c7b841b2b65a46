/*
 * Validates and derives the file paths a render touches before any audio is processed. Inputs must
 * exist, be readable and not be folders. An output is taken as given, or built from the input's
 * stem plus "-quandrel.wav" in the input's folder or in a named folder. checkOutput then confirms
 * that the target folder is writable and that the output matches no file the render reads,
 * comparing by device and inode and then by resolved absolute path. Each check returns false with
 * a message naming the path, and "-" stands for a standard stream throughout.
 */
#include "RenderPaths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool RenderPaths::checkInput(const std::string& path, const std::string& role, std::string& error)
{
    // "-" passes only for the role "input"; any other role fails, since only the input can come
    // from standard input.
    if (isStandardStream(path))
    {
        if (role == "input")
            return true;
        error = "only the input can come from standard input, not the " + role;
        return false;
    }
    struct stat facts
    {
    };
    // errno is read straight after stat fails, so ENOENT gets a plain message and other failures
    // get their system text.
    if (::stat(path.c_str(), &facts) != 0)
    {
        error = role + " '" + path + "' " +
                (errno == ENOENT ? std::string("does not exist") : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(facts.st_mode))
    {
        error = role + " '" + path + "' is a folder, not an audio file";
        return false;
    }
    // A successful stat does not prove the file can be opened, so read permission is checked
    // separately.
    if (::access(path.c_str(), R_OK) != 0)
    {
        error = "cannot read " + role + " '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string RenderPaths::defaultName(const std::string& inputPath)
{
    // An empty input means the built-in programme, which has no stem to build a name from.
    if (inputPath.empty())
        return "quandrel-default.wav";
    // stem drops the folder and the last extension: "/a/song.flac" -> "song-quandrel.wav".
    return fs::path(inputPath).stem().string() + "-quandrel.wav";
}

bool RenderPaths::namesFolder(const std::string& outputOption)
{
    std::error_code ec;
    // A trailing '/' counts as a folder even before it exists, so createOutputFolder can make it
    // later. Otherwise the path must already be a directory, and an is_directory error counts as
    // not a folder.
    return !outputOption.empty() &&
           (outputOption.back() == '/' || fs::is_directory(outputOption, ec));
}

bool RenderPaths::outputFor(const std::string& inputPath, const std::string& outputOption,
                            std::string& outputPath, std::string& error)
{
    // Standard input has no name to derive a default from, so it needs an explicit file or "-".
    if (isStandardStream(inputPath) && (outputOption.empty() || namesFolder(outputOption)))
    {
        error = "audio from standard input needs an output file: -o FILE, or -o - for standard "
                "output";
        return false;
    }
    if (outputOption.empty())
    {
        // "dir/take.wav" -> "dir/take-quandrel.wav". For the built-in programme the parent is
        // empty, so the name is relative to the current folder.
        outputPath = (fs::path(inputPath).parent_path() / defaultName(inputPath)).string();
        return true;
    }
    if (!namesFolder(outputOption))
    {
        outputPath = outputOption;
        return true;
    }
    std::error_code ec;
    // Reached for an option ending in '/' that namesFolder accepted without it existing; this
    // fails unless createOutputFolder ran first.
    if (!fs::is_directory(outputOption, ec))
    {
        error = "the output folder '" + outputOption + "' does not exist";
        return false;
    }
    outputPath = (fs::path(outputOption) / defaultName(inputPath)).string();
    return true;
}

bool RenderPaths::sameFile(const std::string& a, const std::string& b)
{
    struct stat first
    {
    }, second{};
    // If either path is missing, stat fails and this returns false, leaving samePlace to compare
    // paths instead.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool RenderPaths::samePlace(const std::string& a, const std::string& b)
{
    if (sameFile(a, b))
        return true;
    std::error_code ec, otherEc;
    // weakly_canonical resolves links only for the part that exists, so a not-yet-written output
    // still matches an input reached through symlinks or "..". An error on either side gives
    // false.
    const auto first = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const auto second = fs::weakly_canonical(fs::absolute(b, otherEc), otherEc);
    return !ec && !otherEc && first == second;
}

bool RenderPaths::createOutputFolder(const std::string& outputOption, bool& created,
                                     std::string& error)
{
    created = false;
    std::error_code ec;
    // Nothing to create for an empty option, a plain file name or a folder that already exists.
    if (outputOption.empty() || outputOption.back() != '/' || fs::is_directory(outputOption, ec))
        return true;
    // create_directory makes only the last component; a missing parent leaves `created` false with
    // ec set.
    created = fs::create_directory(outputOption, ec);
    // Another render started beside this one (xargs -P, parallel) may have made it meanwhile.
    if (!created && !fs::is_directory(outputOption))
    {
        error = "cannot create the output folder '" + outputOption + "'" +
                (ec ? ": " + ec.message() : std::string());
        return false;
    }
    return true;
}

std::string RenderPaths::withSuffix(const std::string& path, const std::string& suffix)
{
    const fs::path original(path);
    // "out/plot.png" with "-mix" -> "out/plot-mix.png"; a name without an extension just gets the
    // suffix appended.
    return (original.parent_path() /
            (original.stem().string() + suffix + original.extension().string()))
        .string();
}

std::string RenderPaths::stem(const std::string& inputPath)
{
    return inputPath.empty() ? std::string("programme") : fs::path(inputPath).stem().string();
}

bool RenderPaths::checkOutput(const std::string& outputPath,
                              const std::vector<std::string>& readPaths, bool noClobber,
                              std::string& error)
{
    // "-" writes to standard output, so no folder or overwrite checks apply.
    if (isStandardStream(outputPath))
        return true;
    auto folder = fs::path(outputPath).parent_path();
    // A bare file name has an empty parent, meaning the current folder.
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
    {
        error = "cannot write '" + outputPath + "': the folder '" + folder.string() +
                "' does not exist";
        return false;
    }
    // Adding an entry to a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
    {
        error = "cannot write '" + outputPath + "': the folder '" + folder.string() +
                "' is not writable";
        return false;
    }
    if (fs::is_directory(outputPath, ec))
    {
        error = "the output '" + outputPath + "' is a folder";
        return false;
    }
    // symlink_status also reports a dangling symlink as present, so --no-clobber refuses to write
    // through one.
    if (noClobber && fs::symlink_status(outputPath, ec).type() != fs::file_type::not_found)
    {
        error = "'" + outputPath + "' exists (--no-clobber keeps it)";
        return false;
    }
    // Each read path goes through samePlace, so a hard link or symlink to an input is refused as
    // well.
    for (const auto& readPath : readPaths)
        if (samePlace(outputPath, readPath))
        {
            error = "the output '" + outputPath + "' would overwrite '" + readPath +
                    "', which this render reads";
            return false;
        }
    return true;
}
