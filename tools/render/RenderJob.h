#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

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

    RenderJob(const RenderOptions& options, std::string inputPath, std::string outputPath);
    ~RenderJob();

    // Everything that can be checked before audio is read: input, sidechain and state files,
    // the output's folder, format and identity. Returns false with a message.
    bool check(std::string& error) const;

    // Renders. Returns 0, or an exit code with a message in `error`; `report` receives the
    // JSON report of a finished render.
    int run(std::string& error, juce::var& report);

    const std::string& output() const { return outputPath; }

private:
    bool openSources(std::string& error);
    bool setUpProcessor(QuandrelAudioProcessor& processor, std::string& error) const;
    bool applyParameters(QuandrelAudioProcessor& processor, std::string& error) const;
    bool checkSidechainSwitch(const std::string& text, std::string& error) const;
    std::vector<std::pair<std::string, std::string>>
    appliedParameters(QuandrelAudioProcessor& processor) const;
    std::string inputName() const;
    void warn(const std::string& message) const;
    bool writesStandardOutput() const;
    // The path whose extension names the output format: for standard output, --type's.
    std::string formatPath() const;
    bool openOutput(TemporaryOutput& temporary, AudioFileWriter& writer, OutputFormat& format,
                    std::string& error) const;
    bool finishOutput(TemporaryOutput& temporary, AudioFileWriter& writer,
                      const OutputFormat& format, std::string& error) const;

    const RenderOptions& options;
    std::string inputPath;
    std::string outputPath;
    std::unique_ptr<AudioSource> input;
    std::unique_ptr<AudioSource> sidechain;
    std::string inputFormat = "built-in programme";
    long long declaredFrames = 0;
    bool truncated = false;
    bool inputLengthUnknown = false;
};
