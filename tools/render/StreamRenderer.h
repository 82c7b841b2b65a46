#pragma once

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "RenderMeasurements.h"
#include "TruePeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class EditorSnapshot;
class QuandrelAudioProcessor;
class ReplayingSource;

// Runs the processor over a source in host-sized blocks, the way a host does, and writes the
// output aligned with the input: the reported latency is skipped at the start and flushed with
// silence at the end, so the output has the input's length. Optionally a settle pass over the
// opening seconds first leaves the level trackers and the loudness match settled. The
// processor must be set up (layout, parameters) but not yet prepared.
class StreamRenderer
{
public:
    static constexpr double defaultSettleExcerptSeconds = 10.0;

    struct Settings
    {
        int blockSize = 512;
        double settleSeconds = 0.0;
        // The longest opening excerpt the settle pass runs over (and keeps in memory).
        double settleExcerptSeconds = defaultSettleExcerptSeconds;
        bool showProgress = false;
        long long expectedFrames = 0; // for the progress display; 0 if unknown
        bool limitTruePeak = false;   // a true-peak limiter after the processor
        double ceilingDbtp = 0.0;
    };

    StreamRenderer(QuandrelAudioProcessor& processor, const Settings& settings);

    // An external sidechain (its channels go to the sidechain bus; silence after its end).
    void setSidechain(AudioSource* source) { sidechain = source; }
    void setEditor(EditorSnapshot* editorToTick) { editor = editorToTick; }

    bool run(AudioSource& input, AudioFileWriter& writer, RenderMeasurements& measurements,
             std::string& error);

    // The processor's latency, and the limiter's (0 without it); both are compensated.
    int latencySamples() const { return latency; }
    int limiterLatencySamples() const;
    // The largest reduction the limiter applied, in dB (0 without it).
    double limiterMaximumReductionDb() const;
    // The time the settle pass ran for, and the length of the opening excerpt it ran over.
    double settledSeconds() const { return settled; }
    double settleExcerptSeconds() const { return settleExcerpt; }

private:
    void prepare(int numChannels, double sampleRate);
    void settle(ReplayingSource& input, ReplayingSource* sidechainInput);
    void runSettlePass(const std::deque<float>& opening, long long frames,
                       const std::deque<float>& sidechainOpening, long long sidechainFrames,
                       bool backwards);
    void fillHostBuffer(const float* input, int inputFrames, const float* sidechainData,
                        int sidechainFrames, int count);
    int readBlock(AudioSource& input, AudioSource* sidechainInput, int count);
    void processBlock(int count);
    void measureDynamics(RenderMeasurements& measurements, int firstWritten, int count);
    int writeAligned(AudioFileWriter& writer, RenderMeasurements& measurements, int count,
                     std::string& error);
    bool writeOutput(AudioFileWriter& writer, RenderMeasurements& measurements, int frames,
                     std::string& error);
    bool flushLimiter(AudioFileWriter& writer, RenderMeasurements& measurements,
                      std::string& error);
    void tickEditor(int count);
    void showProgress(long long done);

    QuandrelAudioProcessor& processor;
    Settings settings;
    AudioSource* sidechain = nullptr;
    EditorSnapshot* editor = nullptr;
    int mainChannels = 0;
    int sidechainChannels = 0;
    int latency = 0;
    double rate = 0.0;
    double settled = 0.0;
    double settleExcerpt = 0.0;
    long long framesToSkip = 0;
    long long framesToWrite = 0;
    std::unique_ptr<TruePeakLimiter> limiter;
    long long limiterFramesToSkip = 0;
    double secondsSinceTick = 0.0;
    int lastPercent = -1;
    juce::AudioBuffer<float> hostBuffer;
    juce::MidiBuffer midi;
    std::vector<float> inputBlock, sidechainBlock, outputBlock;
};
