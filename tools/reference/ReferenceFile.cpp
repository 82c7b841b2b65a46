/*
 * Stores reference renders as 24-bit FLAC and reads them back at their original level. Samples are
 * multiplied by storedGain on the way out and divided by it on the way in, and the render's
 * latency travels in the file's comment string. write and read share one format constant, so the
 * text snprintf produces is what sscanf parses. write refuses a buffer that would clip after
 * scaling; read refuses a file whose comment does not parse.
 */
#include "ReferenceFile.h"

#include <sndfile.h>

#include <cstdio>
#include <vector>

namespace
{
// Used by both write and read. Changing it stops read from finding the latency in files already
// written.
constexpr const char* latencyCommentFormat = "latency %d";
// "latency " is 8 characters and an int needs at most 11, so the text always fits with its
// terminator.
constexpr int commentCapacity = 32;

// Turns JUCE's per-channel layout into the frame-major order libsndfile takes, applying the gain
// as it goes: sample i of channel ch lands at i * numChannels + ch, so stereo frame 3, right
// channel, is index 7.
std::vector<float> interleave(const juce::AudioBuffer<float>& samples, float gain)
{
    const int numChannels = samples.getNumChannels();
    std::vector<float> interleaved((size_t)samples.getNumSamples() * (size_t)numChannels);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            interleaved[(size_t)(i * numChannels + ch)] = gain * samples.getSample(ch, i);
    return interleaved;
}
} // namespace

bool ReferenceFile::write(const std::string& path, const juce::AudioBuffer<float>& samples,
                          double sampleRate, int latencySamples, std::string& error)
{
    // With storedGain 0.25 the peak must stay below 4.0: a peak of 3.9 is stored as 0.975, while
    // 4.0 is rejected. The check runs before sf_open, so a rejected render leaves no file behind.
    if (samples.getMagnitude(0, samples.getNumSamples()) * storedGain >= 1.0f)
    {
        error = path + ": the output exceeds what the stored gain leaves room for";
        return false;
    }

    SF_INFO info{};
    info.samplerate = (int)sampleRate;
    info.channels = samples.getNumChannels();
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }

    char comment[commentCapacity];
    std::snprintf(comment, sizeof(comment), latencyCommentFormat, latencySamples);
    sf_set_string(file, SF_STR_COMMENT, comment);

    const auto interleaved = interleave(samples, storedGain);
    const sf_count_t frames = samples.getNumSamples();
    bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    if (!ok)
        error = "cannot write '" + path + "': " + sf_strerror(file);
    // sf_close runs even after a failed write so the handle is released; its failure replaces the
    // message only when the write had succeeded, so the first error is the one reported.
    if (sf_close(file) != 0 && ok)
    {
        error = "cannot finish '" + path + "'";
        ok = false;
    }
    return ok;
}

bool ReferenceFile::read(const std::string& path, juce::AudioBuffer<float>& samples,
                         double& sampleRate, int& latencySamples, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }

    const char* comment = sf_get_string(file, SF_STR_COMMENT);
    // sscanf returns 1 only when an integer follows "latency ", so a comment holding anything else
    // counts as no latency.
    if (comment == nullptr || std::sscanf(comment, latencyCommentFormat, &latencySamples) != 1)
    {
        sf_close(file);
        error = "'" + path + "' carries no latency";
        return false;
    }

    // The whole file is read in one call into a buffer of frames times channels floats.
    std::vector<float> interleaved((size_t)info.frames * (size_t)info.channels);
    const bool ok = sf_readf_float(file, interleaved.data(), info.frames) == info.frames;
    sf_close(file);
    if (!ok)
    {
        error = "cannot read the samples of '" + path + "'";
        return false;
    }

    // The outputs are assigned only after every check has passed. Dividing by storedGain restores
    // the level, so a stored 0.975 becomes 3.9.
    sampleRate = info.samplerate;
    samples.setSize(info.channels, (int)info.frames);
    for (int i = 0; i < (int)info.frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            samples.setSample(ch, i, interleaved[(size_t)(i * info.channels + ch)] / storedGain);
    return true;
}
