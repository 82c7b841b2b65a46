/*
 * Sets up the main style: the large knob strip, the colours of style A, and both font flags on.
 */
#include "editor/LookAndFeel1.h"

#include "editor/EmbeddedResources.h"

namespace
{
// The colours are in ButtonColours' field order: fill, light outline, dark outline when on, then
// off, and text when on, then off.
const editorDrawing::ButtonColours styleA{juce::Colour(0x66ffffff), juce::Colour(0x66ffffff),
                                          juce::Colour(0x8a000000), juce::Colour(0x61000000),
                                          juce::Colour(0xff545454), juce::Colour(0xe6737373)};
} // namespace

LookAndFeel1::LookAndFeel1() : KnobLookAndFeel({largeKnobPng, largeKnobPngSize, styleA, true, true})
{
}
