#include "StreamRenderer.h"

#include "EditorSnapshot.h"
#include "ReplayingSource.h"

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

StreamRenderer::StreamRenderer(QuandrelAudioProcessor& processorToRun,
                               const Settings& renderSettings)
    : processor(processorToRun), settings(renderSettings)
{
}

void StreamRenderer::prepare(int numChannels, double sampleRate)
{
    mainChannels = numChannels;
    sidechainChannels = sidechain != nullptr ? sidechain->numChannels() : 0;
    rate = sampleRate;
    const int blockSize = settings.blockSize;
    processor.keepReductionTraces(true);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    latency = processor.getLatencySamples();
    const int hostChannels =
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    hostBuffer.setSize(std::max(hostChannels, mainChannels + sidechainChannels), blockSize);
    inputBlock.resize((size_t)(blockSize * mainChannels));
    outputBlock.resize((size_t)(blockSize * mainChannels));
    sidechainBlock.resize((size_t)(blockSize * std::max(sidechainChannels, 1)));
}

// Fills the host buffer with `count` frames: `inputFrames` of input and `sidechainFrames` of
// sidechain (interleaved), silence after them.
void StreamRenderer::fillHostBuffer(const float* input, int inputFrames, const float* sidechainData,
                                    int sidechainFrames, int count)
{
    hostBuffer.setSize(hostBuffer.getNumChannels(), count, false, false, true);
    hostBuffer.clear();
    for (int i = 0; i < inputFrames; ++i)
        for (int ch = 0; ch < mainChannels; ++ch)
            hostBuffer.setSample(ch, i, input[(size_t)(i * mainChannels + ch)]);
    for (int i = 0; i < sidechainFrames; ++i)
        for (int ch = 0; ch < sidechainChannels; ++ch)
            hostBuffer.setSample(mainChannels + ch, i,
                                 sidechainData[(size_t)(i * sidechainChannels + ch)]);
}

// Reads the next `count` frames of input and sidechain into the host buffer. Returns how many
// input frames there were.
int StreamRenderer::readBlock(AudioSource& input, AudioSource* sidechainInput, int count)
{
    const auto got = (int)input.read(inputBlock.data(), count);
    const auto sidechainGot =
        sidechainInput != nullptr ? (int)sidechainInput->read(sidechainBlock.data(), count) : 0;
    fillHostBuffer(inputBlock.data(), got, sidechainBlock.data(), sidechainGot, count);
    return got;
}

void StreamRenderer::processBlock(int count)
{
    processor.processBlock(hostBuffer, midi);
    tickEditor(count);
}

// The settle pass runs over the opening excerpt back and forth, always ending backwards on the
// first frame, for about the settle time in all: the slow level state it leaves (trackers,
// matchers, loudness windows) is then that of the opening material, as if the processor had
// been listening to it for a while. Its audio history is then cleared, so nothing of the pass
// is heard. The frames read ahead are read again for the render.
void StreamRenderer::settle(ReplayingSource& input, ReplayingSource* sidechainInput)
{
    const auto wanted = (long long)std::llround(settings.settleSeconds * rate);
    if (wanted <= 0)
        return;
    const auto excerptWanted =
        std::min(wanted, (long long)std::llround(settings.settleExcerptSeconds * rate));
    const auto& opening = input.readAhead(std::max(excerptWanted, 1LL));
    const auto frames = (long long)(opening.size() / (size_t)mainChannels);
    if (frames == 0)
        return;
    const std::deque<float> none;
    const auto& sidechainOpening =
        sidechainInput != nullptr ? sidechainInput->readAhead(frames) : none;
    const auto sidechainFrames =
        sidechainChannels > 0 ? (long long)(sidechainOpening.size() / (size_t)sidechainChannels)
                              : 0;

    const long long passes = std::max(1LL, (wanted + frames / 2) / frames);
    for (long long pass = 0; pass < passes; ++pass)
    {
        const bool backwards = (passes - 1 - pass) % 2 == 0;
        runSettlePass(opening, frames, sidechainOpening, sidechainFrames, backwards);
    }
    processor.clearAudioHistory();
    settled = (double)(passes * frames) / rate;
    settleExcerpt = (double)frames / rate;
}

// One run over the excerpt's `frames` (and the sidechain's), forwards or backwards.
void StreamRenderer::runSettlePass(const std::deque<float>& opening, long long frames,
                                   const std::deque<float>& sidechainOpening,
                                   long long sidechainFrames, bool backwards)
{
    const int blockSize = settings.blockSize;
    for (long long done = 0; done < frames; done += blockSize)
    {
        const int count = (int)std::min<long long>(blockSize, frames - done);
        for (int i = 0; i < count; ++i)
        {
            const long long frame = backwards ? frames - 1 - (done + i) : done + i;
            std::copy_n(opening.begin() + frame * mainChannels, mainChannels,
                        inputBlock.data() + (size_t)i * (size_t)mainChannels);
            if (sidechainChannels == 0)
                continue;
            float* sidechainFrame = sidechainBlock.data() + (size_t)i * (size_t)sidechainChannels;
            if (frame < sidechainFrames)
                std::copy_n(sidechainOpening.begin() + frame * sidechainChannels, sidechainChannels,
                            sidechainFrame);
            else
                std::fill_n(sidechainFrame, sidechainChannels, 0.0f);
        }
        fillHostBuffer(inputBlock.data(), count, sidechainBlock.data(),
                       sidechainChannels > 0 ? count : 0, count);
        processor.processBlock(hostBuffer, midi);
    }
}

void StreamRenderer::tickEditor(int count)
{
    // An open editor polls the processor every 16 ms of audio, as it would in a host.
    secondsSinceTick += count / rate;
    for (; editor != nullptr && secondsSinceTick >= EditorSnapshot::tickSeconds;
         secondsSinceTick -= EditorSnapshot::tickSeconds)
        editor->tick();
}

// The reduction of every written sample: output sample s was shaped by the gain the channel
// computed when it processed sample s + latency, which is `firstWritten` samples into this block.
// A channel without a whole trace of the block counts its published value for each sample.
void StreamRenderer::measureDynamics(RenderMeasurements& measurements, int firstWritten, int count)
{
    const auto& display = processor.meters();
    for (size_t k = 0; k < RenderMeasurements::maxChannels; ++k)
    {
        const auto trace = processor.reductionTrace((int)k);
        if (trace.length >= firstWritten + count)
        {
            measurements.addReductions(k, trace.reductionsDb + firstWritten, count);
            continue;
        }
        const auto& published = display.channels[k];
        const float reductionDb = published.gainReductionDb.load(DisplayValues::order) +
                                  published.gateGainDb.load(DisplayValues::order);
        measurements.addHeldReduction(k, reductionDb, count);
    }
    measurements.setMatcherGain(display.outputGainDb.load(DisplayValues::order));
}

// Output sample s belongs to input sample s - latency: the first `latency` samples the
// processor returns are skipped, and the file ends after as many frames as the input had.
// Returns the frames taken from this block, or -1 on a write error.
int StreamRenderer::writeAligned(AudioFileWriter& writer, RenderMeasurements& measurements,
                                 int count, std::string& error)
{
    const int skipped = (int)std::min<long long>(framesToSkip, count);
    framesToSkip -= skipped;
    const int toWrite = (int)std::min<long long>(count - skipped, framesToWrite);
    if (toWrite <= 0)
        return 0;
    for (int i = 0; i < toWrite; ++i)
        for (int ch = 0; ch < mainChannels; ++ch)
            outputBlock[(size_t)(i * mainChannels + ch)] = hostBuffer.getSample(ch, skipped + i);
    framesToWrite -= toWrite;
    return writeOutput(writer, measurements, toWrite, error) ? toWrite : -1;
}

// Writes the aligned frames in the output block, through the limiter when there is one; the
// limiter's latency is skipped likewise and flushed at the end.
bool StreamRenderer::writeOutput(AudioFileWriter& writer, RenderMeasurements& measurements,
                                 int frames, std::string& error)
{
    const float* data = outputBlock.data();
    if (limiter != nullptr)
    {
        limiter->process(outputBlock.data(), frames);
        const int skipped = (int)std::min<long long>(limiterFramesToSkip, frames);
        limiterFramesToSkip -= skipped;
        data += (size_t)skipped * (size_t)mainChannels;
        frames -= skipped;
    }
    if (frames <= 0)
        return true;
    measurements.addOutput(data, frames);
    return writer.write(data, frames, error);
}

bool StreamRenderer::flushLimiter(AudioFileWriter& writer, RenderMeasurements& measurements,
                                  std::string& error)
{
    if (limiter == nullptr)
        return true;
    for (int left = limiter->latencySamples(); left > 0;)
    {
        const int count = std::min(left, settings.blockSize);
        std::fill_n(outputBlock.begin(), (size_t)count * (size_t)mainChannels, 0.0f);
        if (!writeOutput(writer, measurements, count, error))
            return false;
        left -= count;
    }
    return true;
}

int StreamRenderer::limiterLatencySamples() const
{
    return limiter != nullptr ? limiter->latencySamples() : 0;
}

double StreamRenderer::limiterMaximumReductionDb() const
{
    return limiter != nullptr ? limiter->maximumReductionDb() : 0.0;
}

void StreamRenderer::showProgress(long long done)
{
    if (!settings.showProgress || settings.expectedFrames <= 0)
        return;
    const int percent = (int)std::min<long long>(100, done * 100 / settings.expectedFrames);
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    std::fprintf(stderr, "\rrendering %3d%%", percent);
    std::fflush(stderr);
}

bool StreamRenderer::run(AudioSource& input, AudioFileWriter& writer,
                         RenderMeasurements& measurements, std::string& error)
{
    prepare(input.numChannels(), input.sampleRate());
    ReplayingSource replayedInput(input);
    std::unique_ptr<ReplayingSource> replayedSidechain;
    if (sidechain != nullptr)
        replayedSidechain = std::make_unique<ReplayingSource>(*sidechain);
    settle(replayedInput, replayedSidechain.get());

    framesToSkip = latency;
    if (settings.limitTruePeak)
    {
        limiter = std::make_unique<TruePeakLimiter>();
        limiter->prepare(mainChannels, rate, settings.ceilingDbtp);
        limiterFramesToSkip = limiter->latencySamples();
    }
    long long inputFrames = 0;
    bool inputEnded = false;
    bool ok = true;
    while (ok && (!inputEnded || framesToSkip > 0 || framesToWrite > 0))
    {
        const int count = settings.blockSize;
        const int got = inputEnded ? 0 : readBlock(replayedInput, replayedSidechain.get(), count);
        if (inputEnded)
            fillHostBuffer(nullptr, 0, nullptr, 0, count);
        measurements.addInput(inputBlock.data(), got);
        inputFrames += got;
        framesToWrite += got;
        inputEnded = inputEnded || got < count;
        processBlock(count);
        const int firstWritten = (int)std::min<long long>(framesToSkip, count);
        const int written = writeAligned(writer, measurements, count, error);
        ok = written >= 0;
        measureDynamics(measurements, firstWritten, std::max(written, 0));
        showProgress(inputFrames);
    }
    ok = ok && flushLimiter(writer, measurements, error);
    if (settings.showProgress)
        std::fprintf(stderr, "\r               \r");
    processor.releaseResources();
    return ok;
}
