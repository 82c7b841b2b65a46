#include "RenderOptions.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

namespace
{
constexpr int maxBlockSize = 65536;
constexpr double lowestRateHz = 8000.0;
constexpr double highestRateHz = 768000.0;
constexpr double longestSettleSeconds = 600.0;
constexpr double lowestCeilingDbtp = -30.0;
constexpr double highestCeilingDbtp = 0.0;

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

using ValueSetter = std::function<bool(RenderOptions&, const std::string&, std::string&)>;

ValueSetter textInto(std::string RenderOptions::*member)
{
    return [member](RenderOptions& options, const std::string& value, std::string&)
    {
        options.*member = value;
        return true;
    };
}

bool setRate(RenderOptions& options, const std::string& value, std::string& error)
{
    double rate = 0.0;
    if (!parseNumber(value, rate) || rate < lowestRateHz || rate > highestRateHz)
    {
        error = "sample rate must be a number from 8000 to 768000, not '" + value + "'";
        return false;
    }
    options.sampleRate = rate;
    return true;
}

bool setBlock(RenderOptions& options, const std::string& value, std::string& error)
{
    double size = 0.0;
    if (!parseNumber(value, size) || size < 1.0 || size > maxBlockSize || size != (double)(int)size)
    {
        error = "block size must be a whole number from 1 to " + std::to_string(maxBlockSize) +
                ", not '" + value + "'";
        return false;
    }
    options.blockSize = (int)size;
    return true;
}

bool setSettle(RenderOptions& options, const std::string& value, std::string& error)
{
    double seconds = 0.0;
    if (!parseNumber(value, seconds) || seconds < 0.0 || seconds > longestSettleSeconds)
    {
        error = "--settle takes seconds from 0 to 600, not '" + value + "'";
        return false;
    }
    options.settleSeconds = seconds;
    return true;
}

// -1, -1dB, -1dBTP, -1 dBTP (the unit in any case).
bool setCeiling(RenderOptions& options, const std::string& value, std::string& error)
{
    std::string number = value;
    for (const std::string unit : {"dbtp", "db"})
    {
        std::string lower = number;
        for (auto& c : lower)
            c = (char)std::tolower((unsigned char)c);
        if (lower.size() > unit.size() &&
            lower.compare(lower.size() - unit.size(), unit.size(), unit) == 0)
        {
            number.erase(number.size() - unit.size());
            break;
        }
    }
    while (!number.empty() && number.back() == ' ')
        number.pop_back();
    double dbtp = 0.0;
    if (!parseNumber(number, dbtp) || dbtp < lowestCeilingDbtp || dbtp > highestCeilingDbtp)
    {
        error = "--ceiling takes a true peak from -30 to 0 dBTP (-1, -1dB or -1dBTP), not '" +
                value + "'";
        return false;
    }
    options.limitTruePeak = true;
    options.ceilingDbtp = dbtp;
    return true;
}

bool setBits(RenderOptions& options, const std::string& value, std::string& error)
{
    if (value != "16" && value != "24" && value != "32" && value != "float")
    {
        error = "--bits takes 16, 24, 32 or float, not '" + value + "'";
        return false;
    }
    options.bits = value;
    return true;
}

bool setReport(RenderOptions& options, const std::string& value, std::string& error)
{
    if (value != "json")
    {
        error = "--report takes the form 'json FILE', not '" + value + "'";
        return false;
    }
    options.reportJsonPath = "-"; // the file follows as the next argument
    return true;
}

const std::map<std::string, ValueSetter>& valueOptions()
{
    static const std::map<std::string, ValueSetter> table{
        {"-o", textInto(&RenderOptions::outputPath)},
        {"--output", textInto(&RenderOptions::outputPath)},
        {"--snapshot", textInto(&RenderOptions::snapshotPath)},
        {"--plot", textInto(&RenderOptions::plotPath)},
        {"--sidechain", textInto(&RenderOptions::sidechainPath)},
        {"--state", textInto(&RenderOptions::statePath)},
        {"--save-state", textInto(&RenderOptions::saveStatePath)},
        {"-r", setRate},
        {"--rate", setRate},
        {"-b", setBlock},
        {"--block", setBlock},
        {"--settle", setSettle},
        {"--ceiling", setCeiling},
        {"--bits", setBits},
        {"--type", textInto(&RenderOptions::streamType)},
        {"--report", setReport}};
    return table;
}

const std::map<std::string, bool RenderOptions::*>& flagOptions()
{
    static const std::map<std::string, bool RenderOptions::*> table{
        {"-h", &RenderOptions::showHelp},
        {"--help", &RenderOptions::showHelp},
        {"--version", &RenderOptions::showVersion},
        {"-q", &RenderOptions::quiet},
        {"--quiet", &RenderOptions::quiet},
        {"--clamp", &RenderOptions::clamp},
        {"--allow-truncated", &RenderOptions::allowTruncated},
        {"--wavex", &RenderOptions::wavex}};
    return table;
}

bool takeValue(int argc, const char* const* argv, int& index, std::string& value,
               std::string& error)
{
    if (index + 1 >= argc)
    {
        error = std::string("option ") + argv[index] + " needs a value";
        return false;
    }
    value = argv[++index];
    return true;
}

bool parseValueOption(int argc, const char* const* argv, int& index, const ValueSetter& setter,
                      RenderOptions& options, std::string& error)
{
    std::string value;
    if (!takeValue(argc, argv, index, value, error) || !setter(options, value, error))
        return false;
    if (options.reportJsonPath == "-")
        return takeValue(argc, argv, index, options.reportJsonPath, error);
    return true;
}
} // namespace

const char* renderUsage()
{
    return "usage: quandrel-render [options] [input-file ...] [ID=value ...]\n"
           "\n"
           "Runs the Quandrel processor over audio files the way a host does and writes the\n"
           "result aligned with the input, in the format its extension names (.wav, .aif/.aiff,\n"
           ".flac, .ogg, .au, .raw). Without an input file a built-in eight-second programme is\n"
           "rendered. An input of - reads standard input (any format libsndfile recognises).\n"
           "\n"
           "options:\n"
           "  -o, --output FILE|DIR/  output file (default <input>-quandrel.wav, or\n"
           "                          quandrel-default.wav); a folder ending in / for several\n"
           "                          inputs:  quandrel-render a.wav b.flac -o out/\n"
           "                          -o - writes standard output (the report goes to stderr)\n"
           "      --type EXT          format for -o - (default wav; a pipe takes flac, au or\n"
           "                          raw):  sox in.wav -t wav - | quandrel-render - -o - --type "
           "flac\n"
           "      --bits 16|24|32|float  sample format (default float for WAV and AIFF, 24 for\n"
           "                          FLAC); 16 and 24 are TPDF-dithered:  -o mix.flac --bits 16\n"
           "      --wavex             write WAV files with the extensible header\n"
           "      --settle SECONDS    before rendering, run the processor for SECONDS back and\n"
           "                          forth over the opening (at most 10 s of it), so its level\n"
           "                          trackers and loudness match start settled on the opening;\n"
           "                          no audio of it is heard (default 30; 0 for off)\n"
           "      --ceiling DBTP      limit the output's true peak to DBTP (-30 to 0) with a\n"
           "                          look-ahead limiter after the processor; audio below it\n"
           "                          passes unchanged (default: no limiter):  --ceiling -1dBTP\n"
           "      --sidechain FILE    feed FILE (mono or stereo, same rate) to the detector:\n"
           "                          quandrel-render vocal.wav --sidechain kick.wav\n"
           "      --state FILE        load a state saved by the plug-in (host XML), before the\n"
           "                          ID=value settings:  --state preset.xml ratio=2\n"
           "      --save-state FILE   write the state with every setting applied, as XML\n"
           "      --clamp             clamp values outside a parameter's range (with a warning)\n"
           "                          instead of stopping:  --clamp ratio=10\n"
           "      --allow-truncated   render a file that is shorter than its header says\n"
           "      --report json FILE  also write the report as JSON:  --report json r.json\n"
           "      --plot FILE.png     draw loudness, gain reduction and matching gain over time\n"
           "      --snapshot FILE     also write a PNG of the editor after the render\n"
           "  -r, --rate HZ           sample rate of the built-in programme (default 48000)\n"
           "  -b, --block N           block size in samples (default 512):  -b 64\n"
           "  -q, --quiet             print no report (warnings and errors still go to stderr)\n"
           "      --version           print the version\n"
           "  -h, --help              show this text\n"
           "\n"
           "parameters are ID=value, with units as the plug-in shows them or as typed:\n"
           "  tMOT=60% ratio=2.5x HPF=120Hz LPF=5.5kHz lookahead=2ms attack=12ms release=0.2s\n"
           "  floor=1.5dB compmix=40% bypass=on mid=on side=off makeupgain=off\n"
           "IDs: tMOT ratio HPF LPF lookahead attack release floor compmix bypass mid side\n"
           "     sidechain makeupgain (sidechain follows --sidechain)\n"
           "\n"
           "exit status: 0 done, 1 bad arguments or a failed render, 2 input shorter than its\n"
           "header (without --allow-truncated), 130 interrupted\n";
}

bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (const auto flag = flagOptions().find(arg); flag != flagOptions().end())
        {
            options.*(flag->second) = true;
        }
        else if (const auto option = valueOptions().find(arg); option != valueOptions().end())
        {
            if (!parseValueOption(argc, argv, i, option->second, options, error))
                return false;
        }
        else if (arg.size() > 1 && arg[0] == '-' && arg.find('=') == std::string::npos)
        {
            error = "unknown option '" + arg + "'";
            return false;
        }
        else if (const auto equals = arg.find('='); equals != std::string::npos)
        {
            options.parameterTexts.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        }
        else
        {
            options.inputPaths.push_back(arg);
        }
    }
    return true;
}
