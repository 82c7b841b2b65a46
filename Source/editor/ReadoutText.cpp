/*
 * Formats readout values by choosing unit and precision from the value's size: kilohertz with one
 * decimal above 999.9 Hz, whole numbers above a lower threshold, one decimal below it.
 */
#include "editor/ReadoutText.h"

namespace readoutText
{
namespace
{
// The comparisons are strict, so a value exactly at a threshold takes the finer format:
// lowCut(999.9) goes to whole hertz and rounds to "1000Hz".
constexpr float kiloHzAbove = 999.9f;
constexpr float wholeHzAbove = 49.9f;
constexpr float wholeMsAbove = 9.99f;
constexpr float hzToKiloHz = 0.001f;

juce::String oneDecimal(float value)
{
    return juce::String(value, 1);
}

juce::String whole(float value)
{
    return juce::String(juce::roundToInt(value));
}
} // namespace

juce::String lowCut(float hz)
{
    if (hz > kiloHzAbove)
        return oneDecimal(hz * hzToKiloHz) + "kHz";
    if (hz > wholeHzAbove)
        return whole(hz) + "Hz";
    return oneDecimal(hz) + "Hz";
}

juce::String highCut(float hz)
{
    if (hz > kiloHzAbove)
        return oneDecimal(hz * hzToKiloHz) + "kHz";
    return whole(hz) + "Hz";
}

juce::String lookahead(float ms)
{
    if (ms > wholeMsAbove)
        return whole(ms) + "ms";
    return oneDecimal(ms) + "ms";
}

juce::String loudness(float db)
{
    return oneDecimal(db);
}
} // namespace readoutText
