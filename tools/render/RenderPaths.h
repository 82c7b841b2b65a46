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

    // Checks that the output's folder exists and is writable, that the output is not a folder
    // and that it is none of `readPaths` (the same file also through symlinks or hard links).
    static bool checkOutput(const std::string& outputPath,
                            const std::vector<std::string>& readPaths, std::string& error);

private:
    static std::string defaultName(const std::string& inputPath);
    static bool sameFile(const std::string& a, const std::string& b);
};
