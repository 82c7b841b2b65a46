#pragma once

#include "editor/KnobLookAndFeel.h"

// The style of the small knobs: small knobs, the framed buttons of style B with their text in
// Inter, popup menus in the library's font.
class LookAndFeel2 : public KnobLookAndFeel
{
public:
    LookAndFeel2();
};
