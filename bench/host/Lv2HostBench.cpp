// Runs an LV2 plug-in through JUCE's LV2 host the way bench/processor-instructions.sh measures
// the processor itself: stereo, 48 kHz, the plug-in's defaults, a noise loop of 65536 frames
// read in consecutive blocks. callgrind counts the instructions inside processHostedBlock.
//   usage: quandrel_lv2_host_bench <folder that holds the bundle> <plug-in URI> <block size>
//   <seconds>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int programmeLoopFrames = 65536; // a multiple of every block size measured
constexpr float noiseLevel = 0.4f;

void fillNoise(juce::AudioBuffer<float>& buffer, int usedChannels)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-noiseLevel, noiseLevel);
    buffer.clear();
    for (int ch = 0; ch < usedChannels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, noise(random));
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& folder,
                                                      const juce::String& uri, int blockSize)
{
    juce::AudioPluginFormatManager manager;
    auto* lv2 = new juce::LV2PluginFormat();
    manager.addFormat(lv2);
    const auto absoluteFolder = juce::File::getCurrentWorkingDirectory().getChildFile(folder);
    lv2->searchPathsForPlugins(juce::FileSearchPath(absoluteFolder.getFullPathName()), true, false);

    juce::OwnedArray<juce::PluginDescription> types;
    lv2->findAllTypesForFile(types, uri);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto plugin = manager.createPluginInstance(*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
    return plugin;
}
} // namespace

// Kept out of line so that callgrind can count what the host and the plug-in do in one block.
__attribute__((noinline)) void processHostedBlock(juce::AudioPluginInstance& plugin,
                                                  juce::AudioBuffer<float>& buffer,
                                                  juce::MidiBuffer& midi)
{
    plugin.processBlock(buffer, midi);
}

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI> <block size> <seconds>\n",
                     argv[0]);
        return 2;
    }

    const int blockSize = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    if (blockSize <= 0 || programmeLoopFrames % blockSize != 0 || !(seconds > 0.0))
    {
        std::fprintf(stderr, "the block size must divide %d and the seconds be positive\n",
                     programmeLoopFrames);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = loadPlugin(argv[1], argv[2], blockSize);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "cannot load %s from %s\n", argv[2], argv[1]);
        return 1;
    }

    // Stereo in and out; any further input (a sidechain) stays silent.
    plugin->enableAllBuses();
    plugin->prepareToPlay(sampleRate, blockSize);
    const int channels =
        std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    juce::AudioBuffer<float> programme(channels, programmeLoopFrames);
    fillNoise(programme, std::min(channels, 2));

    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    const auto numBlocks = static_cast<long>(seconds * sampleRate / blockSize);
    int position = 0;
    for (long block = 0; block < numBlocks; ++block)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom(ch, 0, programme, ch, position, blockSize);
        position = (position + blockSize) % programmeLoopFrames;
        processHostedBlock(*plugin, buffer, midi);
    }

    plugin->releaseResources();
    std::printf("%s: %ld blocks of %d frames, %d channels\n", argv[2], numBlocks, blockSize,
                channels);
    return 0;
}
