/*
 * Renders one input through a fresh processor into one output file or standard output. check
 * validates paths and format without opening any audio. probe opens the sources early to refuse
 * bad rates, channel counts or known truncation, then closes them unless the input is standard
 * input, which stays open for run. run reopens the sources if needed and sets up the processor's
 * layout, state file, parameters and sidechain switch. It writes to a temporary file or standard
 * output while StreamRenderer processes and RenderMeasurements measures, and checks for truncation
 * before finishing the output. It then builds the report, snapshots and plot. input, sidechain,
 * declaredFrames, inputLengthUnknown, inputFormat and text carry state between these steps.
 */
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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The built-in programme's rate when --rate is not given.
constexpr double defaultProgrammeRate = 48000.0;
// Progress is shown only for inputs declared longer than this many seconds.
constexpr double progressMinimumSeconds = 30.0;
// Scale of the "as shown" editor picture; the second picture is written at full size.
constexpr float shownEditorScale = 0.55f;
constexpr int maxMainChannels = 2;
constexpr int maxSidechainChannels = 2;
// The sidechain switch's parameter ID, also compared against typed IDs in applyParameters.
const char* const sidechainId = "sidechain";
const char* const allowTruncatedHint = " (--allow-truncated renders the part that is there)";

// Standard output as a path of its own, for the header repair of a WAV file written to it.
const char* const standardOutputPath = "/dev/fd/1";

bool standardOutputIsFile()
{
    struct stat facts
    {
    };
    // True only for a regular file, not a pipe or a terminal; formatPath picks WAV only then, and
    // finishOutput repairs a float WAV header only then.
    return ::fstat(STDOUT_FILENO, &facts) == 0 && S_ISREG(facts.st_mode);
}

juce::AudioChannelSet channelSet(int numChannels)
{
    // Any count other than 1 maps to stereo; openSources refuses more than two channels before
    // this is used.
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

RenderJob::RenderJob(const RenderOptions& renderOptions, Paths jobPaths)
    : options(renderOptions), paths(std::move(jobPaths))
{
}

RenderJob::~RenderJob() = default;

// "shots/ed.png" gives "shots/ed-full.png"; a name without extension gets ".png", so "ed" gives
// "ed-full.png".
std::string RenderJob::fullSizeSnapshotPath(const std::string& shownPath)
{
    std::filesystem::path path(shownPath);
    const auto extension = path.has_extension() ? path.extension().string() : std::string(".png");
    return (path.parent_path() / (path.stem().string() + "-full" + extension)).string();
}

std::vector<std::string> RenderJob::readPaths() const
{
    std::vector<std::string> read;
    // Standard input is left out, as it is no file a written path could overwrite.
    for (const auto* path : {&paths.input, &options.sidechainPath, &options.statePath})
        if (!path->empty() && !RenderPaths::isStandardStream(*path))
            read.push_back(*path);
    return read;
}

std::vector<std::string> RenderJob::writtenPaths() const
{
    std::vector<std::string> written;
    // Standard output is not a path and is not listed.
    if (!writesStandardOutput())
        written.push_back(paths.output);
    for (const auto* path : {&paths.plot, &paths.snapshot, &paths.saveState})
        if (!path->empty())
            written.push_back(*path);
    // A snapshot writes a second, full-size picture beside the one named.
    if (!paths.snapshot.empty())
        written.push_back(fullSizeSnapshotPath(paths.snapshot));
    return written;
}

bool RenderJob::check(std::string& error) const
{
    if (!paths.input.empty() && !RenderPaths::checkInput(paths.input, "input", error))
        return false;
    for (const auto& [path, role] :
         {std::pair{options.sidechainPath, "sidechain"}, std::pair{options.statePath, "state"}})
        if (!path.empty() && !RenderPaths::checkInput(path, role, error))
            return false;
    OutputFormat format;
    // Refuses a bad format or bit depth before anything is opened; the format name comes from
    // formatPath.
    if (!OutputFormat::forPath(formatPath(), options.bits, options.wavex, format, error))
        return false;
    for (const auto& written : writtenPaths())
        if (!RenderPaths::checkOutput(written, readPaths(), options.noClobber, error))
            return false;
    return true;
}

bool RenderJob::writesStandardOutput() const
{
    return RenderPaths::isStandardStream(paths.output);
}

std::string RenderJob::formatPath() const
{
    if (!writesStandardOutput())
        return paths.output;
    // For standard output the format is chosen from a name built with the requested type as its
    // extension, or from WAV or FLAC by what standard output is.
    if (!options.streamType.empty())
        return "standard-output." + options.streamType;
    return standardOutputIsFile() ? "standard-output.wav" : "standard-output.flac";
}

// A file is written under a temporary name next to the output and renamed when complete;
// standard output is written directly.
bool RenderJob::openOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                           OutputFormat& format, std::string& error) const
{
    if (!OutputFormat::forPath(formatPath(), options.bits, options.wavex, format, error))
        return false;
    // The writer gets the temporary file's descriptor together with the final path.
    if (!writesStandardOutput())
        return temporary.create(paths.output, error) &&
               writer.open(temporary.takeDescriptor(), paths.output, format, input->numChannels(),
                           input->sampleRate(), error);
    // Refuses to pour audio into a terminal.
    if (isatty(STDOUT_FILENO) != 0)
    {
        error = "standard output is a terminal: redirect it to a file or a pipe";
        return false;
    }
    // A duplicate descriptor, so closing it does not close STDOUT_FILENO itself.
    if (writer.open(::dup(STDOUT_FILENO), "standard output", format, input->numChannels(),
                    input->sampleRate(), error))
        return true;
    // Appended only when opening the writer on standard output failed.
    error += " (a pipe takes --type flac, au or raw; WAV and AIFF need a file)";
    return false;
}

bool RenderJob::finishOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                             const OutputFormat& format, std::string& error) const
{
    // Closed first so all audio is written before the header is edited or the file is renamed.
    if (!writer.close(error))
        return false;
    if (writesStandardOutput())
        return !format.isFloatWav() || !standardOutputIsFile() ||
               WavFormatChunk::addExtensionSize(standardOutputPath, error);
    // The header is edited on the temporary file, and commit runs only if that edit succeeded.
    return (!format.isFloatWav() || WavFormatChunk::addExtensionSize(temporary.path(), error)) &&
           temporary.commit(options.noClobber, error);
}

std::string RenderJob::inputName() const
{
    if (RenderPaths::isStandardStream(paths.input))
        return "standard input";
    // The name used in every message and report line.
    return paths.input.empty() ? std::string("built-in programme") : paths.input;
}

void RenderJob::warn(const std::string& message) const
{
    // One write, so that warnings of renders running side by side do not interleave.
    std::cerr << ("quandrel-render: warning: " + message + "\n") << std::flush;
}

namespace
{
// The number of single-letter edits (insert, delete, replace), ignoring case, from `a` to `b`.
size_t editDistance(const std::string& a, const std::string& b)
{
    // Two rows of the edit table: after each swap `previous` holds the row just computed, which is
    // why the result is read from it. "ratio" to "ration" is 1.
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const bool same =
                std::tolower((unsigned char)a[i - 1]) == std::tolower((unsigned char)b[j - 1]);
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The parameter ID a misspelt one most likely meant: within two edits, or empty.
std::string closestParameterId(const std::string& typed)
{
    // Strict less-than keeps the first ID at the smallest distance; IDs more than two edits away
    // are never suggested.
    constexpr size_t mostEdits = 2;
    std::string best;
    size_t bestDistance = mostEdits + 1;
    for (const auto& id : QuandrelAudioProcessor::parameterIds())
        if (const auto distance = editDistance(typed, id.toStdString()); distance < bestDistance)
        {
            bestDistance = distance;
            best = id.toStdString();
        }
    return best;
}

std::string rateRefusal(const std::string& name, double rate)
{
    // The rate is cut to whole hertz in the message.
    return "'" + name + "' is at " + std::to_string((long long)rate) +
           " Hz; the processor runs at " + supportedRatesText() +
           " (convert it first, for example with sox)";
}

std::string truncation(const std::string& name, long long announced, const std::string& what)
{
    return "the header of '" + name + "' announces " + std::to_string(announced) + " frames, but " +
           what + ": it is truncated";
}
} // namespace

int RenderJob::openSources(std::string& error)
{
    // Sources kept open by probe, as for standard input, are reused instead of opened again.
    if (input != nullptr)
        return 0;
    if (paths.input.empty())
    {
        // --rate sets the programme's rate, and the expected length is defaultProgrammeSeconds
        // times that rate, rounded.
        input = std::make_unique<ProgrammeSource>(options.sampleRate > 0.0 ? options.sampleRate
                                                                           : defaultProgrammeRate);
        declaredFrames = (long long)std::llround(defaultProgrammeSeconds * input->sampleRate());
        return openSidechain(error);
    }
    auto reader = std::make_unique<AudioFileReader>();
    if (!reader->open(paths.input, error))
        return exitFailed;
    if (!QuandrelAudioProcessor::sampleRateSupported(reader->sampleRate()))
    {
        error = rateRefusal(inputName(), reader->sampleRate());
        return exitFailed;
    }
    if (reader->numChannels() > maxMainChannels)
    {
        error = "the plug-in takes mono or stereo audio; '" + inputName() + "' has " +
                std::to_string(reader->numChannels()) + " channels";
        return exitFailed;
    }
    // Known from the header before any reading; with --allow-truncated the render goes on, and
    // checkReadToTheEnd handles a shortfall found while reading.
    if (reader->knownTruncated())
    {
        const auto message =
            truncation(paths.input, reader->declaredFrames(), "the file is shorter");
        if (!options.allowTruncated)
        {
            error = message + allowTruncatedHint;
            return exitTruncated;
        }
    }
    // --rate on a file is accepted only when it equals the file's own rate.
    if (options.sampleRate > 0.0 && options.sampleRate != reader->sampleRate())
    {
        error = "--rate applies to the built-in programme only; '" + paths.input + "' is at " +
                std::to_string((int)reader->sampleRate()) +
                " Hz (convert it first, for example with sox)";
        return exitFailed;
    }
    inputFormat = reader->formatName();
    declaredFrames = reader->declaredFrames();
    // For an input of unknown length declaredFrames is replaced after rendering by the frames
    // written.
    inputLengthUnknown = !reader->isLengthKnown();
    input = std::move(reader);
    // An empty input is refused here only when its length is known; an unknown length is checked
    // after the render.
    if (declaredFrames == 0 && !inputLengthUnknown)
    {
        error = "'" + inputName() + "' holds no audio (0 frames)";
        return exitFailed;
    }
    return openSidechain(error);
}

// The sidechain follows the input's rules (rate, truncation) and must match its rate.
int RenderJob::openSidechain(std::string& error)
{
    if (options.sidechainPath.empty())
        return 0;
    auto reader = std::make_unique<AudioFileReader>();
    if (!reader->open(options.sidechainPath, error))
        return exitFailed;
    if (!QuandrelAudioProcessor::sampleRateSupported(reader->sampleRate()))
    {
        error = "the sidechain " + rateRefusal(options.sidechainPath, reader->sampleRate());
        return exitFailed;
    }
    // The sidechain must match the input's rate exactly and have at most two channels.
    if (reader->sampleRate() != input->sampleRate() || reader->numChannels() > maxSidechainChannels)
    {
        error = "the sidechain '" + options.sidechainPath + "' must be mono or stereo at " +
                std::to_string((int)input->sampleRate()) + " Hz like the input; it has " +
                std::to_string(reader->numChannels()) + " channels at " +
                std::to_string((int)reader->sampleRate()) + " Hz";
        return exitFailed;
    }
    if (reader->knownTruncated() && !options.allowTruncated)
    {
        error = truncation(options.sidechainPath, reader->declaredFrames(), "the file is shorter") +
                allowTruncatedHint;
        return exitTruncated;
    }
    // Kept only after every check, so a refused sidechain leaves `sidechain` null.
    sidechain = std::move(reader);
    return 0;
}

void RenderJob::closeSources()
{
    input.reset();
    sidechain.reset();
}

int RenderJob::probe(std::string& error)
{
    const int exitCode = openSources(error);
    // Closed on failure, and after success unless the input is standard input, whose sources
    // openSources then finds still open.
    if (exitCode != 0 || !RenderPaths::isStandardStream(paths.input))
        closeSources();
    return exitCode;
}

bool RenderJob::setUpProcessor(QuandrelAudioProcessor& processor, std::string& error) const
{
    auto layout = processor.getBusesLayout();
    // The output bus matches the input's channel count; bus 1, the sidechain, is set only when a
    // sidechain is given.
    layout.inputBuses.getReference(0) = channelSet(input->numChannels());
    layout.outputBuses.getReference(0) = channelSet(input->numChannels());
    if (sidechain != nullptr)
        layout.inputBuses.getReference(1) = channelSet(sidechain->numChannels());
    if (!processor.setBusesLayout(layout))
    {
        error = "the processor refused the channel layout";
        return false;
    }
    std::vector<std::string> stateWarnings;
    // The state file is loaded before the typed parameters, so values on the command line override
    // the state's.
    if (!options.statePath.empty() &&
        !StateFile::load(options.statePath, processor, options.clamp, stateWarnings, error))
        return false;
    for (const auto& warning : stateWarnings)
        warn(warning);
    if (!applyParameters(processor, error))
        return false;
    // The sidechain is in use exactly when a sidechain signal is given.
    auto* sidechainSwitch = processor.parameters.getParameter(sidechainId);
    sidechainSwitch->setValueNotifyingHost(sidechain != nullptr ? 1.0f : 0.0f);
    // Saved last, so the state file holds the final settings, sidechain switch included.
    return paths.saveState.empty() ||
           StateFile::save(paths.saveState, processor, options.noClobber, error);
}

bool RenderJob::checkSidechainSwitch(const std::string& text, std::string& error) const
{
    // applyParameters passes only "on" or "off" here.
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
            // Suggests the closest ID within two edits and lists all IDs.
            const auto suggestion = closestParameterId(id);
            error = "unknown parameter ID '" + id + "'" +
                    (suggestion.empty() ? std::string() : "; did you mean " + suggestion + "?") +
                    " (IDs are " +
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
        // The sidechain switch is refused when it contradicts --sidechain.
        if (id == sidechainId && !checkSidechainSwitch(result.value >= 0.5f ? "on" : "off", error))
            return false;
        // The read value is in the parameter's unit; the host call takes it normalised to 0 to 1.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(result.value));
    }
    return true;
}

std::vector<RenderReport::Setting>
RenderJob::appliedParameters(QuandrelAudioProcessor& processor) const
{
    std::vector<RenderReport::Setting> applied;
    // Every parameter is listed, not only those typed, so the report shows the full settings.
    for (const auto& id : QuandrelAudioProcessor::parameterIds())
    {
        const auto& parameter = *processor.parameters.getParameter(id);
        applied.push_back({id.toStdString(), ParameterValueReader::appliedText(parameter),
                           ParameterValueReader::appliedValue(parameter),
                           ParameterValueReader::unit(parameter),
                           ParameterValueReader::isSwitch(parameter)});
    }
    return applied;
}

// A file that ran out before its header's length: refused, or with --allow-truncated a warning.
int RenderJob::checkReadToTheEnd(std::string& error) const
{
    // A ProgrammeSource input makes the cast null and is skipped; the sidechain is always opened
    // as an AudioFileReader.
    const auto* fileReader = dynamic_cast<const AudioFileReader*>(input.get());
    for (const auto* reader : {fileReader, static_cast<const AudioFileReader*>(sidechain.get())})
    {
        if (reader == nullptr || !reader->endedEarly())
            continue;
        const auto& name = reader == fileReader ? paths.input : options.sidechainPath;
        const auto message = "'" + name + "' ends after " + std::to_string(reader->framesRead()) +
                             " of the " + std::to_string(reader->declaredFrames()) +
                             " frames its header announces: the file is truncated";
        // Without --allow-truncated the first truncated reader fails the job.
        if (!options.allowTruncated)
        {
            error = message + allowTruncatedHint;
            return exitTruncated;
        }
        warn(message);
    }
    return 0;
}

// Called after the output is finished, as the counts are complete only once everything is read.
void RenderJob::warnNonFinite() const
{
    const auto* fileReader = dynamic_cast<const AudioFileReader*>(input.get());
    for (const auto* reader : {fileReader, static_cast<const AudioFileReader*>(sidechain.get())})
        if (reader != nullptr && reader->nonFiniteSamples() > 0)
            warn("'" + (reader == fileReader ? inputName() : options.sidechainPath) + "' holds " +
                 std::to_string(reader->nonFiniteSamples()) +
                 " samples that are not finite (NaN or infinite): they were read as silence, "
                 "and the input was measured without them");
}

int RenderJob::run(std::string& error, juce::var& report)
{
    // Opens the sources unless probe left them open.
    if (const int exitCode = openSources(error); exitCode != 0)
        return exitCode;
    // A processor of its own per job, so jobs on different threads share none.
    QuandrelAudioProcessor processor;
    if (!setUpProcessor(processor, error))
        return exitFailed;

    OutputFormat format;
    TemporaryOutput temporary;
    AudioFileWriter writer;
    if (!openOutput(temporary, writer, format, error))
        return exitFailed;

    std::unique_ptr<EditorSnapshot> editor;
    if (!paths.snapshot.empty())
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
    // Progress is shown only on a terminal, not with --quiet, with a single job and for long
    // input: at 48000 Hz more than 1,440,000 declared frames.
    settings.showProgress = isatty(STDERR_FILENO) != 0 && !options.quiet && options.jobs == 1 &&
                            declaredFrames > progressMinimumSeconds * input->sampleRate();
    StreamRenderer renderer(processor, settings);
    renderer.setSidechain(sidechain.get());
    renderer.setEditor(editor.get());
    RenderMeasurements::Settings measuring;
    measuring.meters = !options.noMeters;
    measuring.trace = !paths.plot.empty();
    RenderMeasurements measurements(input->numChannels(), input->sampleRate(), measuring);

    const auto startTime = std::chrono::steady_clock::now();
    const bool rendered = renderer.run(*input, writer, measurements, error);
    // Measurements are finished before the render's result is checked.
    measurements.finish();
    if (!rendered)
        return exitFailed;
    const double elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();

    // Checked before finishOutput, so a refused truncated render never reaches commit.
    if (const int exitCode = checkReadToTheEnd(error); exitCode != 0)
        return exitCode;
    if (inputLengthUnknown)
    {
        // With unknown length the frames actually written become the length in the report; none is
        // an error.
        declaredFrames = measurements.outputFrames;
        if (declaredFrames == 0)
        {
            error = "'" + inputName() + "' holds no audio (0 frames)";
            return exitFailed;
        }
    }
    if (!finishOutput(temporary, writer, format, error))
        return exitFailed;
    warnNonFinite();

    RenderReport::Facts facts;
    facts.inputName = inputName();
    facts.inputFormat = inputFormat;
    facts.outputPath = writesStandardOutput() ? std::string("standard output") : paths.output;
    facts.outputFormat = format.description;
    facts.sidechainName = options.sidechainPath;
    facts.numChannels = input->numChannels();
    facts.sampleRate = input->sampleRate();
    facts.frames = measurements.outputFrames;
    facts.declaredFrames = declaredFrames;
    if (const auto* fileReader = dynamic_cast<const AudioFileReader*>(input.get()))
        facts.nonFiniteInputSamples = fileReader->nonFiniteSamples();
    facts.blockSize = options.blockSize;
    // The latency reported is the processor's plus the limiter's.
    facts.latencySamples = renderer.latencySamples() + renderer.limiterLatencySamples();
    facts.limited = options.limitTruePeak;
    facts.ceilingDbtp = options.ceilingDbtp;
    facts.limiterMaximumReductionDb = renderer.limiterMaximumReductionDb();
    facts.clippedSamples = writer.clippedSamples();
    facts.outputBits = format.integerBits;
    facts.settledSeconds = renderer.settledSeconds();
    facts.settleExcerptSeconds = renderer.settleExcerptSeconds();
    facts.elapsedSeconds = elapsedSeconds;
    // The display values are read once the render is over and describe the processor's final
    // state.
    facts.bypassed = processor.display.active.load(DisplayValues::order) == 0;
    facts.makeupOn = processor.display.makeupOn.load(DisplayValues::order) != 0;
    facts.channelsOn = {processor.display.midOn.load(DisplayValues::order) != 0,
                        input->numChannels() > 1 &&
                            processor.display.sideOn.load(DisplayValues::order) != 0};
    facts.parameters = appliedParameters(processor);
    const RenderReport renderReport(facts, measurements);

    std::string snapshotLine;
    if (editor != nullptr)
    {
        const auto fullPath = fullSizeSnapshotPath(paths.snapshot);
        // The picture as shown, then the full-size one; failure of either fails the job.
        if (!editor->write(paths.snapshot, shownEditorScale, options.noClobber, error) ||
            !editor->write(fullPath, 1.0f, options.noClobber, error))
            return exitFailed;
        snapshotLine =
            "editor:    " + paths.snapshot + " (as shown), " + fullPath + " (full size)\n";
    }

    if (!paths.plot.empty())
    {
        // Trace names follow the channels: mid and side for stereo, mono otherwise.
        std::vector<std::string> names{input->numChannels() > 1 ? "mid" : "mono"};
        if (input->numChannels() > 1)
            names.push_back("side");
        if (!RenderPlot(measurements, names).write(paths.plot, options.noClobber, error))
            return exitFailed;
        snapshotLine += "plot:      " + paths.plot + "\n";
    }
    for (const auto& warning : renderReport.levelWarnings())
        warn(warning);
    if (!options.quiet)
        text = renderReport.text() + snapshotLine;
    // The JSON report is built whether or not the text is.
    report = renderReport.json();
    return 0;
}
