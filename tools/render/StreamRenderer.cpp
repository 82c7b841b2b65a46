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
    for (auto& channel : processor.channels)
        channel.keepReductionTrace = true;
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

void StreamRenderer::settle(ReplayingSource& input, ReplayingSource* sidechainInput)
{
    const auto wanted = (long long)std::llround(settings.settleSeconds * rate);
    if (wanted <= 0)
        return;
    // The frames read ahead run once through the processor with the output thrown away; the
    // sources then read them again for the render.
    const auto& opening = input.readAhead(wanted);
    const auto frames = (long long)(opening.size() / (size_t)mainChannels);
    const std::vector<float> none;
    const auto& sidechainOpening =
        sidechainInput != nullptr ? sidechainInput->readAhead(frames) : none;
    const auto sidechainFrames =
        sidechainChannels > 0 ? (long long)(sidechainOpening.size() / (size_t)sidechainChannels)
                              : 0;

    for (long long done = 0; done < frames; done += settings.blockSize)
    {
        const int count = (int)std::min<long long>(settings.blockSize, frames - done);
        const int sidechainCount = (int)std::clamp<long long>(sidechainFrames - done, 0, count);
        fillHostBuffer(opening.data() + done * mainChannels, count,
                       sidechainOpening.data() +
                           std::min(done, sidechainFrames) * sidechainChannels,
                       sidechainCount, count);
        processor.processBlock(hostBuffer, midi);
    }
    settled = (double)frames / rate;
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
    const auto& display = processor.display;
    for (size_t k = 0; k < RenderMeasurements::maxChannels; ++k)
    {
        const auto& channel = processor.channels[k];
        if (channel.reductionTraceLength >= firstWritten + count)
        {
            measurements.addReductions(k, channel.reductionTraceDb.data() + firstWritten, count);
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
// Returns the frames written, or -1 on a write error.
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
    measurements.addOutput(outputBlock.data(), toWrite);
    return writer.write(outputBlock.data(), toWrite, error) ? toWrite : -1;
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
    if (settings.showProgress)
        std::fprintf(stderr, "\r               \r");
    processor.releaseResources();
    return ok;
}
