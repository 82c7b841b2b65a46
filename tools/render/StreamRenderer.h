#pragma once

#include "AudioFileWriter.h"
#include "AudioSource.h"
#include "RenderMeasurements.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

class EditorSnapshot;
class QuandrelAudioProcessor;
class ReplayingSource;

// Runs the processor over a source in host-sized blocks, the way a host does, and writes the
// output aligned with the input: the reported latency is skipped at the start and flushed with
// silence at the end, so the output has the input's length. Optionally the opening seconds are
// run through once first so the level trackers and the loudness match start settled. The
// processor must be set up (layout, parameters) but not yet prepared.
class StreamRenderer
{
public:
    struct Settings
    {
        int blockSize = 512;
        double settleSeconds = 0.0;
        bool showProgress = false;
        long long expectedFrames = 0; // for the progress display; 0 if unknown
    };

    StreamRenderer(QuandrelAudioProcessor& processor, const Settings& settings);

    // An external sidechain (its channels go to the sidechain bus; silence after its end).
    void setSidechain(AudioSource* source) { sidechain = source; }
    void setEditor(EditorSnapshot* editorToTick) { editor = editorToTick; }

    bool run(AudioSource& input, AudioFileWriter& writer, RenderMeasurements& measurements,
             std::string& error);

    int latencySamples() const { return latency; }
    double settledSeconds() const { return settled; }

private:
    void prepare(int numChannels, double sampleRate);
    void settle(ReplayingSource& input, ReplayingSource* sidechainInput);
    void fillHostBuffer(const float* input, int inputFrames, const float* sidechainData,
                        int sidechainFrames, int count);
    int readBlock(AudioSource& input, AudioSource* sidechainInput, int count);
    void processBlock(int count);
    void measureDynamics(RenderMeasurements& measurements, int firstWritten, int count);
    int writeAligned(AudioFileWriter& writer, RenderMeasurements& measurements, int count,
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
    long long framesToSkip = 0;
    long long framesToWrite = 0;
    double secondsSinceTick = 0.0;
    int lastPercent = -1;
    juce::AudioBuffer<float> hostBuffer;
    juce::MidiBuffer midi;
    std::vector<float> inputBlock, sidechainBlock, outputBlock;
};
