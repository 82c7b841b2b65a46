#include "editor/LookAndFeel2.h"

#include "editor/EmbeddedResources.h"

namespace
{
// Style B: the dark outline and the text do not follow the toggle state.
const editorDrawing::ButtonColours styleB{juce::Colour(0x33ffffe6), juce::Colour(0x66ffffff),
                                          juce::Colour(0x80000000), juce::Colour(0x80000000),
                                          juce::Colour(0xe6266626), juce::Colour(0xe6266626)};
} // namespace

LookAndFeel2::LookAndFeel2()
    : KnobLookAndFeel({smallKnobPng, smallKnobPngSize, styleB, false, false})
{
}
