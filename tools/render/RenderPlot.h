#pragma once

#include "RenderMeasurements.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

// A picture of a render over the file's time, drawn with JUCE's graphics: input and output
// short-term loudness, the gain reduction of each dynamics channel and the loudness matcher's
// gain, each in its own panel with labelled axes, units and a legend.
class RenderPlot
{
public:
    static constexpr int widthPixels = 1200;
    static constexpr int heightPixels = 820;

    RenderPlot(const RenderMeasurements& measurements, std::vector<std::string> channelNames);

    // Draws the picture and writes it in the format the extension names (PNG or JPEG).
    // Returns false with a message when it cannot.
    bool write(const std::string& path, bool noClobber, std::string& error) const;

private:
    using Value = std::function<float(const RenderMeasurements::TracePoint&)>;

    struct Series
    {
        std::string name;
        juce::Colour colour;
        Value value;
    };

    struct Panel
    {
        std::string title;
        std::string unit;
        float lowest, highest, step;
        std::vector<Series> series;
    };

    juce::Image draw() const;
    std::vector<Panel> panels() const;
    void drawPanel(juce::Graphics& g, const Panel& panel, juce::Rectangle<float> area,
                   bool showTimeLabels) const;
    void drawGrid(juce::Graphics& g, const Panel& panel, juce::Rectangle<float> plot,
                  bool showTimeLabels) const;
    void drawSeries(juce::Graphics& g, const Panel& panel, const Series& series,
                    juce::Rectangle<float> plot) const;
    void drawLegend(juce::Graphics& g, const Panel& panel, juce::Rectangle<float> plot) const;
    double timeStepSeconds() const;

    const RenderMeasurements& measurements;
    std::vector<std::string> channelNames;
    double durationSeconds;
};
