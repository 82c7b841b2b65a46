#include "RenderMeasurements.h"

#include <algorithm>
#include <cmath>

RenderMeasurements::RenderMeasurements(int numChannels, double rate)
    : input(numChannels, rate), output(numChannels, rate), sampleRate(rate),
      framesPerStep(std::max<long long>(1, std::llround(traceStepSeconds * rate)))
{
}

void RenderMeasurements::addInput(const float* interleaved, long long frames)
{
    input.add(interleaved, frames);
}

void RenderMeasurements::addOutput(const float* interleaved, long long frames)
{
    output.add(interleaved, frames);
    outputFrames += frames;
    framesInStep += frames;
    if (framesInStep >= framesPerStep)
        closeTraceStep();
}

void RenderMeasurements::addDynamics(const std::array<float, maxChannels>& reductionDb,
                                     float matcherGainDb, long long samples)
{
    for (size_t k = 0; k < reductionDb.size(); ++k)
    {
        reduction[k].add(reductionDb[k], samples);
        stepReductionDb[k] = std::max(stepReductionDb[k], reductionDb[k]);
    }
    lastMatcherGainDb = matcherGainDb;
}

void RenderMeasurements::closeTraceStep()
{
    trace.push_back({(double)outputFrames / sampleRate, (float)input.shortTermLufs(),
                     (float)output.shortTermLufs(), stepReductionDb, lastMatcherGainDb});
    framesInStep = 0;
    stepReductionDb = {};
}
