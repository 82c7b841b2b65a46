// quandrel-render: runs the plug-in's processor over audio files the way a host does.

#include "RenderJob.h"
#include "RenderOptions.h"
#include "RenderPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <set>

#ifndef QUANDREL_VERSION
#define QUANDREL_VERSION "unknown"
#endif

namespace
{
int fail(const std::string& message)
{
    std::cerr << "quandrel-render: " << message << "\n";
    return RenderJob::exitFailed;
}

// One job per input (the built-in programme when there is none), all checked before any runs.
bool planJobs(const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs,
              std::string& error)
{
    auto inputs = options.inputPaths;
    if (inputs.empty())
        inputs.emplace_back();
    if (inputs.size() > 1 && !RenderPaths::namesFolder(options.outputPath))
    {
        error = "several inputs need an output folder: -o FOLDER/";
        return false;
    }
    std::set<std::string> outputs;
    for (const auto& input : inputs)
    {
        std::string output;
        if (!RenderPaths::outputFor(input, options.outputPath, output, error))
            return false;
        if (!outputs.insert(output).second)
        {
            error = "two inputs would both be written to '" + output + "'";
            return false;
        }
        jobs.push_back(std::make_unique<RenderJob>(options, input, output));
        if (!jobs.back()->check(error))
            return false;
    }
    return true;
}

bool writeJsonReport(const std::string& path, const juce::var& report, std::string& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!file.replaceWithText(juce::JSON::toString(report) + "\n"))
    {
        error = "cannot write the report '" + path + "'";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(argc, argv, options, error))
        return fail(error + "\n(quandrel-render --help lists the options)");
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "quandrel-render " << QUANDREL_VERSION << "\n";
        return 0;
    }

    std::vector<std::unique_ptr<RenderJob>> jobs;
    if (!planJobs(options, jobs, error))
        return fail(error);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Array<juce::var> reports;
    for (auto& job : jobs)
    {
        juce::var report;
        if (const int exitCode = job->run(error, report); exitCode != 0)
        {
            fail(error);
            return exitCode;
        }
        reports.add(report);
    }
    if (!options.reportJsonPath.empty() &&
        !writeJsonReport(options.reportJsonPath,
                         reports.size() == 1 ? reports.getReference(0) : juce::var(reports), error))
        return fail(error);
    return 0;
}
