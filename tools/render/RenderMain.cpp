// quandrel-render: runs the plug-in's processor over an audio file the way a host does.

#include "AudioFileIO.h"
#include "DefaultProgramme.h"
#include "EditorSnapshot.h"
#include "RenderOptions.h"

#include "processor/QuandrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <ebur128.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>

namespace
{
constexpr double defaultProgrammeRate = 48000.0;
constexpr double progressMinimumSeconds = 30.0;
constexpr float shownEditorScale = 0.55f;

int fail(const std::string& message)
{
    std::cerr << "quandrel-render: " << message << "\n";
    return 1;
}

bool isValidParameterText(const juce::RangedAudioParameter& parameter, const std::string& text)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        static const std::regex switchText("^\\s*(on|off|yes|no|true|false|1|0)\\s*$",
                                           std::regex::icase);
        return std::regex_match(text, switchText);
    }
    static const std::regex leadingNumber("^\\s*[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+).*$");
    return std::regex_match(text, leadingNumber);
}

bool applyParameters(QuandrelAudioProcessor& processor, const RenderOptions& options,
                     std::string& error)
{
    for (const auto& [id, text] : options.parameterTexts)
    {
        auto* parameter = processor.parameters.getParameter(juce::String(id));
        if (parameter == nullptr)
        {
            error = "unknown parameter ID '" + id + "' (IDs are " +
                    QuandrelAudioProcessor::parameterIds().joinIntoString(", ").toStdString() + ")";
            return false;
        }
        if (!isValidParameterText(*parameter, text))
        {
            error = "cannot read '" + text + "' as a value of " + id;
            return false;
        }
        parameter->setValueNotifyingHost(parameter->getValueForText(juce::String(text).trim()));
    }
    return true;
}

bool isSameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
        return std::filesystem::equivalent(a, b, ec);
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// editor.png -> editor-full.png
std::string fullSizeSnapshotPath(const std::string& shownPath)
{
    std::filesystem::path path(shownPath);
    const auto extension = path.has_extension() ? path.extension().string() : std::string(".png");
    return (path.parent_path() / (path.stem().string() + "-full" + extension)).string();
}

std::string defaultOutputPath(const std::string& inputPath)
{
    if (inputPath.empty())
        return "quandrel-default.wav";
    std::filesystem::path path(inputPath);
    return (path.parent_path() / (path.stem().string() + "-quandrel.wav")).string();
}

double peakDbfs(const juce::AudioBuffer<float>& buffer)
{
    const float peak = buffer.getMagnitude(0, buffer.getNumSamples());
    return peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
}

double integratedLoudness(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto numChannels = (unsigned)buffer.getNumChannels();
    ebur128_state* state = ebur128_init(numChannels, (unsigned long)sampleRate, EBUR128_MODE_I);
    if (state == nullptr)
        return -HUGE_VAL;

    std::vector<float> interleaved((size_t)buffer.getNumSamples() * numChannels);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (unsigned ch = 0; ch < numChannels; ++ch)
            interleaved[(size_t)i * numChannels + ch] = buffer.getSample((int)ch, i);
    ebur128_add_frames_float(state, interleaved.data(), (size_t)buffer.getNumSamples());

    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
        loudness = -HUGE_VAL;
    ebur128_destroy(&state);
    return loudness;
}

std::string formatLoudness(double lufs)
{
    if (!std::isfinite(lufs))
        return "-inf LUFS";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f LUFS", lufs);
    return text;
}

std::string formatDb(double db)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f dBFS", db);
    return text;
}

class ProgressDisplay
{
public:
    explicit ProgressDisplay(bool enabled) : shown(enabled) {}

    void update(int done, int total)
    {
        if (!shown || total <= 0)
            return;
        const int percent = (int)((int64_t)done * 100 / total);
        if (percent != lastPercent)
        {
            lastPercent = percent;
            std::fprintf(stderr, "\rrendering %3d%%", percent);
            std::fflush(stderr);
        }
    }

    void finish()
    {
        if (shown)
            std::fprintf(stderr, "\r               \r");
    }

private:
    bool shown;
    int lastPercent = -1;
};

// Runs the processor over the input in host-sized blocks and returns the output aligned with the
// input: the reported latency is skipped at the start and flushed with silence at the end.
// Gain reduction of the two dynamics channels (compressor plus gate), sampled after every block.
struct ReductionStatistics
{
    double sumDb[2] = {0.0, 0.0};
    float maximumDb[2] = {0.0f, 0.0f};
    int blocks = 0;

    void add(const DisplayValues& display)
    {
        for (int k = 0; k < 2; ++k)
        {
            const auto& channel = display.channels[(size_t)k];
            const float reductionDb = channel.gainReductionDb.load(DisplayValues::order) +
                                      channel.gateGainDb.load(DisplayValues::order);
            sumDb[k] += reductionDb;
            maximumDb[k] = std::max(maximumDb[k], reductionDb);
        }
        ++blocks;
    }

    double averageDb(int k) const { return blocks > 0 ? sumDb[k] / blocks : 0.0; }
};

juce::AudioBuffer<float> renderThrough(QuandrelAudioProcessor& processor,
                                       const juce::AudioBuffer<float>& input, int blockSize,
                                       int latencySamples, ProgressDisplay& progress,
                                       ReductionStatistics& reduction, EditorSnapshot* editor)
{
    const int numChannels = input.getNumChannels();
    const int inputLength = input.getNumSamples();
    const int totalLength = inputLength + latencySamples;
    const int hostChannels =
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    juce::AudioBuffer<float> output(numChannels, inputLength);
    output.clear();
    juce::AudioBuffer<float> hostBuffer(hostChannels, blockSize);
    juce::MidiBuffer midi;
    const double sampleRate = processor.getSampleRate();
    double secondsSinceTick = 0.0;

    for (int start = 0; start < totalLength; start += blockSize)
    {
        const int count = std::min(blockSize, totalLength - start);
        hostBuffer.setSize(hostChannels, count, false, false, true);
        hostBuffer.clear();
        const int available = std::max(0, std::min(count, inputLength - start));
        for (int ch = 0; ch < numChannels; ++ch)
            if (available > 0)
                hostBuffer.copyFrom(ch, 0, input, ch, start, available);

        processor.processBlock(hostBuffer, midi);
        reduction.add(processor.display);

        // An open editor polls the processor every 16 ms of audio, as it would in a host.
        secondsSinceTick += count / sampleRate;
        for (; editor != nullptr && secondsSinceTick >= EditorSnapshot::tickSeconds;
             secondsSinceTick -= EditorSnapshot::tickSeconds)
            editor->tick();

        // Output sample s belongs to input sample s - latency.
        for (int i = 0; i < count; ++i)
        {
            const int target = start + i - latencySamples;
            if (target < 0 || target >= inputLength)
                continue;
            for (int ch = 0; ch < numChannels; ++ch)
                output.setSample(ch, target, hostBuffer.getSample(ch, i));
        }
        progress.update(start + count, totalLength);
    }
    progress.finish();
    return output;
}
} // namespace

int main(int argc, char* argv[])
{
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(argc, argv, options, error))
        return fail(error + "\n\n" + renderUsage());
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    AudioFileData source;
    if (options.inputPath.empty())
    {
        source.sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultProgrammeRate;
        source.samples = synthesiseDefaultProgramme(source.sampleRate);
    }
    else
    {
        if (!std::filesystem::is_regular_file(options.inputPath))
            return fail("input file '" + options.inputPath + "' does not exist");
        if (!readAudioFile(options.inputPath, source, error))
            return fail(error);
        if (options.sampleRate > 0.0 && options.sampleRate != source.sampleRate)
            return fail("--rate applies to the built-in programme only; '" + options.inputPath +
                        "' is at " + std::to_string((int)source.sampleRate) +
                        " Hz (convert it first, for example with sox)");
    }

    const int numChannels = source.samples.getNumChannels();
    if (numChannels < 1 || numChannels > 2)
        return fail("the plug-in takes mono or stereo audio; the input has " +
                    std::to_string(numChannels) + " channels");

    const auto outputPath =
        options.outputPath.empty() ? defaultOutputPath(options.inputPath) : options.outputPath;
    if (!options.inputPath.empty() && isSameFile(options.inputPath, outputPath))
        return fail("the output '" + outputPath + "' would overwrite the input");

    QuandrelAudioProcessor processor;
    if (numChannels == 1)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
        if (!processor.setBusesLayout(layout))
            return fail("the processor refused a mono layout");
    }
    if (!applyParameters(processor, options, error))
        return fail(error);

    processor.setRateAndBufferSizeDetails(source.sampleRate, options.blockSize);
    processor.prepareToPlay(source.sampleRate, options.blockSize);
    const int latencySamples = processor.getLatencySamples();

    const bool showProgress =
        isatty(STDERR_FILENO) != 0 && !options.quiet &&
        source.samples.getNumSamples() > progressMinimumSeconds * source.sampleRate;
    ProgressDisplay progress(showProgress);

    std::unique_ptr<EditorSnapshot> editor;
    if (!options.snapshotPath.empty())
    {
        editor = std::make_unique<EditorSnapshot>(processor);
        if (!editor->open(error))
            return fail(error);
    }

    ReductionStatistics reduction;
    const auto startTime = std::chrono::steady_clock::now();
    const auto output = renderThrough(processor, source.samples, options.blockSize, latencySamples,
                                      progress, reduction, editor.get());
    const double elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    processor.releaseResources();

    // Write next to the destination first, so a failed write never leaves a truncated file behind.
    const auto temporaryPath = outputPath + ".partial";
    if (!writeWavFile(temporaryPath, output, source.sampleRate, error))
    {
        std::remove(temporaryPath.c_str());
        return fail(error);
    }
    std::error_code renameError;
    std::filesystem::rename(temporaryPath, outputPath, renameError);
    if (renameError)
    {
        std::remove(temporaryPath.c_str());
        return fail("cannot write '" + outputPath + "': " + renameError.message());
    }

    std::string snapshotReport;
    if (!options.snapshotPath.empty())
    {
        // The editor as a host shows it (55 %) and at its full design size.
        const auto shownPath = options.snapshotPath;
        const auto fullPath = fullSizeSnapshotPath(shownPath);
        if (!editor->write(shownPath, shownEditorScale, error) ||
            !editor->write(fullPath, 1.0f, error))
            return fail(error);
        editor.reset();
        snapshotReport = "editor:   " + shownPath + " (as shown), " + fullPath + " (full size)\n";
    }

    if (!options.quiet)
    {
        const double audioSeconds = source.samples.getNumSamples() / source.sampleRate;
        std::cout << "input:    "
                  << (options.inputPath.empty() ? "built-in programme" : options.inputPath) << " ("
                  << numChannels << " ch, " << (int)source.sampleRate << " Hz, "
                  << juce::String(audioSeconds, 2) << " s)\n"
                  << "output:   " << outputPath << "\n"
                  << "latency:  " << latencySamples << " samples (compensated)\n"
                  << "peak:     in " << formatDb(peakDbfs(source.samples)) << ", out "
                  << formatDb(peakDbfs(output)) << "\n"
                  << "loudness: in "
                  << formatLoudness(integratedLoudness(source.samples, source.sampleRate))
                  << ", out " << formatLoudness(integratedLoudness(output, source.sampleRate))
                  << " (integrated)\n";
        const char* channelNames[2] = {numChannels > 1 ? "mid" : "mono", "side"};
        for (int k = 0; k < numChannels; ++k)
            std::cout << "reduction " << channelNames[k] << ": average "
                      << juce::String(reduction.averageDb(k), 2) << " dB, maximum "
                      << juce::String(reduction.maximumDb[k], 2) << " dB\n";
        std::cout << "matching: output gain "
                  << juce::String(processor.display.outputGainDb.load(DisplayValues::order), 2)
                  << " dB at the end\n"
                  << "speed:    " << juce::String(audioSeconds / std::max(elapsedSeconds, 1e-9), 1)
                  << "x real time\n"
                  << snapshotReport;
    }
    return 0;
}
