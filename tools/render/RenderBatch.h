#pragma once

#include "RenderJob.h"
#include "RenderOptions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// All the renders one command line asks for: one job per input (the built-in programme when
// there is none). Every job is checked before the first renders, and so is every file any of
// them writes against every file any of them reads and against each other. A job that fails
// while rendering leaves the others to finish; the JSON report holds every job.
class RenderBatch
{
public:
    explicit RenderBatch(const RenderOptions& options);
    ~RenderBatch();

    // Plans and checks the jobs. Returns 0, or an exit code with a message in `error`.
    int plan(std::string& error);

    // Renders every job, writes the JSON report and prints a summary of the failures. Returns
    // 0, or the exit code of the first failed job (with every failure already printed).
    int run();

private:
    struct Outcome
    {
        int exitCode = 0;
        std::string error;
        juce::var report;
    };

    static Outcome runJob(RenderJob& job);
    // Renders every job on `threads` threads and hands each outcome to `done` in input order,
    // as soon as it and the ones before it are there.
    std::vector<Outcome> runAll(int threads,
                                const std::function<void(size_t, const Outcome&)>& done);
    bool planJobs(std::string& error);
    bool checkWrittenPaths(std::string& error) const;
    RenderJob::Paths pathsFor(const std::string& input, const std::string& output,
                              bool first) const;
    bool isBatch() const { return options.inputPaths.size() > 1; }
    bool writeJsonReport(const juce::var& report, std::string& error) const;
    void undoFolder();

    const RenderOptions& options;
    std::vector<std::unique_ptr<RenderJob>> jobs;
    bool createdFolder = false;
};
