#pragma once

#include "RenderOptions.h"
#include "RenderReport.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

class AudioFileReader;
class AudioFileWriter;
class AudioSource;
class OutputFormat;
class QuandrelAudioProcessor;
class TemporaryOutput;

// One render: one input (a file, standard input, or the built-in programme when the path is
// empty) through a freshly set up processor to one output file or standard output.
class RenderJob
{
public:
    static constexpr int exitFailed = 1;
    static constexpr int exitTruncated = 2;

    // Where one job reads and writes; an empty path is not written.
    struct Paths
    {
        std::string input; // empty: the built-in programme; "-": standard input
        std::string output;
        std::string plot;
        std::string snapshot;
        std::string saveState;
    };

    RenderJob(const RenderOptions& options, Paths paths);
    ~RenderJob();

    // What can be checked from the names alone: input, sidechain and state files readable, the
    // output's folder, format and identity. Returns false with a message.
    bool check(std::string& error) const;

    // Opens the input and sidechain and checks their headers (rate, channels, length) without
    // rendering; files are closed again, standard input stays open for run(). Returns 0, or an
    // exit code with a message in `error`.
    int probe(std::string& error);

    // Renders. Returns 0, or an exit code with a message in `error`; `report` receives the
    // JSON report of a finished render.
    int run(std::string& error, juce::var& report);

    // The files this job reads (input, sidechain, state) and writes (audio, plot, snapshots,
    // state), standard streams left out.
    std::vector<std::string> readPaths() const;
    std::vector<std::string> writtenPaths() const;

    const std::string& output() const { return paths.output; }
    // The text report of a finished render (empty with --quiet).
    const std::string& reportText() const { return text; }
    // Whether the audio goes to standard output.
    bool writesStandardOutput() const;
    // The input as messages name it.
    std::string inputName() const;
    // The full-size snapshot written beside `shownPath`: editor.png -> editor-full.png.
    static std::string fullSizeSnapshotPath(const std::string& shownPath);

private:
    int openSources(std::string& error);
    int openSidechain(std::string& error);
    void closeSources();
    bool setUpProcessor(QuandrelAudioProcessor& processor, std::string& error) const;
    bool applyParameters(QuandrelAudioProcessor& processor, std::string& error) const;
    bool checkSidechainSwitch(const std::string& text, std::string& error) const;
    std::vector<RenderReport::Setting> appliedParameters(QuandrelAudioProcessor& processor) const;
    int checkReadToTheEnd(std::string& error) const;
    void warnNonFinite() const;
    void warn(const std::string& message) const;
    // The path whose extension names the output format: for standard output, --type's (FLAC
    // into a pipe, WAV into a file when --type is not given).
    std::string formatPath() const;
    bool openOutput(TemporaryOutput& temporary, AudioFileWriter& writer, OutputFormat& format,
                    std::string& error) const;
    bool finishOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                      const OutputFormat& format, std::string& error) const;

    const RenderOptions& options;
    Paths paths;
    std::unique_ptr<AudioSource> input;
    std::unique_ptr<AudioFileReader> sidechain;
    std::string inputFormat = "built-in programme";
    long long declaredFrames = 0;
    bool inputLengthUnknown = false;
    std::string text;
};
