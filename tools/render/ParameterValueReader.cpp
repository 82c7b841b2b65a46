/*
 * Turns text typed for a processor parameter into a value in that parameter's own unit. read sends
 * juce::AudioParameterBool parameters to a fixed word table and every other parameter to
 * readNumber. readNumber lower-cases the text, strips its spaces, parses the leading number with
 * strtod and looks up the rest in a per-unit table of accepted suffixes and factors. It then
 * checks the scaled value against the parameter's normalisable range, refusing it or, with
 * clamping, moving it to the nearest end with a warning. Units come from the processor's
 * parameterTable, and the remaining functions report the current value back in the same unit.
 */
#include "ParameterValueReader.h"

#include "processor/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
// Drops every whitespace character, inner ones too, and lower-cases the rest, so "5.5 kHz" becomes
// "5.5khz"; unit keys and typed text are normalised alike so they compare equal.
std::string lowerWithoutSpaces(const std::string& text)
{
    std::string result;
    for (const char c : text)
        if (!std::isspace((unsigned char)c))
            result += (char)std::tolower((unsigned char)c);
    return result;
}

// The unit the plug-in writes after its values ("Hz" in "5500Hz", "% wet" in "25% wet").
// The parameter's description in the processor's parameter table.
const ParameterDescription& descriptionOf(const juce::RangedAudioParameter& parameter)
{
    // Indexes parameterTable by the parameter's index in the processor, so the table's order must
    // match the order the parameters were added.
    return parameterTable[(size_t)parameter.getParameterIndex()];
}

// The unit the parameter's value text ends in ("% wet" for the mix).
std::string unitOf(const juce::RangedAudioParameter& parameter)
{
    return descriptionOf(parameter).suffix;
}

// The unit a user types, as a lower-case key: the mix's "% wet" reads as "%".
std::string unitKey(const juce::RangedAudioParameter& parameter)
{
    return lowerWithoutSpaces(descriptionOf(parameter).unit);
}

std::string formatNumber(double value)
{
    // Four decimals, then trailing zeros and a trailing point are cut: 5500.0 gives "5500.0000",
    // then "5500.", then "5500"; 0.25 gives "0.25". The point stops the zero trimming, so 100
    // stays "100".
    return juce::String(value, 4).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

// A percentage below 1 typed without '%' is most likely a fraction meant as a percentage.
std::string percentWarning(const std::string& id, const std::string& unit,
                           const std::string& typedUnit, double number)
{
    // Only a "%" parameter with no typed unit and a number strictly between 0 and 1 gets a
    // warning; 0.25 gives "... reads as 0.25 %; for 25 % write ...=25%". Otherwise the message is
    // empty.
    if (unit != "%" || !typedUnit.empty() || number <= 0.0 || number >= 1.0)
        return {};
    return id + "=" + formatNumber(number) + " reads as " + formatNumber(number) + " %; for " +
           formatNumber(number * 100.0) + " % write " + id + "=" + formatNumber(number * 100.0) +
           "%";
}

// Typed units each parameter unit accepts, with the factor to the parameter's unit.
const std::map<std::string, std::map<std::string, double>>& unitTable()
{
    // Outer key is the parameter's unit key, inner key the typed suffix left after the number,
    // value the factor into the parameter's unit; "12k" on a Hz parameter is 12 × 1000 = 12000.
    // The empty suffix maps to 1, so a bare number is already in the parameter's unit.
    static const std::map<std::string, std::map<std::string, double>> table{
        {"hz", {{"", 1.0}, {"hz", 1.0}, {"k", 1000.0}, {"khz", 1000.0}}},
        {"ms", {{"", 1.0}, {"ms", 1.0}, {"s", 1000.0}, {"sec", 1000.0}}},
        {"%", {{"", 1.0}, {"%", 1.0}, {"%wet", 1.0}}},
        {"x", {{"", 1.0}, {"x", 1.0}, {":1", 1.0}}},
        {"db", {{"", 1.0}, {"db", 1.0}}}};
    return table;
}
} // namespace

ParameterValueReader::Result ParameterValueReader::read(const juce::RangedAudioParameter& parameter,
                                                        const std::string& text, bool clamp)
{
    const auto id = parameter.getParameterID().toStdString();
    // Switches are tested first so their words never reach the number parser.
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return readSwitch(id, text);
    return readNumber(parameter, text, clamp);
}

ParameterValueReader::Result ParameterValueReader::readSwitch(const std::string& id,
                                                              const std::string& text)
{
    // Looked up after lowerWithoutSpaces, so "ON" and " Yes " match; the value is 0 or 1.
    static const std::map<std::string, float> words{{"on", 1.0f},    {"yes", 1.0f}, {"true", 1.0f},
                                                    {"1", 1.0f},     {"off", 0.0f}, {"no", 0.0f},
                                                    {"false", 0.0f}, {"0", 0.0f}};
    const auto found = words.find(lowerWithoutSpaces(text));
    if (found == words.end())
        return {false, 0.0f, "cannot read '" + text + "' as " + id + " (a switch: on or off)"};
    return {true, found->second, {}};
}

ParameterValueReader::Result
ParameterValueReader::readNumber(const juce::RangedAudioParameter& parameter,
                                 const std::string& text, bool clamp)
{
    const auto id = parameter.getParameterID().toStdString();
    const auto unit = unitKey(parameter);
    const auto cleaned = lowerWithoutSpaces(text);
    char* end = nullptr;
    // strtod leaves `end` at the first character it could not parse, so everything from there on
    // is the typed unit: "5.5khz" gives 5.5 and "khz".
    const double number = std::strtod(cleaned.c_str(), &end);
    double scale = 1.0;
    // Refused when the text is empty, does not start with a number (end did not move), parses to
    // infinity or NaN, or carries a suffix this unit does not accept; the message lists the
    // accepted spellings.
    if (cleaned.empty() || end == cleaned.c_str() || !std::isfinite(number) ||
        !unitScale(unit, std::string(end), scale))
        return {false, 0.0f,
                "cannot read '" + text + "' as " + id + " (a number" + unitsAccepted(unit) + ")"};

    const auto& range = parameter.getNormalisableRange();
    // The range check is done after scaling, in the parameter's unit, so "5.5k" is compared as
    // 5500.
    const double value = number * scale;
    const double lowest = range.start;
    const double highest = range.end;
    if (value >= lowest && value <= highest)
        return {true, (float)value, percentWarning(id, unit, std::string(end), number)};

    // Echoes the raw text and the converted value with the plug-in's suffix, for example "...=12k
    // (12000 Hz)".
    const auto asTyped =
        id + "=" + text + " (" + formatNumber(value) + " " + unitOf(parameter) + ")";
    if (!clamp)
        return {false, 0.0f,
                asTyped + " is outside the range " + rangeText(parameter) +
                    " (--clamp takes the nearest end instead)"};
    // With clamp the result is ok and the message is a warning naming the end it was moved to.
    const double clamped = std::clamp(value, lowest, highest);
    return {true, (float)clamped,
            asTyped + " is outside the range " + rangeText(parameter) + "; clamped to " +
                formatNumber(clamped) + " " + unitOf(parameter)};
}

bool ParameterValueReader::unitScale(const std::string& parameterUnit, const std::string& typedUnit,
                                     double& scale)
{
    // A unit missing from the table accepts only no suffix or its own key, and leaves `scale` at
    // the caller's 1.0.
    const auto units = unitTable().find(parameterUnit);
    if (units == unitTable().end())
        return typedUnit.empty() || typedUnit == parameterUnit;
    const auto found = units->second.find(typedUnit);
    // An unlisted suffix fails without touching `scale`.
    if (found == units->second.end())
        return false;
    scale = found->second;
    return true;
}

std::string ParameterValueReader::unitsAccepted(const std::string& parameterUnit)
{
    static const std::map<std::string, std::string> descriptions{
        {"hz", " in Hz, or with kHz or k"},
        {"ms", " in ms, or with s"},
        {"%", " in %"},
        {"x", ", a ratio such as 2.5 or 2.5x"},
        {"db", " in dB"}};
    // Units without a description add nothing, so the error reads "(a number)".
    const auto found = descriptions.find(parameterUnit);
    return found == descriptions.end() ? std::string() : found->second;
}

std::string ParameterValueReader::rangeText(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // A range of 20 to 20000 with suffix "Hz" reads "20 to 20000 Hz".
    return formatNumber(range.start) + " to " + formatNumber(range.end) + " " + unitOf(parameter);
}

std::string ParameterValueReader::appliedText(const juce::RangedAudioParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return parameter.getValue() >= 0.5f ? "on" : "off";
    return parameter.getCurrentValueAsText().toStdString();
}

double ParameterValueReader::appliedValue(const juce::RangedAudioParameter& parameter)
{
    if (isSwitch(parameter))
        return parameter.getValue() >= 0.5f ? 1.0 : 0.0;
    // convertFrom0to1 maps the normalised value back through the range into the parameter's unit.
    return parameter.convertFrom0to1(parameter.getValue());
}

std::string ParameterValueReader::unit(const juce::RangedAudioParameter& parameter)
{
    // Returns the plug-in's suffix such as "% wet", not the lower-case key that readNumber matches
    // against.
    return isSwitch(parameter) ? std::string() : unitOf(parameter);
}

bool ParameterValueReader::isSwitch(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr;
}
