/*
 * Produces, stores and measures test audio, and runs the renderer as a child process. noise makes
 * deterministic samples for write to store through libsndfile; read and bytes load results back,
 * and rmsDb measures a stretch of what read returned. render forks, points the child's stdout and
 * stderr at files in the work folder, and executes the renderer there. It then collects the exit
 * code, the captured text and the peak memory. shell runs a command with both output streams
 * merged.
 */
#include "RenderFixtures.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<float> RenderFixtures::noise(int channels, long long frames, unsigned seed)
{
    std::vector<float> samples((size_t)(channels * frames));
    std::uint64_t state = seed * 2654435761ULL + 1;
    float smoothed = 0.0f;
    for (auto& sample : samples)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits of the state, divided by 2^23 and then shifted down by 1, land in [-1,
        // 1); the largest value, 16777215, gives about 0.99999988.
        const float white = (float)((double)(state >> 40) / (double)(1ULL << 23) - 1.0);
        // A one-pole low-pass of the white value tilts the spectrum towards the bass, and the
        // output mixes in a little of the white value.
        smoothed = 0.9f * smoothed + 0.1f * white;
        sample = 0.1f * white + 0.5f * smoothed;
    }
    return samples;
}

void RenderFixtures::write(const std::string& path, int channels, int sampleRate, int format,
                           const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write fixture " + path);
    // The frame count is the interleaved sample count divided by the channel count, so 9600 stereo
    // samples make 4800 frames.
    sf_writef_float(file, interleaved.data(), (sf_count_t)(interleaved.size() / channels));
    sf_close(file);
}

RenderFixtures::Audio RenderFixtures::read(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr)
        return audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    // A stream written without its length (FLAC through a pipe) is read to its end.
    std::vector<float> block(4096 * (size_t)info.channels);
    // Only got frames of the block are kept, because the final read usually fills the block only
    // partly; a return of 0 ends the loop.
    while (const auto got = sf_readf_float(file, block.data(), 4096))
        audio.samples.insert(audio.samples.end(), block.begin(),
                             block.begin() + (std::ptrdiff_t)(got * info.channels));
    sf_close(file);
    return audio;
}

std::string RenderFixtures::bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

namespace
{
std::string fileText(const std::string& path)
{
    return RenderFixtures::bytes(path);
}
} // namespace

RenderFixtures::Run RenderFixtures::render(const std::vector<std::string>& arguments,
                                           const std::string& folder, unsigned timeLimitSeconds)
{
    const auto outPath = folder + "/.stdout", errPath = folder + "/.stderr";
    const pid_t child = fork();
    if (child == 0)
    {
        // In the child, any setup failure ends with _exit(127), which skips the exit handlers and
        // unflushed stdio buffers inherited through fork.
        if (chdir(folder.c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) ||
            !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        std::vector<char*> argv{const_cast<char*>(QUANDREL_RENDER_PATH)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The pending alarm survives execv, so the default action of SIGALRM ends a renderer that
        // is still running when the limit expires.
        if (timeLimitSeconds > 0)
            alarm(timeLimitSeconds);
        execv(QUANDREL_RENDER_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Run run;
    // A killed child reports 128 plus the signal number: SIGALRM, signal 14, gives 142.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = fileText(outPath);
    run.err = fileText(errPath);
    run.maxResidentKb = usage.ru_maxrss;
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

std::string RenderFixtures::shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        while (const auto got = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

double RenderFixtures::rmsDb(const Audio& audio, double startSeconds, double seconds)
{
    const auto first = (size_t)(startSeconds * audio.sampleRate) * audio.channels;
    const auto count = (size_t)(seconds * audio.sampleRate) * audio.channels;
    double sum = 0.0;
    for (size_t i = first; i < first + count && i < audio.samples.size(); ++i)
        sum += (double)audio.samples[i] * audio.samples[i];
    // The sum is divided by the requested count even when the audio ends sooner. The 1e-30 keeps
    // the result for silence finite, at −300 dB.
    return 10.0 * std::log10(sum / (double)count + 1e-30);
}
