#pragma once

#include "editor/KnobLookAndFeel.h"

// The editor's main style: large knobs, the framed buttons of style A with their text in Noto
// Sans, popup menus in Inter. The editor itself uses it, so its displays and meter inherit it.
class LookAndFeel1 : public KnobLookAndFeel
{
public:
    LookAndFeel1();
};
