#pragma once

#include "RenderMeasurements.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

// What a render did and measured, as text for people and as JSON for scripts. Under bypass the
// processor reduces nothing, so there are no reduction figures.
class RenderReport
{
public:
    static constexpr double samplePeakLimitDbfs = 0.0;
    static constexpr double truePeakLimitDbtp = -1.0;

    // One parameter as applied: the text the plug-in shows, and the number with its unit.
    struct Setting
    {
        std::string id;
        std::string text; // "2.50x", "on"
        double value = 0; // 2.5; 1 or 0 for switches
        std::string unit; // "x"; empty for switches
        bool isSwitch = false;
    };

    struct Facts
    {
        std::string inputName;
        std::string inputFormat;
        std::string outputPath;
        std::string outputFormat;
        std::string sidechainName;
        int numChannels = 0;
        double sampleRate = 0.0;
        long long frames = 0;
        long long declaredFrames = 0;
        long long nonFiniteInputSamples = 0; // read as silence
        int blockSize = 0;
        int latencySamples = 0;
        double settledSeconds = 0.0;       // how long the settle pass ran
        double settleExcerptSeconds = 0.0; // over how much of the opening
        double elapsedSeconds = 0.0;
        bool bypassed = false;
        bool makeupOn = true; // whether the matching gain was applied
        bool limited = false; // --ceiling: the true-peak limiter ran
        double ceilingDbtp = 0.0;
        double limiterMaximumReductionDb = 0.0;
        long long clippedSamples = -1; // in a fixed-point output; -1 for floating point
        int outputBits = 0;            // of a fixed-point output
        std::vector<bool> channelsOn;  // mid (or mono) and side
        std::vector<Setting> parameters;
    };

    RenderReport(const Facts& facts, const RenderMeasurements& measurements);

    // Warnings about the output's level (above 0 dBFS sample peak or -1 dBTP true peak).
    std::vector<std::string> levelWarnings() const;

    std::string text() const;
    juce::var json() const;

private:
    std::vector<int> reportedChannels() const;
    std::string channelName(int k) const;
    std::string parameterLines() const;
    std::string levelLines() const;
    std::string reductionLines() const;
    std::string limiterLines() const;
    juce::var loudnessJson(const LoudnessMeter& meter) const;
    juce::var reductionJson() const;
    juce::var parametersJson() const;
    double appliedMatchingGainDb() const;

    Facts facts;
    const RenderMeasurements& measurements;
};
