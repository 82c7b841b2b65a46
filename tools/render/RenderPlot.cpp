/*
 * Draws a fixed-size chart of a render's measurement trace and saves it through ImageFile.
 * panels() scans the trace to fit each vertical axis. Loudness runs from -60 LUFS up to the
 * loudest value rounded up to 10 LU, gain reduction from 0 to at least 6 dB, and matcher gain
 * symmetrically around 0 with at least ±3 dB. Each series carries a function that picks its value
 * out of a trace point. draw() splits the image height among the panels, giving the last one extra
 * room for time labels, and drawPanel places the title, grid, lines and legend. The time axis
 * spans the output length computed in the constructor from outputFrames and sampleRate.
 */
#include "RenderPlot.h"

#include "ImageFile.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float marginLeft = 80.0f;
constexpr float marginRight = 24.0f;
constexpr float titleHeight = 26.0f;
constexpr float timeLabelHeight = 34.0f;
constexpr float panelGap = 14.0f;
constexpr float fontHeight = 14.0f;
constexpr float lineWidth = 1.6f;
constexpr float lowestLoudnessLufs = -60.0f;
constexpr float loudnessStepLu = 10.0f;

const juce::Colour background{0xff101418};
const juce::Colour gridColour{0xff2c343c};
const juce::Colour textColour{0xffd8dee4};
const juce::Colour inputColour{0xff6aa8e0};
const juce::Colour outputColour{0xfff0a040};
// Indexed by channel position when panels() builds the gain reduction series.
const juce::Colour channelColours[] = {juce::Colour{0xffe05a5a}, juce::Colour{0xff60c080}};
const juce::Colour matcherColour{0xffc090f0};

std::string formatSeconds(double seconds)
{
    // From two minutes on, times are shown as min:s, so 185 s -> "3:05". Below that, whole seconds
    // drop the decimal: 5.0 -> "5 s" and 2.5 -> "2.5 s".
    if (seconds >= 120.0)
        return juce::String((int)(seconds / 60.0)).toStdString() + ":" +
               juce::String((int)std::fmod(seconds, 60.0)).paddedLeft('0', 2).toStdString();
    return juce::String(seconds, seconds == std::floor(seconds) ? 0 : 1).toStdString() + " s";
}
} // namespace

// The duration is floored at 1 ms so an empty render does not divide by zero when x positions are
// computed.
RenderPlot::RenderPlot(const RenderMeasurements& renderMeasurements, std::vector<std::string> names)
    : measurements(renderMeasurements), channelNames(std::move(names)),
      durationSeconds(
          std::max(1e-3, (double)renderMeasurements.outputFrames / renderMeasurements.sampleRate))
{
}

std::vector<RenderPlot::Panel> RenderPlot::panels() const
{
    // The axis reaches 0 LUFS, or the loudest point above it (a file can be louder than 0 LUFS).
    float loudest = 0.0f;
    for (const auto& point : measurements.trace)
        for (const float lufs : {point.inputLufs, point.outputLufs})
            if (std::isfinite(lufs))
                loudest = std::max(loudest, lufs);
    // Non-finite values such as the -inf of silence are skipped. A loudest point of -4 LUFS keeps
    // the top at 0, while 3.2 LUFS gives ceil(0.32) * 10 = 10.
    const float loudnessTop = std::ceil(loudest / loudnessStepLu) * loudnessStepLu;
    Panel loudness{"Short-term loudness (3 s window)",
                   "LUFS",
                   lowestLoudnessLufs,
                   loudnessTop,
                   loudnessStepLu,
                   {}};
    loudness.series.push_back({"input", inputColour, [](const auto& p) { return p.inputLufs; }});
    loudness.series.push_back({"output", outputColour, [](const auto& p) { return p.outputLufs; }});

    // The reduction axis reaches at least 6 dB and grows in 3 dB steps: a 7.5 dB peak gives
    // ceil(2.5) * 3 = 9 dB.
    float highestReduction = 6.0f;
    for (const auto& point : measurements.trace)
        for (const float reduction : point.reductionDb)
            highestReduction = std::max(highestReduction, reduction);
    Panel reduction{
        "Gain reduction", "dB", 0.0f, std::ceil(highestReduction / 3.0f) * 3.0f, 3.0f, {}};
    // Each lambda captures k by value, so every series reads its own channel's entry of
    // reductionDb.
    for (size_t k = 0; k < channelNames.size(); ++k)
        reduction.series.push_back(
            {channelNames[k], channelColours[k], [k](const auto& p) { return p.reductionDb[k]; }});

    float largestGain = 3.0f;
    for (const auto& point : measurements.trace)
        largestGain = std::max(largestGain, std::abs(point.matcherGainDb));
    // The range is symmetric around 0: a peak of -4.2 dB gives ceil(1.4) * 3 = 6, so the axis runs
    // from -6 to +6 dB.
    const float gainRange = std::ceil(largestGain / 3.0f) * 3.0f;
    Panel matcher{"Loudness matcher (Match LUFS) gain", "dB", -gainRange, gainRange, 3.0f, {}};
    matcher.series.push_back(
        {"matcher gain", matcherColour, [](const auto& p) { return p.matcherGainDb; }});
    return {loudness, reduction, matcher};
}

double RenderPlot::timeStepSeconds() const
{
    // Picks the smallest step that leaves at most 12 intervals. A 45 s render gets 5 s steps,
    // clips up to 6 s get 0.5 s steps, and renders beyond 7200 s fall through to 1200 s.
    for (const double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (durationSeconds / step <= 12.0)
            return step;
    return 1200.0;
}

void RenderPlot::drawGrid(juce::Graphics& g, const Panel& panel, juce::Rectangle<float> plot,
                          bool showTimeLabels) const
{
    g.setFont(fontHeight);
    // The 1e-3 tolerance keeps the top gridline despite float error accumulating across repeated
    // additions of the step.
    for (float level = panel.lowest; level <= panel.highest + 1e-3f; level += panel.step)
    {
        const float y =
            juce::jmap(level, panel.lowest, panel.highest, plot.getBottom(), plot.getY());
        g.setColour(gridColour);
        g.drawHorizontalLine((int)y, plot.getX(), plot.getRight());
        g.setColour(textColour);
        g.drawText(juce::String(level, 0), juce::Rectangle<float>(0, y - 8, marginLeft - 30, 16),
                   juce::Justification::centredRight);
    }
    // The 1e-9 tolerance draws the final line when the duration is an exact multiple of the step;
    // the step is the same on every call.
    for (double t = 0.0; t <= durationSeconds + 1e-9; t += timeStepSeconds())
    {
        const float x = plot.getX() + (float)(t / durationSeconds) * plot.getWidth();
        g.setColour(gridColour);
        g.drawVerticalLine((int)x, plot.getY(), plot.getBottom());
        if (showTimeLabels)
        {
            g.setColour(textColour);
            g.drawText(formatSeconds(t),
                       juce::Rectangle<float>(x - 40, plot.getBottom() + 4, 80, 16),
                       juce::Justification::centred);
        }
    }
    g.setColour(textColour);
    g.drawText(panel.unit, juce::Rectangle<float>(4, plot.getY(), 30, 16),
               juce::Justification::centredLeft);
    g.drawRect(plot, 1.0f);
}

void RenderPlot::drawSeries(juce::Graphics& g, const Panel& panel, const Series& series,
                            juce::Rectangle<float> plot) const
{
    juce::Path path;
    bool drawing = false;
    for (const auto& point : measurements.trace)
    {
        const float value = series.value(point);
        // Non-finite or below-axis values end the current subpath, so silence or loudness under
        // -60 LUFS shows as a gap rather than a plunge. Values above the top are clamped to the
        // top edge.
        if (!std::isfinite(value) || value < panel.lowest)
        {
            drawing = false;
            continue;
        }
        const float x = plot.getX() + (float)(point.seconds / durationSeconds) * plot.getWidth();
        const float y = juce::jmap(std::min(value, panel.highest), panel.lowest, panel.highest,
                                   plot.getBottom(), plot.getY());
        if (drawing)
            path.lineTo(x, y);
        else
            path.startNewSubPath(x, y);
        drawing = true;
    }
    g.setColour(series.colour);
    g.strokePath(path, juce::PathStrokeType(lineWidth));
}

void RenderPlot::drawLegend(juce::Graphics& g, const Panel& panel,
                            juce::Rectangle<float> plot) const
{
    // Entries are laid out leftward from the plot's right edge in reverse order, so they read left
    // to right in series order. Each width is estimated at 8 px per character plus room for the
    // colour swatch.
    float x = plot.getRight() - 8.0f;
    for (auto series = panel.series.rbegin(); series != panel.series.rend(); ++series)
    {
        const float width = 26.0f + (float)series->name.size() * 8.0f;
        x -= width;
        g.setColour(series->colour);
        g.fillRect(x, plot.getY() - 16.0f, 16.0f, 3.0f);
        g.setColour(textColour);
        g.drawText(series->name, juce::Rectangle<float>(x + 20, plot.getY() - 24, width, 16),
                   juce::Justification::centredLeft);
    }
}

void RenderPlot::drawPanel(juce::Graphics& g, const Panel& panel, juce::Rectangle<float> area,
                           bool showTimeLabels) const
{
    g.setColour(textColour);
    g.setFont(fontHeight + 2.0f);
    g.drawText(panel.title, area.withHeight(titleHeight).withTrimmedLeft(marginLeft),
               juce::Justification::centredLeft);
    // Only the panel that shows time labels keeps space below its plot for them.
    auto plot = area.withTrimmedTop(titleHeight)
                    .withTrimmedLeft(marginLeft)
                    .withTrimmedRight(marginRight)
                    .withTrimmedBottom(showTimeLabels ? timeLabelHeight : 0.0f);
    drawGrid(g, panel, plot, showTimeLabels);
    for (const auto& series : panel.series)
        drawSeries(g, panel, series, plot);
    drawLegend(g, panel, plot);
    if (showTimeLabels)
        g.drawText("time (min:s or s)",
                   juce::Rectangle<float>(plot.getX(), plot.getBottom() + 18, plot.getWidth(), 16),
                   juce::Justification::centred);
}

juce::Image RenderPlot::draw() const
{
    juce::Image image(juce::Image::RGB, widthPixels, heightPixels, true);
    juce::Graphics g(image);
    g.fillAll(background);
    const auto all = panels();
    auto area = image.getBounds().toFloat().reduced(0.0f, 8.0f);
    // With three panels: 820 - 16 px of padding = 804, minus 34 for the labels and two 14 px gaps
    // = 742, which gives about 247.3 px per panel.
    const float panelHeight =
        (area.getHeight() - timeLabelHeight - panelGap * (float)(all.size() - 1)) /
        (float)all.size();
    for (size_t i = 0; i < all.size(); ++i)
    {
        const bool last = i + 1 == all.size();
        drawPanel(g, all[i], area.removeFromTop(panelHeight + (last ? timeLabelHeight : 0.0f)),
                  last);
        area.removeFromTop(panelGap);
    }
    return image;
}

bool RenderPlot::write(const std::string& path, bool noClobber, std::string& error) const
{
    // The image is drawn afresh on each call, and ImageFile handles the format, --no-clobber and
    // any error message.
    return ImageFile::write(draw(), path, noClobber, error);
}
