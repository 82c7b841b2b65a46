#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// Reads a parameter value the way engineers type it: a number with an optional unit ("5.5kHz",
// "12k", "1 s", "40%", "2.5x", "1.5 dB", any case, with or without a space) converted to the
// parameter's own unit, or on/off/yes/no/true/false/1/0 for switches. A value outside the
// parameter's range is an error naming the range, or with clamping the nearest end and a
// warning.
class ParameterValueReader
{
public:
    struct Result
    {
        bool ok = false;
        float value = 0.0f;  // in the parameter's unit; 0 or 1 for switches
        std::string message; // the error, or a warning when clamped
    };

    static Result read(const juce::RangedAudioParameter& parameter, const std::string& text,
                       bool clamp);

    // The parameter's current value as the plug-in shows it, for example "5500Hz", or on/off.
    static std::string appliedText(const juce::RangedAudioParameter& parameter);

    // The parameter's current value in its own unit (0 or 1 for switches), and that unit as the
    // plug-in writes it ("Hz", "ms", "% wet", "x", "dB"; empty for switches).
    static double appliedValue(const juce::RangedAudioParameter& parameter);
    static std::string unit(const juce::RangedAudioParameter& parameter);
    static bool isSwitch(const juce::RangedAudioParameter& parameter);

private:
    static Result readSwitch(const std::string& id, const std::string& text);
    static Result readNumber(const juce::RangedAudioParameter& parameter, const std::string& text,
                             bool clamp);
    static bool unitScale(const std::string& parameterUnit, const std::string& typedUnit,
                          double& scale);
    static std::string unitsAccepted(const std::string& parameterUnit);
    static std::string rangeText(const juce::RangedAudioParameter& parameter);
};
