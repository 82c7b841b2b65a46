/*
 * Reads a whole file into a JUCE buffer and writes a 32-bit float WAV, both through libsndfile.
 * Each moves frames in chunks of framesPerChunk, so the scratch vector holds 65536 frames times
 * the channel count whatever the file's length. Reading sizes the buffer from the header's frame
 * count and shrinks it if fewer frames arrive. Writing stops at the first short write, and
 * sf_close always runs.
 */
#include "AudioFileIO.h"

#include <sndfile.h>

#include <vector>

namespace
{
constexpr sf_count_t framesPerChunk = 65536;
}

bool readAudioFile(const std::string& path, AudioFileData& result, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
        return false;
    }

    // AudioBuffer sizes are ints, so a frame count above INT_MAX cannot be held.
    if (info.channels < 1 || info.frames < 0 || info.samplerate <= 0 ||
        info.frames > (sf_count_t)std::numeric_limits<int>::max())
    {
        sf_close(file);
        error = "audio file '" + path + "' has no usable audio";
        return false;
    }

    const auto numChannels = info.channels;
    const auto numFrames = (int)info.frames;
    result.sampleRate = (double)info.samplerate;
    result.samples.setSize(numChannels, numFrames);

    std::vector<float> interleaved((size_t)(framesPerChunk * numChannels));
    int framesRead = 0;
    while (framesRead < numFrames)
    {
        const auto got = sf_readf_float(file, interleaved.data(), framesPerChunk);
        // Zero or a negative count ends the loop at end of file or on a read error; the buffer is
        // then trimmed below.
        if (got <= 0)
            break;
        // The second bound keeps setSample inside the buffer if the decoder yields more frames
        // than the header announced.
        for (sf_count_t frame = 0; frame < got && framesRead + frame < numFrames; ++frame)
            for (int ch = 0; ch < numChannels; ++ch)
                result.samples.setSample(ch, framesRead + (int)frame,
                                         interleaved[(size_t)(frame * numChannels + ch)]);
        framesRead += (int)got;
    }
    sf_close(file);

    if (framesRead < numFrames)
        result.samples.setSize(numChannels, framesRead, true);
    return true;
}

bool writeWavFile(const std::string& path, const juce::AudioBuffer<float>& samples,
                  double sampleRate, std::string& error)
{
    SF_INFO info{};
    info.channels = samples.getNumChannels();
    info.samplerate = (int)sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }

    const auto numChannels = samples.getNumChannels();
    const auto numFrames = samples.getNumSamples();
    std::vector<float> interleaved((size_t)(framesPerChunk * numChannels));
    bool ok = true;
    // Stops as soon as a chunk fails. For 150000 frames the chunks are 65536, 65536 and 18928.
    for (int start = 0; start < numFrames && ok; start += (int)framesPerChunk)
    {
        const auto count = std::min((int)framesPerChunk, numFrames - start);
        for (int frame = 0; frame < count; ++frame)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[(size_t)(frame * numChannels + ch)] =
                    samples.getSample(ch, start + frame);
        ok = sf_writef_float(file, interleaved.data(), count) == count;
    }

    if (!ok)
        error = "cannot write '" + path + "': " + sf_strerror(file);
    // A failure in sf_close replaces the message only when every write had succeeded.
    if (sf_close(file) != 0 && ok)
    {
        ok = false;
        error = "cannot finish writing '" + path + "'";
    }
    return ok;
}
