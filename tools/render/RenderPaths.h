#pragma once

#include <string>
#include <vector>

// Where a render reads and writes, checked before any audio is read.
class RenderPaths
{
public:
    // The name that stands for standard input (as the input) or standard output (as -o).
    static constexpr const char* standardStream = "-";
    static bool isStandardStream(const std::string& path) { return path == standardStream; }

    // Checks that `path` is a readable file (not a folder). Returns false with a message.
    static bool checkInput(const std::string& path, const std::string& role, std::string& error);

    // The output for `inputPath` (empty: the built-in programme): `outputOption` itself, or the
    // default name (<input>-quandrel.wav) in the input's folder or in the folder `outputOption`
    // names (ending in '/' or an existing folder). Returns false with a message.
    static bool outputFor(const std::string& inputPath, const std::string& outputOption,
                          std::string& outputPath, std::string& error);

    // Whether `outputOption` names a folder for several inputs.
    static bool namesFolder(const std::string& outputOption);

    // Checks that the output's folder exists and is writable, that the output is not a folder,
    // that it is none of `readPaths` (the same file also through symlinks or hard links) and,
    // with `noClobber`, that it does not exist yet.
    static bool checkOutput(const std::string& outputPath,
                            const std::vector<std::string>& readPaths, bool noClobber,
                            std::string& error);

    // Whether two paths name the same file: the same inode when both exist, else the same
    // absolute path once symbolic links, "." and ".." are resolved.
    static bool samePlace(const std::string& a, const std::string& b);

    // Creates the folder `outputOption` names when it ends in '/' and does not exist (only that
    // folder, not its parents). Sets `created` when it did. Returns false with a message.
    static bool createOutputFolder(const std::string& outputOption, bool& created,
                                   std::string& error);

    // `path` with `suffix` before its extension: plot.png, "-mix" -> plot-mix.png.
    static std::string withSuffix(const std::string& path, const std::string& suffix);

    // The name of an input without folder and extension ("programme" for the built-in one).
    static std::string stem(const std::string& inputPath);

private:
    static std::string defaultName(const std::string& inputPath);
    static bool sameFile(const std::string& a, const std::string& b);
};
