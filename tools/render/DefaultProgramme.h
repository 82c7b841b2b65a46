#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A built-in test programme, synthesised on the spot so the renderer needs no input file:
// eight seconds of stereo music-like material at 120 BPM with drum transients, a bass line and a
// pad, a quiet intro, a groove, a near-silent break and a loud ending.
juce::AudioBuffer<float> synthesiseDefaultProgramme(double sampleRate);

constexpr double defaultProgrammeSeconds = 8.0;
