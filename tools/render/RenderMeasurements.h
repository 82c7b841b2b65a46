#pragma once

#include "LoudnessMeter.h"
#include "ReductionHistogram.h"

#include <array>
#include <vector>

// What a render measures: loudness and peaks of input and output, the gain reduction of each
// dynamics channel over every processed sample, and a trace over time for pictures.
class RenderMeasurements
{
public:
    static constexpr double traceStepSeconds = 0.1;
    static constexpr int maxChannels = 2;

    struct TracePoint
    {
        double seconds;
        float inputLufs; // short-term; -inf before three seconds
        float outputLufs;
        std::array<float, maxChannels> reductionDb; // the highest in the step
        float matcherGainDb;
    };

    RenderMeasurements(int numChannels, double sampleRate);

    void addInput(const float* interleaved, long long frames);
    void addOutput(const float* interleaved, long long frames);
    // One channel's reduction sample by sample.
    void addReductions(size_t channel, const float* reductionsDb, int samples);
    // One channel's reduction holding for `samples` samples.
    void addHeldReduction(size_t channel, float reductionDb, long long samples);
    void setMatcherGain(float matcherGainDb) { lastMatcherGainDb = matcherGainDb; }

    float finalMatcherGainDb() const { return lastMatcherGainDb; }

    LoudnessMeter input, output;
    std::array<ReductionHistogram, maxChannels> reduction;
    std::vector<TracePoint> trace;
    long long outputFrames = 0;
    double sampleRate;

private:
    void closeTraceStep();

    long long framesPerStep;
    long long framesInStep = 0;
    std::array<float, maxChannels> stepReductionDb{};
    float lastMatcherGainDb = 0.0f;
};
