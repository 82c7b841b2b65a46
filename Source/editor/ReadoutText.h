#pragma once

#include <juce_core/juce_core.h>

// The texts of the detector strip's digital sliders and of the loudness readouts. Whole numbers
// round to the nearest integer with ties to even; one decimal is juce::String (value, 1).
namespace readoutText
{
// "999Hz", "1.0kHz", "50Hz", "49.0Hz".
juce::String lowCut(float hz);

// "999Hz", "1.0kHz", "150Hz".
juce::String highCut(float hz);

// "9.9ms", "10ms".
juce::String lookahead(float ms);

// A loudness reading with one decimal and no unit, such as "-14.3".
juce::String loudness(float db);

// What the output readout shows while bypassed.
inline const char* const notAvailable = "N/A";
} // namespace readoutText
