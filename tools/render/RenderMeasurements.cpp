/*
 * Feeds the render's audio and gain-reduction figures to meters on a thread of their own. Each add
 * call copies its data into a task, tasks gather into a batch on the calling thread, and handOver
 * pushes the batch onto a bounded queue that work() drains in order. The queue and the busy and
 * stopping flags are shared under queueLock, and one condition variable is signalled on every
 * change. finish() must run before the meters, trace or matcher gain are read, because until then
 * the worker may still be writing them. With meters off no thread starts and only outputFrames is
 * counted.
 */
#include "RenderMeasurements.h"

#include <algorithm>
#include <cmath>
#include <memory>

RenderMeasurements::RenderMeasurements(int numChannels, double rate, Settings measurementSettings)
    : input(numChannels, rate), output(numChannels, rate), sampleRate(rate),
      settings(measurementSettings), channels(numChannels),
      framesPerStep(std::max<long long>(1, std::llround(traceStepSeconds * rate)))
{
    // Without meters no worker starts, and the destructor's joinable check then skips the join.
    if (settings.meters)
        worker = std::thread([this] { work(); });
}

RenderMeasurements::~RenderMeasurements()
{
    {
        const std::lock_guard<std::mutex> lock(queueLock);
        // stopping is set under the lock so the worker's wait cannot miss it; the worker exits
        // only once the queue is empty, so every batch already handed over still runs.
        stopping = true;
    }
    queueChanged.notify_all();
    if (worker.joinable())
        worker.join();
}

// Work is handed over in batches of about framesPerBatch frames, so that small blocks (down to one
// frame) do not cost a wake-up each.
void RenderMeasurements::enqueue(std::function<void()> task, long long frames)
{
    pending.push_back(std::move(task));
    pendingFrames += frames;
    // Only output tasks count frames. With 512-frame blocks a batch goes over on the eighth
    // addOutput (8 × 512 = 4096); the task cap hands over long runs of zero-frame or tiny tasks
    // all the same.
    if (pendingFrames >= framesPerBatch || pending.size() >= mostTasksPerBatch)
        handOver();
}

void RenderMeasurements::handOver()
{
    if (pending.empty())
        return;
    auto batch = std::make_shared<std::vector<std::function<void()>>>(std::move(pending));
    // A moved-from vector is valid but unspecified, so it is cleared before the next batch is
    // gathered.
    pending.clear();
    pendingFrames = 0;
    std::unique_lock<std::mutex> lock(queueLock);
    // A bounded queue: the processing never runs more than a few batches ahead of the meters.
    queueChanged.wait(lock, [this] { return tasks.size() < mostQueuedTasks; });
    tasks.push_back(
        [batch]
        {
            for (auto& task : *batch)
                task();
        });
    // Unlocking before notifying lets the woken worker take the mutex without blocking on it
    // again.
    lock.unlock();
    queueChanged.notify_all();
}

void RenderMeasurements::work()
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueLock);
            // One condition variable serves every waiter, so this wakes both for new batches and
            // for stopping.
            queueChanged.wait(lock, [this] { return !tasks.empty() || stopping; });
            if (tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop_front();
            // busy covers a task that is off the queue but still running, so finish() cannot
            // return between the pop and the end of the last batch.
            busy = true;
        }
        // Frees a queue slot for a producer waiting in handOver.
        queueChanged.notify_all();
        // The batch runs outside the lock, so producers can keep queueing (up to mostQueuedTasks)
        // meanwhile.
        task();
        {
            const std::lock_guard<std::mutex> lock(queueLock);
            busy = false;
        }
        queueChanged.notify_all();
    }
}

void RenderMeasurements::finish()
{
    // Sends the last partial batch first; otherwise its tasks would never be measured.
    handOver();
    std::unique_lock<std::mutex> lock(queueLock);
    queueChanged.wait(lock, [this] { return tasks.empty() && !busy; });
}

void RenderMeasurements::addInput(const float* interleaved, long long frames)
{
    if (!settings.meters || frames <= 0)
        return;
    // The block is copied because the worker reads it later, after this call has returned.
    std::vector<float> copy(interleaved, interleaved + frames * channels);
    enqueue([this, block = std::move(copy), frames] { input.add(block.data(), frames); }, 0);
}

void RenderMeasurements::addOutput(const float* interleaved, long long frames)
{
    // Counted before the meters check, so the length is known even with meters off.
    outputFrames += frames;
    if (!settings.meters || frames <= 0)
        return;
    std::vector<float> copy(interleaved, interleaved + frames * channels);
    enqueue([this, block = std::move(copy), frames] { measureOutput(block, frames); }, frames);
}

void RenderMeasurements::measureOutput(const std::vector<float>& interleaved, long long frames)
{
    output.add(interleaved.data(), frames);
    measuredFrames += frames;
    framesInStep += frames;
    // A step closes once at least framesPerStep frames are measured: with 512-frame blocks at
    // 48000 Hz it closes after 10 blocks, 5120 frames, not 4800.
    if (settings.trace && framesInStep >= framesPerStep)
        closeTraceStep();
}

void RenderMeasurements::addHeldReduction(size_t channel, float reductionDb, long long samples)
{
    if (!settings.meters || samples <= 0)
        return;
    enqueue(
        [this, channel, reductionDb, samples]
        {
            reduction[channel].add(reductionDb, samples);
            // Keeps the step's highest reduction for the trace; closeTraceStep resets it.
            stepReductionDb[channel] = std::max(stepReductionDb[channel], reductionDb);
        },
        0);
}

void RenderMeasurements::addReductions(size_t channel, const float* reductionsDb, int samples)
{
    if (!settings.meters || samples <= 0)
        return;
    std::vector<float> copy(reductionsDb, reductionsDb + samples);
    enqueue(
        [this, channel, values = std::move(copy)]
        {
            const float highest = reduction[channel].addEach(values.data(), (int)values.size());
            stepReductionDb[channel] = std::max(stepReductionDb[channel], highest);
        },
        0);
}

void RenderMeasurements::setMatcherGain(float matcherGainDb)
{
    // Without a worker the gain is stored at once; with one it goes through the queue, so it stays
    // in order with the surrounding audio and each trace point records the gain that held then.
    if (!settings.meters)
    {
        lastMatcherGainDb = matcherGainDb;
        return;
    }
    enqueue([this, matcherGainDb] { lastMatcherGainDb = matcherGainDb; }, 0);
}

void RenderMeasurements::closeTraceStep()
{
    // The time is the end of the step: 5120 / 48000 ≈ 0.107 s for the first step in the example
    // above.
    trace.push_back({(double)measuredFrames / sampleRate, (float)input.shortTermLufs(),
                     (float)output.shortTermLufs(), stepReductionDb, lastMatcherGainDb});
    framesInStep = 0;
    stepReductionDb = {};
}
