#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Everything there is to know about each of the fourteen parameters, in host order: the
// parameter layout, the LV2 ports and their Turtle, the renderer's value reader and its help,
// and the editor's attachments all read it from here. The IDs are what saved states store.
struct ParameterDescription
{
    const char* id;
    const char* name;
    bool isSwitch;
    // Plain range, step, skew and default (switches: 0 to 1, default 0 or 1).
    float minimum;
    float maximum;
    float interval;
    float skew;
    float defaultValue;
    // The value's text: this many decimals, then the suffix.
    int decimals;
    const char* suffix;
    // The unit a user types and reads ("" for none), and the LV2 unit of the port ("" for none).
    const char* unit;
    const char* lv2Unit;
};

inline constexpr std::array<ParameterDescription, 14> parameterTable{{
    // id, name, switch, min, max, interval, skew, default, decimals, suffix, unit, LV2 unit
    {"tMOT", "Compression", false, 0.0f, 100.0f, 1.0f, 1.0f, 79.0f, 0, "%", "%", "units:pc"},
    {"ratio", "Ratio", false, 1.0f, 4.0f, 0.01f, 0.8f, 3.18f, 2, "x", "x", ""},
    {"HPF", "Low cut", false, 0.0f, 5000.0f, 0.1f, 0.25f, 170.0f, 0, "Hz", "Hz", "units:hz"},
    {"LPF", "High cut", false, 150.0f, 22000.0f, 1.0f, 0.4f, 5500.0f, 0, "Hz", "Hz", "units:hz"},
    {"lookahead", "Look-ahead", false, 0.0f, 10.0f, 0.1f, 1.0f, 2.0f, 1, "ms", "ms", "units:ms"},
    {"attack", "Attack", false, 0.1f, 75.0f, 0.1f, 0.6f, 55.0f, 1, "ms", "ms", "units:ms"},
    {"release", "Release", false, 10.0f, 300.0f, 0.1f, 0.6f, 52.6f, 1, "ms", "ms", "units:ms"},
    {"floor", "Gating", false, 0.0f, 6.0f, 0.1f, 1.0f, 1.5f, 1, "dB", "dB", "units:db"},
    {"compmix", "Compression Mix", false, 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, 0, "% wet", "%",
     "units:pc"},
    {"bypass", "Bypass", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0, "", "", ""},
    {"mid", "Mid on", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "", "", ""},
    {"side", "Side on", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "", "", ""},
    {"sidechain", "Sidechain", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0, "", "", ""},
    {"makeupgain", "Match LUFS", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, "", "", ""},
}};

inline constexpr int numParametersInTable = (int)parameterTable.size();

// The index of the parameter with this ID, or -1.
constexpr int parameterIndexOf(std::string_view id)
{
    for (int index = 0; index < numParametersInTable; ++index)
        if (id == parameterTable[(std::size_t)index].id)
            return index;
    return -1;
}
