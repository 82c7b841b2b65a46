#pragma once

// Helpers for the editor tests: a processor with its editor opened and closed the way a host
// does, mouse presses delivered to a component, and the message loop run for a while.

#include "editor/QuandrelAudioProcessorEditor.h"
#include "processor/QuandrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace editorTest
{
// Runs the real message loop (timers, async updates, posted clicks) for the given time.
inline void runMessageLoop(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
inline bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        runMessageLoop(5);
    return condition();
}

// A mouse event with the given buttons at a position in the component's own units.
inline juce::MouseEvent mouseEventAt(juce::Component& component, float x, float y,
                                     juce::ModifierKeys modifiers)
{
    const juce::Point<float> position{x, y};
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

// Delivers a left-button press.
inline void pressMouseAt(juce::Component& component, float x, float y)
{
    component.mouseDown(mouseEventAt(component, x, y, juce::ModifierKeys::leftButtonModifier));
}

// Delivers the release that ends a press.
inline void releaseMouseAt(juce::Component& component, float x, float y)
{
    component.mouseUp(mouseEventAt(component, x, y, juce::ModifierKeys()));
}

// A processor whose editor is open, deleted the way a host deletes it.
struct OpenEditor
{
    OpenEditor()
        : processor(std::make_unique<QuandrelAudioProcessor>()),
          editor(dynamic_cast<QuandrelAudioProcessorEditor*>(processor->createEditorIfNeeded()))
    {
    }

    ~OpenEditor()
    {
        processor->editorBeingDeleted(editor);
        delete editor;
        // Let posted clicks and updates addressed to the deleted components drain.
        runMessageLoop(10);
    }

    juce::AudioParameterBool& switchParameter(const char* id)
    {
        return *dynamic_cast<juce::AudioParameterBool*>(processor->parameters.getParameter(id));
    }

    std::unique_ptr<QuandrelAudioProcessor> processor;
    QuandrelAudioProcessorEditor* editor;
};
} // namespace editorTest
