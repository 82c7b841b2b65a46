#pragma once

#include <string>
#include <utility>
#include <vector>

// Command-line options of the renderer.
struct RenderOptions
{
    std::string inputPath;  // empty: render the built-in programme
    std::string outputPath; // empty: derived from the input
    std::string snapshotPath;
    double sampleRate = 0.0; // 0: the input's rate (48000 for the built-in programme)
    int blockSize = 512;
    bool quiet = false;
    bool showHelp = false;
    std::vector<std::pair<std::string, std::string>> parameterTexts; // ID, text
};

// Parses argv. Returns false and sets `error` for bad arguments.
bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error);

const char* renderUsage();
