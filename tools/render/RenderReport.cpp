/*
 * Turns a render's Facts and the RenderMeasurements it refers to into a text report for people and
 * a JSON object for scripts. text() and json() build their sections from the same private helpers.
 * reportedChannels and channelName choose and name the reduction channels, appliedMatchingGainDb
 * gives the gain to report, and levelWarnings feeds both forms. Text figures go through fixed,
 * which prints two decimals and a unit. JSON figures go through level, which rounds to two
 * decimals and gives null when the value is not finite. When nothing was measured, the text shows
 * a note in place of the level and reduction sections, and the JSON leaves them null or out.
 */
#include "RenderReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Percentile fractions passed to the reduction histograms, in both the text and the JSON reports.
constexpr double medianFraction = 0.5;
constexpr double upperFraction = 0.95;
constexpr double valueScale = 10000.0; // parameter values to four decimals

// Any non-finite value, whether NaN or an infinity, prints as "-inf" with the unit. Finite values
// get two decimals, so -3.14159 with "dB" gives "-3.14 dB".
std::string fixed(double value, const char* unit)
{
    if (!std::isfinite(value))
        return std::string("-inf ") + unit;
    char text[48];
    std::snprintf(text, sizeof(text), "%.2f %s", value, unit);
    return text;
}

// JSON has no infinity: a level with no signal is null.
juce::var level(double value)
{
    // Two-decimal rounding, for example -3.14159 * 100 = -314.159, which rounds to -314 and then
    // gives -3.14. A default var serializes as null.
    return std::isfinite(value) ? juce::var(std::round(value * 100.0) / 100.0) : juce::var();
}
} // namespace

// Facts are copied, but only a reference to the measurements is kept, so they must outlive this
// report.
RenderReport::RenderReport(const Facts& renderFacts, const RenderMeasurements& renderMeasurements)
    : facts(renderFacts), measurements(renderMeasurements)
{
}

// Returns the indices whose channelsOn flag is set, in order. It is empty under bypass, so neither
// report lists reduction figures then.
std::vector<int> RenderReport::reportedChannels() const
{
    std::vector<int> channels;
    if (facts.bypassed)
        return channels;
    for (int k = 0; k < (int)facts.channelsOn.size(); ++k)
        if (facts.channelsOn[(size_t)k])
            channels.push_back(k);
    return channels;
}

// With one channel every index is "mono". Otherwise index 0 is "mid" and any other index is
// "side".
std::string RenderReport::channelName(int k) const
{
    if (facts.numChannels == 1)
        return "mono";
    return k == 0 ? "mid" : "side";
}

std::vector<std::string> RenderReport::levelWarnings() const
{
    std::vector<std::string> warnings;
    // The output path is quoted once and prefixed to every warning.
    const std::string output = "'" + facts.outputPath + "'";
    // A positive count means a fixed-point output was clipped. This warning does not need the
    // meters, so it appears even when nothing was measured.
    if (facts.clippedSamples > 0)
        warnings.push_back(output + ": " + std::to_string(facts.clippedSamples) +
                           " samples clipped at full scale in " + std::to_string(facts.outputBits) +
                           "-bit output (--ceiling -1dBTP limits the output instead)");
    // Without meters there are no peak figures, so only the clipping warning can appear.
    if (!measurements.measured())
        return warnings;
    const double samplePeak = measurements.output.samplePeakDbfs();
    const double truePeak = measurements.output.truePeakDbtp();
    // This fires only for a negative clippedSamples, which marks floating-point output, and a
    // sample peak above 0 dBFS. Fixed-point clipping is already reported by the count above.
    if (facts.clippedSamples <= 0 && samplePeak > samplePeakLimitDbfs && facts.clippedSamples < 0)
        warnings.push_back(output + " peaks at " + fixed(samplePeak, "dBFS") +
                           ": it clips in any fixed-point format");
    // The true-peak check runs for every output format.
    if (truePeak > truePeakLimitDbtp)
        warnings.push_back(output + ": the true peak is " + fixed(truePeak, "dBTP") +
                           ", above -1 dBTP");
    return warnings;
}

std::string RenderReport::limiterLines() const
{
    std::string lines;
    if (facts.limited)
        lines += "limiter:   ceiling " + fixed(facts.ceilingDbtp, "dBTP") + ", maximum reduction " +
                 fixed(facts.limiterMaximumReductionDb, "dB") + "\n";
    // A count of zero or more marks a fixed-point output, so the line appears even when nothing
    // clipped. Floating-point output, marked -1, has no clip line.
    if (facts.clippedSamples >= 0)
        lines += "clipped:   " + std::to_string(facts.clippedSamples) + " samples (" +
                 std::to_string(facts.outputBits) + "-bit output)\n";
    return lines;
}

std::string RenderReport::parameterLines() const
{
    // Settings are laid out five to a row. With seven settings, columns 0 and 5 start new indented
    // rows, giving rows of 5 and 2. With no settings the result is just "settings:\n".
    std::string lines = "settings:";
    int column = 0;
    for (const auto& setting : facts.parameters)
        lines += (column++ % 5 == 0 ? "\n  " : "  ") + setting.id + "=" + setting.text;
    return lines + "\n";
}

std::string RenderReport::levelLines() const
{
    if (!measurements.measured())
        return "levels:    not measured (--no-meters)\n";
    const auto& in = measurements.input;
    const auto& out = measurements.output;
    // This note is added only when some input samples were not finite. The text says they were
    // read as silence.
    const std::string nonFiniteLine =
        facts.nonFiniteInputSamples > 0
            ? "           the input was measured with its " +
                  std::to_string(facts.nonFiniteInputSamples) +
                  " samples that are not finite (NaN, Inf) read as silence\n"
            : std::string();
    return "peak:      in " + fixed(in.samplePeakDbfs(), "dBFS") + " (true " +
           fixed(in.truePeakDbtp(), "dBTP") + "), out " + fixed(out.samplePeakDbfs(), "dBFS") +
           " (true " + fixed(out.truePeakDbtp(), "dBTP") + ")\n" + "loudness:  in " +
           fixed(in.integratedLufs(), "LUFS") + ", range " + fixed(in.loudnessRangeLu(), "LU") +
           "; out " + fixed(out.integratedLufs(), "LUFS") + ", range " +
           fixed(out.loudnessRangeLu(), "LU") + "\n" + nonFiniteLine;
}

std::string RenderReport::reductionLines() const
{
    // Bypass is checked before metering, so a bypassed render without meters still says
    // "bypassed".
    if (facts.bypassed)
        return "reduction: none (bypassed)\n";
    if (!measurements.measured())
        return "reduction: not measured (--no-meters)\n";
    std::string lines;
    // There is one line per active channel. The histogram index is the channel index itself.
    for (const int k : reportedChannels())
    {
        const auto& histogram = measurements.reduction[(size_t)k];
        lines += "reduction " + channelName(k) + ": median " +
                 fixed(histogram.percentileDb(medianFraction), "dB") + ", 95% " +
                 fixed(histogram.percentileDb(upperFraction), "dB") + ", maximum " +
                 fixed(histogram.maximumDb(), "dB") + "\n";
    }
    // When matching is off, appliedMatchingGainDb returns 0, so the line reads "output gain 0.00
    // dB applied".
    if (!facts.makeupOn)
        return lines + "matching:  off (output gain " + fixed(appliedMatchingGainDb(), "dB") +
               " applied)\n";
    return lines + "matching:  output gain " + fixed(appliedMatchingGainDb(), "dB") +
           " at the end\n";
}

std::string RenderReport::text() const
{
    // Duration of the written audio, for example 480000 frames at 48000 Hz gives 10 s.
    const double seconds = (double)facts.frames / facts.sampleRate;
    std::string report = parameterLines();
    report += "input:     " + facts.inputName + " (" + facts.inputFormat + ", " +
              std::to_string(facts.numChannels) + " ch, " + std::to_string((int)facts.sampleRate) +
              " Hz, " + fixed(seconds, "s") + ")\n";
    if (!facts.sidechainName.empty())
        report += "sidechain: " + facts.sidechainName + "\n";
    report += "output:    " + facts.outputPath + " (" + facts.outputFormat + ", " +
              std::to_string(facts.frames) + " frames)\n";
    report += "latency:   " + std::to_string(facts.latencySamples) + " samples (compensated); ";
    // A zero settle time means no settle pass ran.
    report += facts.settledSeconds > 0.0
                  ? "settled for " + fixed(facts.settledSeconds, "s") + " over the opening " +
                        fixed(facts.settleExcerptSeconds, "s") + "\n"
                  : std::string("not settled\n");
    // The sections follow a fixed order: levels, limiter, reduction, then speed.
    report += levelLines() + limiterLines() + reductionLines();
    report +=
        "speed:     " + fixed(seconds / std::max(facts.elapsedSeconds, 1e-9), "x") + " real time\n";
    return report;
}

juce::var RenderReport::loudnessJson(const LoudnessMeter& meter) const
{
    // Each DynamicObject is reference-counted and owned by the var that wraps it, so the raw new
    // is released with that var.
    auto* object = new juce::DynamicObject();
    object->setProperty("samplePeakDbfs", level(meter.samplePeakDbfs()));
    object->setProperty("truePeakDbtp", level(meter.truePeakDbtp()));
    object->setProperty("integratedLufs", level(meter.integratedLufs()));
    object->setProperty("loudnessRangeLu", level(meter.loudnessRangeLu()));
    return juce::var(object);
}

juce::var RenderReport::reductionJson() const
{
    auto* object = new juce::DynamicObject();
    // The JSON uses channel names ("mono", "mid", "side") as keys, matching the text report.
    for (const int k : reportedChannels())
    {
        const auto& histogram = measurements.reduction[(size_t)k];
        auto* figures = new juce::DynamicObject();
        figures->setProperty("medianDb", level(histogram.percentileDb(medianFraction)));
        figures->setProperty("percentile95Db", level(histogram.percentileDb(upperFraction)));
        figures->setProperty("maximumDb", level(histogram.maximumDb()));
        object->setProperty(juce::Identifier(channelName(k)), juce::var(figures));
    }
    return juce::var(object);
}

// The gain the matcher applied: none when matching is off.
double RenderReport::appliedMatchingGainDb() const
{
    // When matching is on, this reports the last gain the measurements recorded for the matcher.
    return facts.makeupOn ? measurements.finalMatcherGainDb() : 0.0;
}

// Each parameter as {"value": 2.5, "unit": "x"}; a switch as {"value": true}.
juce::var RenderReport::parametersJson() const
{
    auto* parameters = new juce::DynamicObject();
    for (const auto& setting : facts.parameters)
    {
        auto* entry = new juce::DynamicObject();
        if (setting.isSwitch)
        {
            // A switch is true when its stored value is 0.5 or more, so 1 gives true and 0 gives
            // false.
            entry->setProperty("value", setting.value >= 0.5);
        }
        else
        {
            // Values are rounded to four decimals, so 2.499996 becomes 2.5. The unit is written
            // only for non-switch settings.
            entry->setProperty("value", std::round(setting.value * valueScale) / valueScale);
            entry->setProperty("unit", juce::String(setting.unit));
        }
        parameters->setProperty(juce::Identifier(setting.id), juce::var(entry));
    }
    return juce::var(parameters);
}

juce::var RenderReport::json() const
{
    const auto parameters = parametersJson();

    auto* file = new juce::DynamicObject();
    file->setProperty("input", juce::String(facts.inputName));
    file->setProperty("inputFormat", juce::String(facts.inputFormat));
    file->setProperty("sidechain", juce::String(facts.sidechainName));
    file->setProperty("output", juce::String(facts.outputPath));
    file->setProperty("outputFormat", juce::String(facts.outputFormat));
    // The file section records what was read and written, whether or not meters ran.
    file->setProperty("channels", facts.numChannels);
    file->setProperty("sampleRate", facts.sampleRate);
    file->setProperty("frames", (juce::int64)facts.frames);
    file->setProperty("declaredFrames", (juce::int64)facts.declaredFrames);
    file->setProperty("nonFiniteInputSamples", (juce::int64)facts.nonFiniteInputSamples);
    file->setProperty("latencySamples", facts.latencySamples);
    file->setProperty("blockSize", facts.blockSize);

    auto* report = new juce::DynamicObject();
    report->setProperty("parameters", parameters);
    report->setProperty("file", juce::var(file));
    const bool measured = measurements.measured();
    // Loudness objects are null when nothing was measured.
    report->setProperty("input", measured ? loudnessJson(measurements.input) : juce::var());
    report->setProperty("output", measured ? loudnessJson(measurements.output) : juce::var());
    report->setProperty("bypassed", facts.bypassed);
    // null for floating-point output, which cannot clip
    report->setProperty("clippedSamples", facts.clippedSamples >= 0
                                              ? juce::var((juce::int64)facts.clippedSamples)
                                              : juce::var());
    // The limiter object appears only when the true-peak limiter ran. Its ceiling is written as
    // given, without rounding.
    if (facts.limited)
    {
        auto* limiter = new juce::DynamicObject();
        limiter->setProperty("ceilingDbtp", facts.ceilingDbtp);
        limiter->setProperty("maximumReductionDb", level(facts.limiterMaximumReductionDb));
        report->setProperty("limiter", juce::var(limiter));
    }
    // Reduction and matching keys appear only when the processor was active and measured.
    // Otherwise they are absent rather than null.
    if (!facts.bypassed && measured)
    {
        report->setProperty("reduction", reductionJson());
        report->setProperty("matching", facts.makeupOn);
        report->setProperty("matchingGainDb", level(appliedMatchingGainDb()));
    }
    // These are the same warnings as levelWarnings gives, as a JSON array of strings that may be
    // empty.
    juce::Array<juce::var> warnings;
    for (const auto& warning : levelWarnings())
        warnings.add(juce::String(warning));
    report->setProperty("warnings", warnings);
    report->setProperty("settledSeconds", facts.settledSeconds);
    report->setProperty("settleExcerptSeconds", facts.settleExcerptSeconds);
    report->setProperty("elapsedSeconds", facts.elapsedSeconds);
    // Computed the same way as the text report's speed line, including the 1e-9 s floor.
    report->setProperty("realTimeFactor", (double)facts.frames / facts.sampleRate /
                                              std::max(facts.elapsedSeconds, 1e-9));
    return juce::var(report);
}
