#pragma once

#include <functional>
#include <string>
#include <vector>

// Small audio files for the renderer's tests, and ways to run the renderer and read what it
// wrote.
class RenderFixtures
{
public:
    struct Audio
    {
        int channels = 0;
        int sampleRate = 0;
        int format = 0;             // libsndfile format code
        std::vector<float> samples; // interleaved
        long long frames() const { return channels > 0 ? (long long)samples.size() / channels : 0; }
    };

    struct Run
    {
        int exitCode = -1;
        std::string out, err;
        long maxResidentKb = 0;
    };

    // Deterministic pink-ish noise at about -20 dBFS.
    static std::vector<float> noise(int channels, long long frames, unsigned seed);

    static void write(const std::string& path, int channels, int sampleRate, int format,
                      const std::vector<float>& interleaved);
    static Audio read(const std::string& path);
    static std::string bytes(const std::string& path);

    // Runs the renderer with `arguments` in `folder`; with `timeLimitSeconds`, a renderer still
    // running then is killed by SIGALRM (exit code 142).
    static Run render(const std::vector<std::string>& arguments, const std::string& folder,
                      unsigned timeLimitSeconds = 0);

    // Runs a shell command and returns its standard output and error together.
    static std::string shell(const std::string& command);

    // Root-mean-square level in dB of the frames from `startSeconds` for `seconds`.
    static double rmsDb(const Audio& audio, double startSeconds, double seconds);
};
