#include "RenderJob.h"

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "DefaultProgramme.h"
#include "EditorSnapshot.h"
#include "OutputFormat.h"
#include "ParameterValueReader.h"
#include "ProgrammeSource.h"
#include "RenderPaths.h"
#include "RenderPlot.h"
#include "RenderReport.h"
#include "StateFile.h"
#include "StreamRenderer.h"
#include "TemporaryOutput.h"
#include "WavFormatChunk.h"

#include "processor/QuandrelAudioProcessor.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double defaultProgrammeRate = 48000.0;
constexpr double progressMinimumSeconds = 30.0;
constexpr float shownEditorScale = 0.55f;
constexpr int maxMainChannels = 2;
constexpr int maxSidechainChannels = 2;
const char* const sidechainId = "sidechain";
const char* const allowTruncatedHint = " (--allow-truncated renders the part that is there)";

// editor.png -> editor-full.png
std::string fullSizeSnapshotPath(const std::string& shownPath)
{
    std::filesystem::path path(shownPath);
    const auto extension = path.has_extension() ? path.extension().string() : std::string(".png");
    return (path.parent_path() / (path.stem().string() + "-full" + extension)).string();
}

// Standard output as a path of its own, for the header repair of a WAV file written to it.
const char* const standardOutputPath = "/dev/fd/1";

bool standardOutputIsFile()
{
    struct stat facts
    {
    };
    return ::fstat(STDOUT_FILENO, &facts) == 0 && S_ISREG(facts.st_mode);
}

juce::AudioChannelSet channelSet(int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

RenderJob::RenderJob(const RenderOptions& renderOptions, std::string input, std::string output)
    : options(renderOptions), inputPath(std::move(input)), outputPath(std::move(output))
{
}

RenderJob::~RenderJob() = default;

bool RenderJob::check(std::string& error) const
{
    std::vector<std::string> readPaths;
    if (!inputPath.empty())
    {
        if (!RenderPaths::checkInput(inputPath, "input", error))
            return false;
        readPaths.push_back(inputPath);
    }
    for (const auto& [path, role] :
         {std::pair{options.sidechainPath, "sidechain"}, std::pair{options.statePath, "state"}})
    {
        if (path.empty())
            continue;
        if (!RenderPaths::checkInput(path, role, error))
            return false;
        readPaths.push_back(path);
    }
    for (const auto& written :
         {options.plotPath, options.snapshotPath, options.reportJsonPath, options.saveStatePath})
        if (!written.empty() && !RenderPaths::checkOutput(written, readPaths, error))
            return false;
    OutputFormat format;
    return OutputFormat::forPath(formatPath(), options.bits, options.wavex, format, error) &&
           RenderPaths::checkOutput(outputPath, readPaths, error);
}

bool RenderJob::writesStandardOutput() const
{
    return RenderPaths::isStandardStream(outputPath);
}

std::string RenderJob::formatPath() const
{
    return writesStandardOutput() ? "standard-output." + options.streamType : outputPath;
}

// A file is written under a temporary name next to the output and renamed when complete;
// standard output is written directly.
bool RenderJob::openOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                           OutputFormat& format, std::string& error) const
{
    if (!OutputFormat::forPath(formatPath(), options.bits, options.wavex, format, error))
        return false;
    if (!writesStandardOutput())
        return temporary.create(outputPath, error) &&
               writer.open(temporary.takeDescriptor(), outputPath, format, input->numChannels(),
                           input->sampleRate(), error);
    if (isatty(STDOUT_FILENO) != 0)
    {
        error = "standard output is a terminal: redirect it to a file or a pipe";
        return false;
    }
    if (writer.open(::dup(STDOUT_FILENO), "standard output", format, input->numChannels(),
                    input->sampleRate(), error))
        return true;
    error += " (a pipe takes --type flac, au or raw; WAV and AIFF need a file)";
    return false;
}

bool RenderJob::finishOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                             const OutputFormat& format, std::string& error) const
{
    if (!writer.close(error))
        return false;
    if (writesStandardOutput())
        return !format.isFloatWav() || !standardOutputIsFile() ||
               WavFormatChunk::addExtensionSize(standardOutputPath, error);
    return (!format.isFloatWav() || WavFormatChunk::addExtensionSize(temporary.path(), error)) &&
           temporary.commit(error);
}

std::string RenderJob::inputName() const
{
    if (RenderPaths::isStandardStream(inputPath))
        return "standard input";
    return inputPath.empty() ? std::string("built-in programme") : inputPath;
}

void RenderJob::warn(const std::string& message) const
{
    std::cerr << "quandrel-render: warning: " << message << "\n";
}

bool RenderJob::openSources(std::string& error)
{
    if (inputPath.empty())
    {
        input = std::make_unique<ProgrammeSource>(options.sampleRate > 0.0 ? options.sampleRate
                                                                           : defaultProgrammeRate);
        declaredFrames = (long long)std::llround(defaultProgrammeSeconds * input->sampleRate());
    }
    else
    {
        auto reader = std::make_unique<AudioFileReader>();
        if (!reader->open(inputPath, error))
            return false;
        if (reader->knownTruncated() && !options.allowTruncated)
        {
            error = "the header of '" + inputPath + "' announces " +
                    std::to_string(reader->declaredFrames()) + " frames, but the file is " +
                    "shorter: it is truncated" + allowTruncatedHint;
            truncated = true;
            return false;
        }
        inputFormat = reader->formatName();
        declaredFrames = reader->declaredFrames();
        inputLengthUnknown = !reader->isLengthKnown();
        input = std::move(reader);
        if (options.sampleRate > 0.0 && options.sampleRate != input->sampleRate())
        {
            error = "--rate applies to the built-in programme only; '" + inputPath + "' is at " +
                    std::to_string((int)input->sampleRate()) +
                    " Hz (convert it first, for example with sox)";
            return false;
        }
    }
    if (input->numChannels() > maxMainChannels)
    {
        error = "the plug-in takes mono or stereo audio; '" + inputName() + "' has " +
                std::to_string(input->numChannels()) + " channels";
        return false;
    }
    if (declaredFrames == 0 && !inputLengthUnknown)
    {
        error = "'" + inputName() + "' holds no audio (0 frames)";
        return false;
    }
    if (options.sidechainPath.empty())
        return true;

    auto reader = std::make_unique<AudioFileReader>();
    if (!reader->open(options.sidechainPath, error))
        return false;
    if (reader->sampleRate() != input->sampleRate() || reader->numChannels() > maxSidechainChannels)
    {
        error = "the sidechain '" + options.sidechainPath + "' must be mono or stereo at " +
                std::to_string((int)input->sampleRate()) + " Hz like the input; it has " +
                std::to_string(reader->numChannels()) + " channels at " +
                std::to_string((int)reader->sampleRate()) + " Hz";
        return false;
    }
    sidechain = std::move(reader);
    return true;
}

bool RenderJob::setUpProcessor(QuandrelAudioProcessor& processor, std::string& error) const
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference(0) = channelSet(input->numChannels());
    layout.outputBuses.getReference(0) = channelSet(input->numChannels());
    if (sidechain != nullptr)
        layout.inputBuses.getReference(1) = channelSet(sidechain->numChannels());
    if (!processor.setBusesLayout(layout))
    {
        error = "the processor refused the channel layout";
        return false;
    }
    if (!options.statePath.empty() && !StateFile::load(options.statePath, processor, error))
        return false;
    if (!applyParameters(processor, error))
        return false;
    // The sidechain is in use exactly when a sidechain signal is given.
    auto* sidechainSwitch = processor.parameters.getParameter(sidechainId);
    sidechainSwitch->setValueNotifyingHost(sidechain != nullptr ? 1.0f : 0.0f);
    return options.saveStatePath.empty() ||
           StateFile::save(options.saveStatePath, processor, error);
}

bool RenderJob::checkSidechainSwitch(const std::string& text, std::string& error) const
{
    const bool wanted = text == "on" || text == "yes" || text == "true" || text == "1";
    if (wanted == !options.sidechainPath.empty())
        return true;
    error = wanted ? "sidechain=on needs a sidechain signal: --sidechain FILE"
                   : "sidechain=off contradicts --sidechain '" + options.sidechainPath + "'";
    return false;
}

bool RenderJob::applyParameters(QuandrelAudioProcessor& processor, std::string& error) const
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
        const auto result = ParameterValueReader::read(*parameter, text, options.clamp);
        if (!result.ok)
        {
            error = result.message;
            return false;
        }
        if (!result.message.empty())
            warn(result.message);
        if (id == sidechainId && !checkSidechainSwitch(result.value >= 0.5f ? "on" : "off", error))
            return false;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(result.value));
    }
    return true;
}

std::vector<std::pair<std::string, std::string>>
RenderJob::appliedParameters(QuandrelAudioProcessor& processor) const
{
    std::vector<std::pair<std::string, std::string>> applied;
    for (const auto& id : QuandrelAudioProcessor::parameterIds())
        applied.emplace_back(id.toStdString(), ParameterValueReader::appliedText(
                                                   *processor.parameters.getParameter(id)));
    return applied;
}

int RenderJob::run(std::string& error, juce::var& report)
{
    if (!openSources(error))
        return truncated ? exitTruncated : exitFailed;
    QuandrelAudioProcessor processor;
    if (!setUpProcessor(processor, error))
        return exitFailed;

    OutputFormat format;
    TemporaryOutput temporary;
    AudioFileWriter writer;
    if (!openOutput(temporary, writer, format, error))
        return exitFailed;

    std::unique_ptr<EditorSnapshot> editor;
    if (!options.snapshotPath.empty())
    {
        editor = std::make_unique<EditorSnapshot>(processor);
        if (!editor->open(error))
            return exitFailed;
    }

    StreamRenderer::Settings settings;
    settings.blockSize = options.blockSize;
    settings.settleSeconds = options.settleSeconds;
    settings.expectedFrames = declaredFrames;
    settings.limitTruePeak = options.limitTruePeak;
    settings.ceilingDbtp = options.ceilingDbtp;
    settings.showProgress = isatty(STDERR_FILENO) != 0 && !options.quiet &&
                            declaredFrames > progressMinimumSeconds * input->sampleRate();
    StreamRenderer renderer(processor, settings);
    renderer.setSidechain(sidechain.get());
    renderer.setEditor(editor.get());
    RenderMeasurements measurements(input->numChannels(), input->sampleRate());

    const auto startTime = std::chrono::steady_clock::now();
    if (!renderer.run(*input, writer, measurements, error))
        return exitFailed;
    const double elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();

    const auto* fileReader = dynamic_cast<const AudioFileReader*>(input.get());
    if (fileReader != nullptr && fileReader->endedEarly())
    {
        const auto message = "'" + inputPath + "' ends after " +
                             std::to_string(fileReader->framesRead()) + " of the " +
                             std::to_string(declaredFrames) +
                             " frames its header announces: the file is truncated";
        if (!options.allowTruncated)
        {
            error = message + allowTruncatedHint;
            return exitTruncated;
        }
        warn(message);
    }
    if (inputLengthUnknown)
    {
        declaredFrames = measurements.outputFrames;
        if (declaredFrames == 0)
        {
            error = "'" + inputName() + "' holds no audio (0 frames)";
            return exitFailed;
        }
    }
    if (!finishOutput(temporary, writer, format, error))
        return exitFailed;

    RenderReport::Facts facts;
    facts.inputName = inputName();
    facts.inputFormat = inputFormat;
    facts.outputPath = writesStandardOutput() ? std::string("standard output") : outputPath;
    facts.outputFormat = format.description;
    facts.sidechainName = options.sidechainPath;
    facts.numChannels = input->numChannels();
    facts.sampleRate = input->sampleRate();
    facts.frames = measurements.outputFrames;
    facts.declaredFrames = declaredFrames;
    facts.blockSize = options.blockSize;
    facts.latencySamples = renderer.latencySamples() + renderer.limiterLatencySamples();
    facts.limited = options.limitTruePeak;
    facts.ceilingDbtp = options.ceilingDbtp;
    facts.limiterMaximumReductionDb = renderer.limiterMaximumReductionDb();
    facts.clippedSamples = writer.clippedSamples();
    facts.outputBits = format.integerBits;
    facts.settledSeconds = renderer.settledSeconds();
    facts.settleExcerptSeconds = renderer.settleExcerptSeconds();
    facts.elapsedSeconds = elapsedSeconds;
    facts.bypassed = processor.display.active.load(DisplayValues::order) == 0;
    facts.channelsOn = {processor.display.midOn.load(DisplayValues::order) != 0,
                        input->numChannels() > 1 &&
                            processor.display.sideOn.load(DisplayValues::order) != 0};
    facts.parameters = appliedParameters(processor);
    const RenderReport renderReport(facts, measurements);

    std::string snapshotLine;
    if (editor != nullptr)
    {
        const auto fullPath = fullSizeSnapshotPath(options.snapshotPath);
        if (!editor->write(options.snapshotPath, shownEditorScale, error) ||
            !editor->write(fullPath, 1.0f, error))
            return exitFailed;
        snapshotLine =
            "editor:    " + options.snapshotPath + " (as shown), " + fullPath + " (full size)\n";
    }

    if (!options.plotPath.empty())
    {
        std::vector<std::string> names{input->numChannels() > 1 ? "mid" : "mono"};
        if (input->numChannels() > 1)
            names.push_back("side");
        if (!RenderPlot(measurements, names).write(options.plotPath, error))
            return exitFailed;
        snapshotLine += "plot:      " + options.plotPath + "\n";
    }
    for (const auto& warning : renderReport.levelWarnings())
        warn(warning);
    if (!options.quiet)
        (writesStandardOutput() ? std::cerr : std::cout)
            << renderReport.text() << snapshotLine << std::flush;
    report = renderReport.json();
    return 0;
}
