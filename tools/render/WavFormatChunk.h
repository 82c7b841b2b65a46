#pragma once

#include <string>

// libsndfile writes the fmt chunk of a floating-point WAV file without the two-byte extension
// size that every format other than integer PCM carries, and some readers warn about it. The
// file's header has room to add it without moving the audio: a "PAD " chunk follows the fmt and
// "fact" chunks, and it gives up two of its bytes.
class WavFormatChunk
{
public:
    // Adds the extension size (0) to the fmt chunk of the WAV file at `path` when it lacks one.
    // Returns false with a message when the header cannot be read or written.
    static bool addExtensionSize(const std::string& path, std::string& error);
};
