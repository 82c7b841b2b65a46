#pragma once

#include <memory>
#include <string>

class QuandrelAudioProcessor;

namespace juce
{
class AudioProcessorEditor;
}

// The processor's editor, open off screen the way a host has it open while audio runs: tick()
// is one 16 ms timer tick followed by the paint a window would do, so the meter's trails and
// the readouts follow the audio as it is processed; write() saves a picture of it.
// Needs the JUCE message manager (a juce::ScopedJuceInitialiser_GUI) on the calling thread.
class EditorSnapshot
{
public:
    static constexpr double tickSeconds = 0.016;

    explicit EditorSnapshot(QuandrelAudioProcessor& processor);
    ~EditorSnapshot();

    // Opens the editor. Returns false with a message in `error` when it cannot.
    bool open(std::string& error);

    void tick();

    // Paints the editor at `scale` (0.55 is the size a host shows, 1.0 the full design size) and
    // writes it in the format the extension names (PNG or JPEG), refusing to replace an
    // existing file with `noClobber`. Returns false with a message in `error` when it cannot.
    bool write(const std::string& path, float scale, bool noClobber, std::string& error);

private:
    void close();

    QuandrelAudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Opens the processor's editor off screen the way a host does, lets its timer run long enough
// for the meter's trails and the loudness readouts to show the values the processor last
// published, paints it at the given scale (0.55 is the size a host shows, 1.0 the full design
// size) and writes the picture as a PNG file. The editor is deleted again afterwards.
// Needs the JUCE message manager (a juce::ScopedJuceInitialiser_GUI) on the calling thread.
// Returns false with a message in `error` when the picture cannot be made or written.
bool writeEditorSnapshot(QuandrelAudioProcessor& processor, const std::string& pngPath, float scale,
                         std::string& error);
