#pragma once

#include "LoudnessMeter.h"
#include "ReductionHistogram.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What a render measures: loudness and peaks of input and output, the gain reduction of each
// dynamics channel over every processed sample, and (when wanted) a trace over time for
// pictures. The measuring runs on a thread of its own, in the order the audio is added, so it
// overlaps with the processing; finish() waits for it before the figures are read.
class RenderMeasurements
{
public:
    static constexpr double traceStepSeconds = 0.1;
    static constexpr int maxChannels = 2;

    struct Settings
    {
        bool meters = true; // off: only the length is counted (no figures, no trace)
        bool trace = false; // the trace over time, for a plot
    };

    struct TracePoint
    {
        double seconds;
        float inputLufs; // short-term
        float outputLufs;
        std::array<float, maxChannels> reductionDb; // the highest in the step
        float matcherGainDb;
    };

    RenderMeasurements(int numChannels, double sampleRate, Settings settings);
    ~RenderMeasurements();
    RenderMeasurements(const RenderMeasurements&) = delete;
    RenderMeasurements& operator=(const RenderMeasurements&) = delete;

    void addInput(const float* interleaved, long long frames);
    void addOutput(const float* interleaved, long long frames);
    // One channel's reduction sample by sample.
    void addReductions(size_t channel, const float* reductionsDb, int samples);
    // One channel's reduction holding for `samples` samples.
    void addHeldReduction(size_t channel, float reductionDb, long long samples);
    void setMatcherGain(float matcherGainDb);

    // Waits until everything added is measured. The figures below are read after it.
    void finish();

    bool measured() const { return settings.meters; }
    float finalMatcherGainDb() const { return lastMatcherGainDb; }

    LoudnessMeter input, output;
    std::array<ReductionHistogram, maxChannels> reduction;
    std::vector<TracePoint> trace;
    long long outputFrames = 0;
    double sampleRate;

private:
    static constexpr size_t mostQueuedTasks = 16;
    static constexpr long long framesPerBatch = 4096;
    static constexpr size_t mostTasksPerBatch = 16384;

    // Adds a task (covering `frames` frames of output) to the batch the worker gets next.
    void enqueue(std::function<void()> task, long long frames);
    void handOver();
    void work();
    void measureOutput(const std::vector<float>& interleaved, long long frames);
    void closeTraceStep();

    Settings settings;
    int channels;
    long long framesPerStep;
    long long framesInStep = 0;
    long long measuredFrames = 0;
    std::array<float, maxChannels> stepReductionDb{};
    float lastMatcherGainDb = 0.0f;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> tasks;
    std::vector<std::function<void()>> pending; // the batch being gathered
    long long pendingFrames = 0;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};
