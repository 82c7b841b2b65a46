/*
 * Builds the four Turtle documents of the LV2 bundle as strings and writes them into the bundle
 * folder. The control input ports and the default preset are generated from the processor's own
 * parameters. The audio ports, the enabled and latency ports and the meters are written here by
 * hand, with their indices taken from lv2Ports. writeBundle builds every text before it writes any
 * file, and the file names in the manifest's links must match the names it writes.
 */
#include "Lv2TurtleWriter.h"

#include "Lv2Ports.h"

namespace
{
// Each document starts with the same prefix block, so every file can be parsed on its own without
// relying on another.
const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// These go into dsp.ttl as lv2:minorVersion and lv2:microVersion, which LV2 hosts compare to
// choose between two installed copies of the plug-in.
constexpr int versionMinor = 1;
constexpr int versionMicro = 0;

// The text is placed between angle brackets unchanged, so it must already be a full IRI with no
// spaces and no '>'.
juce::String uri(const char* text)
{
    return "<" + juce::String(text) + ">";
}

// A Turtle decimal: at most four decimals, no trailing zeros, always a point.
juce::String decimal(float value)
{
    // The value is formatted to four decimals, then trailing zeros are trimmed. For example, -200
    // gives "-200.0000", then "-200.", then "-200.0"; 1.5 gives "1.5"; 0 gives "0.0". The point is
    // kept because Turtle reads a bare 1 as an integer, not a decimal.
    auto text = juce::String((double)value, 4);
    text = text.trimCharactersAtEnd("0");
    if (text.endsWithChar('.'))
        text << "0";
    return text;
}

juce::String quoted(const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash added
    // in front of each quote would itself be doubled and the quote would end the literal. For
    // example, a"b becomes "a\"b".
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

// The stereo port groups: main input, main output and the sidechain input.
const juce::String mainInputGroup = juce::String(QUANDREL_LV2_URI) + "#main_in";
// Each group is a fragment of the plug-in URI. The same string serves as the group's subject in
// portGroup and as the object wherever a port or the plug-in refers to the group.
const juce::String mainOutputGroup = juce::String(QUANDREL_LV2_URI) + "#main_out";
const juce::String sidechainGroup = juce::String(QUANDREL_LV2_URI) + "#sidechain_in";

// Returns one bracketed blank node and no terminator, so that dsp() can join it into its lv2:port
// list. Sidechain ports also get lv2:connectionOptional, which lets a host leave them unconnected.
juce::String audioPort(uint32_t index, const char* direction, const char* symbol, const char* name,
                       const juce::String& group, bool left, bool sidechain)
{
    juce::String text;
    text << "    [\n        a lv2:AudioPort , lv2:" << direction << " ;\n"
         << "        lv2:index " << (int)index << " ;\n"
         << "        lv2:symbol " << quoted(symbol) << " ;\n"
         << "        lv2:name " << quoted(name) << " ;\n"
         << "        pg:group <" << group << "> ;\n"
         << "        lv2:designation " << (left ? "pg:left" : "pg:right");
    if (sidechain)
        text << " ;\n        lv2:portProperty lv2:isSideChain , lv2:connectionOptional";
    text << "\n    ]";
    return text;
}

// Unlike the port helpers, this writes a complete statement ending in " .\n\n". An empty
// sideChainOf leaves out the pg:sideChainOf link; only the sidechain group passes one, naming the
// main input group.
juce::String portGroup(const juce::String& group, const char* kind, const char* symbol,
                       const char* name, const juce::String& sideChainOf)
{
    juce::String text;
    text << "<" << group << ">\n    a pg:StereoGroup , pg:" << kind << " ;\n"
         << "    lv2:symbol " << quoted(symbol) << " ;\n"
         << "    lv2:name " << quoted(name);
    if (sideChainOf.isNotEmpty())
        text << " ;\n    pg:sideChainOf <" << sideChainOf << ">";
    text << " .\n\n";
    return text;
}

// Used for the meters. No lv2:default is written because the plug-in, not the host, writes output
// ports.
juce::String outputControlPort(uint32_t index, const char* symbol, const char* name, float minimum,
                               float maximum, const char* unit)
{
    juce::String text;
    text << "    [\n        a lv2:ControlPort , lv2:OutputPort ;\n"
         << "        lv2:index " << (int)index << " ;\n"
         << "        lv2:symbol " << quoted(symbol) << " ;\n"
         << "        lv2:name " << quoted(name) << " ;\n"
         << "        lv2:minimum " << decimal(minimum) << " ;\n"
         << "        lv2:maximum " << decimal(maximum) << " ;\n"
         << "        units:unit " << unit << "\n    ]";
    return text;
}
} // namespace

// Only a reference is kept, so the processor must outlive the writer. Each text reflects the
// processor's state at the moment it is built.
Lv2TurtleWriter::Lv2TurtleWriter(juce::AudioProcessor& processorToDescribe)
    : processor(processorToDescribe)
{
}

juce::String Lv2TurtleWriter::manifest() const
{
    // The plug-in and its UI share one binary. rdfs:seeAlso sends hosts to dsp.ttl, ui.ttl and
    // presets.ttl, the same names writeBundle uses.
    juce::String text(prefixes);
    text << uri(lv2Ports::pluginUri) << "\n    a lv2:Plugin ;\n"
         << "    lv2:binary <" << lv2Ports::binaryName << "> ;\n"
         << "    rdfs:seeAlso <dsp.ttl> .\n\n"
         << uri(lv2Ports::uiUri) << "\n    a ui:X11UI ;\n"
         << "    ui:binary <" << lv2Ports::binaryName << "> ;\n"
         << "    rdfs:seeAlso <ui.ttl> .\n\n"
         << uri(lv2Ports::defaultPresetUri) << "\n    a pset:Preset ;\n"
         << "    lv2:appliesTo " << uri(lv2Ports::pluginUri) << " ;\n"
         << "    rdfs:seeAlso <presets.ttl> .\n";
    return text;
}

// Covers the first lv2Ports::numParameters parameters, or fewer if the processor has fewer, with
// port indices counted from lv2Ports::firstParameter in parameter order. A parameter that is not a
// RangedAudioParameter is skipped and leaves its index undescribed. The nodes are joined with " ,
// " so the result fits into dsp()'s port list as a single item.
juce::String Lv2TurtleWriter::controlInputPorts() const
{
    juce::StringArray ports;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < (int)lv2Ports::numParameters && i < parameters.size(); ++i)
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // The default is stored normalised. Converting it back gives the plain value, the same
        // units Lv2Ui::portEvent converts from when the host sets the port.
        const float defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
        // A boolean parameter becomes a toggled integer port, so hosts show a switch; it gets no
        // unit.
        const bool isSwitch = dynamic_cast<const juce::AudioParameterBool*>(parameter) != nullptr;

        juce::String port;
        // The symbol is the parameter ID, the same key presets() uses, so preset values find their
        // ports. The name is limited to 64 characters.
        port << "    [\n        a lv2:ControlPort , lv2:InputPort ;\n"
             << "        lv2:index " << (int)(lv2Ports::firstParameter + (uint32_t)i) << " ;\n"
             << "        lv2:symbol " << quoted(parameter->getParameterID()) << " ;\n"
             << "        lv2:name " << quoted(parameter->getName(64)) << " ;\n"
             << "        lv2:default " << decimal(defaultValue) << " ;\n"
             << "        lv2:minimum " << decimal(range.start) << " ;\n"
             << "        lv2:maximum " << decimal(range.end);
        if (isSwitch)
            port << " ;\n        lv2:portProperty lv2:toggled , lv2:integer";
        else if (const juce::String unit = parameterTable[(size_t)i].lv2Unit; unit.isNotEmpty())
            port << " ;\n        units:unit " << unit;
        port << "\n    ]";
        ports.add(port);
    }
    return ports.joinIntoString(" , ");
}

// The port list follows the order of the calls below, but hosts identify each port by its
// lv2:index from lv2Ports, not by its place in the list. The parameter ports arrive as one
// pre-joined string between the audio ports and the enabled port.
juce::String Lv2TurtleWriter::dsp() const
{
    juce::StringArray ports;
    ports.add(audioPort(lv2Ports::inputLeft, "InputPort", "in_l", "Input L", mainInputGroup, true,
                        false));
    ports.add(audioPort(lv2Ports::inputRight, "InputPort", "in_r", "Input R", mainInputGroup, false,
                        false));
    ports.add(audioPort(lv2Ports::sidechainLeft, "InputPort", "sidechain_l", "Sidechain L",
                        sidechainGroup, true, true));
    ports.add(audioPort(lv2Ports::sidechainRight, "InputPort", "sidechain_r", "Sidechain R",
                        sidechainGroup, false, true));
    ports.add(audioPort(lv2Ports::outputLeft, "OutputPort", "out_l", "Output L", mainOutputGroup,
                        true, false));
    ports.add(audioPort(lv2Ports::outputRight, "OutputPort", "out_r", "Output R", mainOutputGroup,
                        false, false));
    ports.add(controlInputPorts());

    juce::String enabled;
    // With the lv2:enabled designation, the host can bypass the plug-in through this port.
    // notOnGUI keeps it out of generic host control panels.
    enabled << "    [\n        a lv2:ControlPort , lv2:InputPort ;\n"
            << "        lv2:index " << (int)lv2Ports::enabled << " ;\n"
            << "        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
            << "        lv2:designation lv2:enabled ;\n"
            << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n"
            << "        lv2:portProperty lv2:toggled , lv2:integer , pprop:notOnGUI\n    ]";
    ports.add(enabled);

    juce::String latency;
    // lv2:reportsLatency tells the host to read this port for delay compensation. The value is in
    // frames, from 0 to 8192.
    latency << "    [\n        a lv2:ControlPort , lv2:OutputPort ;\n"
            << "        lv2:index " << (int)lv2Ports::latency << " ;\n"
            << "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
            << "        lv2:designation lv2:latency ;\n"
            << "        lv2:minimum 0 ;\n        lv2:maximum 8192 ;\n"
            << "        units:unit units:frame ;\n"
            << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI\n    ]";
    ports.add(latency);

    // Loudness meters run from -200 to 20 dB; the gain reduction meters run from 0 to 60 dB.
    ports.add(outputControlPort(lv2Ports::inputLoudness, "input_loudness", "Input loudness",
                                -200.0f, 20.0f, "units:db"));
    ports.add(outputControlPort(lv2Ports::outputLoudness, "output_loudness", "Output loudness",
                                -200.0f, 20.0f, "units:db"));
    ports.add(outputControlPort(lv2Ports::midReduction, "mid_reduction", "Mid gain reduction", 0.0f,
                                60.0f, "units:db"));
    ports.add(outputControlPort(lv2Ports::sideReduction, "side_reduction", "Side gain reduction",
                                0.0f, 60.0f, "units:db"));

    // The groups are written before the plug-in node that names them in pg:mainInput and
    // pg:mainOutput. Every listed feature is optional, so a host without them can still
    // instantiate the plug-in. The ports are joined with " ,\n" and the statement ends with " .".
    juce::String text(prefixes);
    text << portGroup(mainInputGroup, "InputGroup", "main_in", "Input", {})
         << portGroup(mainOutputGroup, "OutputGroup", "main_out", "Output", {})
         << portGroup(sidechainGroup, "InputGroup", "sidechain_in", "Sidechain", mainInputGroup)
         << uri(lv2Ports::pluginUri) << "\n"
         << "    a lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n"
         << "    doap:name \"Quandrel\" ;\n"
         << "    doap:shortdesc \"Automatic dynamics processor\" ;\n"
         << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         << "    doap:homepage <https://quandrel.org> ;\n"
         << "    doap:maintainer [\n        a foaf:Person ;\n"
         << "        foaf:name \"Quandrel Project\" ;\n"
         << "        foaf:mbox <mailto:dev@quandrel.org> ;\n"
         << "        foaf:homepage <https://quandrel.org>\n    ] ;\n"
         << "    lv2:minorVersion " << versionMinor << " ;\n"
         << "    lv2:microVersion " << versionMicro << " ;\n"
         << "    lv2:optionalFeature lv2:hardRTCapable , bufsz:boundedBlockLength , "
            "opts:options , urid:map ;\n"
         << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
         << "    pg:mainInput <" << mainInputGroup << "> ;\n"
         << "    pg:mainOutput <" << mainOutputGroup << "> ;\n"
         << "    ui:ui " << uri(lv2Ports::uiUri) << " ;\n"
         << "    lv2:port\n"
         << ports.joinIntoString(" ,\n") << " .\n";
    return text;
}

juce::String Lv2TurtleWriter::ui() const
{
    // The required features are the ones Lv2Ui::create looks up: a parent window, instance access,
    // and the idle interface that drives its event loop. Resize is only used when offered.
    juce::String text(prefixes);
    text << uri(lv2Ports::uiUri) << "\n"
         << "    a ui:X11UI ;\n"
         << "    lv2:requiredFeature ui:idleInterface , ui:parent , "
            "<http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "    lv2:optionalFeature ui:resize , ui:noUserResize ;\n"
         << "    lv2:extensionData ui:idleInterface .\n";
    return text;
}

juce::String Lv2TurtleWriter::presets() const
{
    // This loop uses the same bounds and skips as controlInputPorts, so the preset holds one plain
    // default per described port, keyed by parameter ID. The label is the name of program 0.
    juce::StringArray values;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < (int)lv2Ports::numParameters && i < parameters.size(); ++i)
        if (const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]))
            values.add("    [\n        lv2:symbol " + quoted(parameter->getParameterID()) +
                       " ;\n        pset:value " +
                       decimal(parameter->convertFrom0to1(parameter->getDefaultValue())) +
                       "\n    ]");

    juce::String text(prefixes);
    text << uri(lv2Ports::defaultPresetUri) << "\n"
         << "    a pset:Preset ;\n"
         << "    lv2:appliesTo " << uri(lv2Ports::pluginUri) << " ;\n"
         << "    rdfs:label " << quoted(processor.getProgramName(0)) << " ;\n"
         << "    lv2:port\n"
         << values.joinIntoString(" ,\n") << " .\n";
    return text;
}

bool Lv2TurtleWriter::writeBundle(const juce::File& bundle, juce::String& error) const
{
    // createDirectory also succeeds when the folder already exists, so an existing bundle has its
    // four files replaced.
    if (!bundle.createDirectory())
    {
        error = "cannot create " + bundle.getFullPathName();
        return false;
    }

    // All four texts are built before anything is written, so a failure can only come from the
    // file system.
    const std::pair<const char*, juce::String> files[] = {{"manifest.ttl", manifest()},
                                                          {"dsp.ttl", dsp()},
                                                          {"ui.ttl", ui()},
                                                          {"presets.ttl", presets()}};
    for (const auto& [name, text] : files)
    {
        const auto file = bundle.getChildFile(name);
        // Each file is written as 8-bit text with no byte-order mark and "\n" line endings,
        // replacing any earlier file. On the first failure the method stops: files already written
        // stay, the rest are not written, and the error names the path.
        if (!file.replaceWithText(text, false, false, "\n"))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}
