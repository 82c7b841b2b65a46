#include "EditorSnapshot.h"

#include "ImageFile.h"

#include "processor/QuandrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Enough timer ticks to fill the meter's 80-entry history and to write both loudness readouts
// several times over, as about two seconds of an open window would.
constexpr int settleTicks = 120;

// The scale of the throw-away paints that advance the meter once per tick.
constexpr float tickPaintScale = 0.25f;

} // namespace

EditorSnapshot::EditorSnapshot(QuandrelAudioProcessor& processorToShow) : processor(processorToShow)
{
}

EditorSnapshot::~EditorSnapshot()
{
    close();
}

bool EditorSnapshot::open(std::string& error)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        error = "the editor snapshot needs the JUCE message manager";
        return false;
    }
    if (editor == nullptr && processor.getActiveEditor() != nullptr)
    {
        error = "the processor's editor is already open";
        return false;
    }
    if (editor == nullptr)
        editor.reset(processor.createEditorIfNeeded());
    if (dynamic_cast<juce::Timer*>(editor.get()) == nullptr)
    {
        close();
        error = "the processor made no editor";
        return false;
    }

    // Ticks are driven by tick(), one paint each, instead of by the message loop.
    dynamic_cast<juce::Timer*>(editor.get())->stopTimer();
    return true;
}

void EditorSnapshot::tick()
{
    if (auto* timer = dynamic_cast<juce::Timer*>(editor.get()))
    {
        timer->timerCallback();
        editor->createComponentSnapshot(editor->getLocalBounds(), true, tickPaintScale);
    }
}

bool EditorSnapshot::write(const std::string& path, float scale, bool noClobber, std::string& error)
{
    if (editor == nullptr)
    {
        error = "the editor is not open";
        return false;
    }
    if (!(scale > 0.0f))
    {
        error = "the snapshot scale must be positive";
        return false;
    }

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, scale);
    if (!image.isValid())
    {
        error = "the editor could not be painted";
        return false;
    }
    return ImageFile::write(image, path, noClobber, error);
}

// Deletes the editor the way a host does: the processor is told first.
void EditorSnapshot::close()
{
    if (editor != nullptr)
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
}

bool writeEditorSnapshot(QuandrelAudioProcessor& processor, const std::string& pngPath, float scale,
                         std::string& error)
{
    EditorSnapshot snapshot(processor);
    if (!snapshot.open(error))
        return false;
    for (int tick = 0; tick < settleTicks; ++tick)
        snapshot.tick();
    return snapshot.write(pngPath, scale, false, error);
}
