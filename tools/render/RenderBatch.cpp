/*
 * Plans and runs every render of one command line. plan calls planJobs, which checks the option
 * combinations, may create the output folder and builds one RenderJob per input with distinct
 * outputs. It then checks each job and every written path of the batch against all read and
 * written paths, and probes each job's sources. On any failure in plan, undoFolder removes a
 * folder this batch created. run chooses a thread count, lets runAll render the jobs and hand
 * outcomes back in input order, prints each job's text or error, writes the JSON report and
 * summarises failures. `options` is held by reference and `jobs` is shared by every step.
 */
#include "RenderBatch.h"

#include "ImageFile.h"
#include "RenderPaths.h"
#include "TemporaryOutput.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

namespace
{
// Every error line starts with the program name.
void printError(const std::string& message)
{
    std::cerr << "quandrel-render: " << message << "\n";
}

// A failed job's report entry carries the input, the output, the error and the exit code in place
// of the job's measurements.
juce::var failedJobJson(const RenderJob& job, const std::string& error, int exitCode)
{
    auto* file = new juce::DynamicObject();
    file->setProperty("input", juce::String(job.inputName()));
    file->setProperty("output", juce::String(job.output()));
    auto* report = new juce::DynamicObject();
    report->setProperty("file", juce::var(file));
    report->setProperty("error", juce::String(error));
    report->setProperty("exitCode", exitCode);
    return juce::var(report);
}
} // namespace

RenderBatch::RenderBatch(const RenderOptions& renderOptions) : options(renderOptions) {}

RenderBatch::~RenderBatch() = default;

RenderJob::Paths RenderBatch::pathsFor(const std::string& input, const std::string& output,
                                       bool first) const
{
    RenderJob::Paths paths;
    paths.input = input;
    paths.output = output;
    // In a batch each input gets its own pictures; the state is the same for all, saved once.
    const auto suffix = isBatch() ? "-" + RenderPaths::stem(input) : std::string();
    if (!options.plotPath.empty())
        paths.plot = RenderPaths::withSuffix(options.plotPath, suffix);
    if (!options.snapshotPath.empty())
        paths.snapshot = RenderPaths::withSuffix(options.snapshotPath, suffix);
    // The caller passes jobs.empty(), so only the first job saves the state.
    if (first)
        paths.saveState = options.saveStatePath;
    return paths;
}

bool RenderBatch::planJobs(std::string& error)
{
    auto inputs = options.inputPaths;
    // An empty input stands for the built-in programme, so a command with no inputs still plans
    // one job.
    if (inputs.empty())
        inputs.emplace_back();
    // isBatch counts inputs, so the folder rule applies only with more than one input.
    if (isBatch() && !RenderPaths::namesFolder(options.outputPath))
    {
        error = "several inputs need an output folder: -o FOLDER/";
        return false;
    }
    for (const auto* picture : {&options.plotPath, &options.snapshotPath})
        if (!picture->empty() && !ImageFile::checkExtension(*picture, error))
            return false;
    if (options.noMeters && !options.plotPath.empty())
    {
        error = "--plot draws what the meters measure: it cannot go with --no-meters";
        return false;
    }
    // Both on standard output would mix the JSON text into the audio stream.
    if (RenderPaths::isStandardStream(options.reportJsonPath) &&
        RenderPaths::isStandardStream(options.outputPath))
    {
        error = "the audio goes to standard output (-o -): write the JSON report to a file";
        return false;
    }
    // createdFolder records whether this batch made the folder, so undoFolder never removes one
    // that existed before.
    if (!RenderPaths::createOutputFolder(options.outputPath, createdFolder, error))
        return false;
    std::set<std::string> outputs;
    for (const auto& input : inputs)
    {
        std::string output;
        if (!RenderPaths::outputFor(input, options.outputPath, output, error))
            return false;
        // Catches identical output names; differently spelt names for one file are caught later by
        // samePlace in checkWrittenPaths.
        if (!outputs.insert(output).second)
        {
            error = "two inputs would both be written to '" + output + "'";
            return false;
        }
        jobs.push_back(std::make_unique<RenderJob>(options, pathsFor(input, output, jobs.empty())));
        if (!jobs.back()->check(error))
            return false;
    }
    return checkWrittenPaths(error);
}

// No file written may be a file any job reads, nor another file written.
bool RenderBatch::checkWrittenPaths(std::string& error) const
{
    // Gathers every read and written path of every job; the report file is checked against the
    // reads and then joins the written list, so it is also compared with every output.
    std::vector<std::string> read, written;
    for (const auto& job : jobs)
    {
        const auto jobRead = job->readPaths();
        const auto jobWritten = job->writtenPaths();
        read.insert(read.end(), jobRead.begin(), jobRead.end());
        written.insert(written.end(), jobWritten.begin(), jobWritten.end());
    }
    if (!options.reportJsonPath.empty() && !RenderPaths::isStandardStream(options.reportJsonPath))
    {
        if (!RenderPaths::checkOutput(options.reportJsonPath, read, options.noClobber, error))
            return false;
        written.push_back(options.reportJsonPath);
    }
    // Each written file is compared with every read file and, from i + 1 on, with every later
    // written file, so each pair is tested once.
    for (size_t i = 0; i < written.size(); ++i)
    {
        for (const auto& readPath : read)
            if (RenderPaths::samePlace(written[i], readPath))
            {
                error = "'" + written[i] + "' would overwrite '" + readPath +
                        "', which this render reads";
                return false;
            }
        for (size_t j = i + 1; j < written.size(); ++j)
            if (RenderPaths::samePlace(written[i], written[j]))
            {
                error = "'" + written[i] + "' and '" + written[j] +
                        "' are the same file: one would overwrite the other";
                return false;
            }
    }
    return true;
}

void RenderBatch::undoFolder()
{
    if (!createdFolder)
        return;
    std::error_code ec;
    // Removing a directory fails while it holds anything, and the error code swallows that
    // failure.
    std::filesystem::remove(options.outputPath, ec); // only while it is still empty
    createdFolder = false;
}

int RenderBatch::plan(std::string& error)
{
    if (!planJobs(error))
    {
        undoFolder();
        return RenderJob::exitFailed;
    }
    // Stops at the first job whose sources cannot be opened and returns that job's exit code.
    for (auto& job : jobs)
        if (const int exitCode = job->probe(error); exitCode != 0)
        {
            undoFolder();
            return exitCode;
        }
    return 0;
}

bool RenderBatch::writeJsonReport(const juce::var& report, std::string& error) const
{
    // JUCE ends lines with CR LF; a report for Unix tools ends them with LF.
    const auto text = (juce::JSON::toString(report).replace("\r\n", "\n") + "\n").toStdString();
    // The report goes to standard output directly, or else to the file through TemporaryOutput.
    if (RenderPaths::isStandardStream(options.reportJsonPath))
    {
        std::cout << text << std::flush;
        return true;
    }
    return TemporaryOutput::writeWhole(options.reportJsonPath, text, options.noClobber, error);
}

RenderBatch::Outcome RenderBatch::runJob(RenderJob& job)
{
    Outcome outcome;
    try
    {
        // Exceptions become a failed outcome, so one job's failure neither ends a worker thread
        // nor stops the other jobs.
        outcome.exitCode = job.run(outcome.error, outcome.report);
    }
    catch (const std::bad_alloc&)
    {
        outcome.exitCode = RenderJob::exitFailed;
        outcome.error = "out of memory while rendering '" + job.inputName() + "'";
    }
    catch (const std::exception& e)
    {
        outcome.exitCode = RenderJob::exitFailed;
        outcome.error = "rendering '" + job.inputName() + "' failed: " + e.what();
    }
    // A failed job's report is replaced by the failure entry, whatever run left in it.
    if (outcome.exitCode != 0)
        outcome.report = failedJobJson(job, outcome.error, outcome.exitCode);
    return outcome;
}

// Renders on `threads` threads; the outcomes are kept in input order.
std::vector<RenderBatch::Outcome>
RenderBatch::runAll(int threads, const std::function<void(size_t, const Outcome&)>& done)
{
    // Indexed by job; in the threaded path both vectors are written under `lock`.
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<bool> finished(jobs.size(), false);
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;
    // Each worker claims the next index under the lock and renders outside it, so jobs run side by
    // side; it then stores the outcome, marks it finished and wakes the waiting thread.
    const auto work = [&]
    {
        for (;;)
        {
            size_t index = 0;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (next == jobs.size())
                    return;
                index = next++;
            }
            auto outcome = runJob(*jobs[index]);
            {
                const std::lock_guard<std::mutex> guard(lock);
                outcomes[index] = std::move(outcome);
                finished[index] = true;
            }
            changed.notify_all();
        }
    };
    // With one thread no workers are started: each job runs on the calling thread and is handed to
    // `done` at once.
    if (threads == 1)
    {
        for (size_t index = 0; index < jobs.size(); ++index)
        {
            outcomes[index] = runJob(*jobs[index]);
            done(index, outcomes[index]);
        }
        return outcomes;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    // What each job printed is shown in input order, as soon as the jobs before it are done.
    for (size_t index = 0; index < jobs.size(); ++index)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The calling thread waits for the jobs strictly in index order, so a job finishing early
        // is shown only after all before it.
        changed.wait(guard, [&] { return finished[index]; });
        guard.unlock();
        done(index, outcomes[index]);
    }
    // Joined after every outcome was handed on; the workers have returned once `next` reached the
    // end.
    for (auto& worker : workers)
        worker.join();
    return outcomes;
}

int RenderBatch::run()
{
    // The editor of --snapshot lives on the message thread: those renders go one by one.
    const int threads = options.snapshotPath.empty()
                            ? std::max(1, std::min<int>(options.jobs, (int)jobs.size()))
                            : 1;
    // When audio or report uses standard output, each job's text goes to standard error so
    // standard output carries only that stream.
    const bool textToStderr = RenderPaths::isStandardStream(options.reportJsonPath) ||
                              RenderPaths::isStandardStream(options.outputPath);
    juce::Array<juce::var> reports;
    std::vector<std::string> failures;
    int firstExitCode = 0;
    // `done` is only ever called on this thread, so `reports`, `failures` and `firstExitCode` are
    // used without a lock.
    runAll(threads,
           [&](size_t index, const Outcome& outcome)
           {
               if (outcome.exitCode != 0)
               {
                   printError(outcome.error);
                   failures.push_back(jobs[index]->inputName());
                   if (firstExitCode == 0)
                       firstExitCode = outcome.exitCode;
               }
               else
               {
                   (textToStderr ? std::cerr : std::cout)
                       << jobs[index]->reportText() << std::flush;
               }
               // Failed jobs are added too, so the report holds every job in input order.
               reports.add(outcome.report);
           });
    std::string error;
    if (!options.reportJsonPath.empty() &&
        !writeJsonReport(reports.size() == 1 ? reports.getReference(0) : juce::var(reports), error))
    {
        printError(error);
        // A failed report write sets the exit code only when no job failed before it.
        firstExitCode = firstExitCode != 0 ? firstExitCode : RenderJob::exitFailed;
    }
    // The summary line is printed only in a batch with at least one failure.
    if (jobs.size() > 1 && !failures.empty())
    {
        std::string list;
        for (const auto& name : failures)
            list += (list.empty() ? "" : ", ") + name;
        printError(std::to_string(failures.size()) + " of " + std::to_string(jobs.size()) +
                   " renders failed: " + list);
    }
    return firstExitCode;
}
