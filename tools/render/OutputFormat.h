#pragma once

#include <string>

// The file format an output path names by its extension, with the sample format that --bits
// asks for: a libsndfile format code, and how many bits integer samples are quantised to (0
// for floating point or a lossy codec).
class OutputFormat
{
public:
    // Chooses the format for `path`. `bits` is empty (the format's default), "16", "24", "32"
    // or "float". Returns false with a message in `error` for an extension that names no format
    // or a sample format the file format cannot hold.
    static bool forPath(const std::string& path, const std::string& bits, bool wavex,
                        OutputFormat& result, std::string& error);

    // Whether the extension names a format this class writes.
    static bool isKnownExtension(const std::string& path);

    int sndfileFormat = 0;
    int integerBits = 0;
    std::string description; // for example "WAV, 24-bit PCM"

    // Whether the file is a floating-point WAV, whose header needs WavFormatChunk's repair.
    bool isFloatWav() const;

private:
    static std::string lowerExtension(const std::string& path);
};
