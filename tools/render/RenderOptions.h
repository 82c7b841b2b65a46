#pragma once

#include <string>
#include <utility>
#include <vector>

// Command-line options of the renderer.
struct RenderOptions
{
    static constexpr double defaultSettleSeconds = 30.0;

    std::vector<std::string> inputPaths; // empty: render the built-in programme
    std::string outputPath;              // empty: derived from the input; ending in '/': a folder
    std::string snapshotPath;
    std::string plotPath;
    std::string sidechainPath;
    std::string statePath;
    std::string saveStatePath;
    std::string reportJsonPath; // "-": standard output
    std::string bits;           // empty: the format's default; 16, 24, 32 or float
    std::string streamType;     // the format written to standard output (-o -); empty: FLAC into
                                // a pipe, WAV into a file
    double sampleRate = 0.0;    // 0: the input's rate (48000 for the built-in programme)
    double settleSeconds = defaultSettleSeconds;
    bool limitTruePeak = false; // --ceiling: a true-peak limiter after the processor
    double ceilingDbtp = 0.0;
    int blockSize = 512;
    int jobs = 1; // renders at once
    bool clamp = false;
    bool allowTruncated = false;
    bool wavex = false;
    bool noClobber = false;
    bool noMeters = false; // no loudness, peak or reduction figures (for speed)
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
    std::vector<std::pair<std::string, std::string>> parameterTexts; // ID, text
};

// Parses argv. Returns false and sets `error` for bad arguments.
bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error);

const char* renderUsage();

// The sample rates the processor runs at, for messages: "8000 to 768000 Hz".
std::string supportedRatesText();
