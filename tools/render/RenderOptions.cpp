/*
 * Turns the command line into a RenderOptions. Each argument is tried in turn as the -- marker, a
 * flag, --report, a value option, a badly spaced '=', an unknown option and an ID=value setting;
 * whatever is left is an input path. Flags and value options come from two static tables that map
 * names to members or to setter functions. Each setter checks its value's form and range, and on
 * failure writes an error naming the option and the rejected text. Parsing stops at the first
 * error. The usage text and the sample-rate range shown in errors are also built here.
 */
#include "RenderOptions.h"

#include "processor/QuandrelAudioProcessor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace
{
constexpr int maxBlockSize = 65536;
constexpr double longestSettleSeconds = 600.0;
constexpr double lowestCeilingDbtp = -30.0;
constexpr double highestCeilingDbtp = 0.0;

// Accepts only text that strtod consumes whole, so "12" parses and "12ms" fails, while strtod
// skips leading spaces. Empty text is refused first: strtod would stop at the terminating '\0' and
// report 0 as a full parse.
bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

using ValueSetter = std::function<bool(RenderOptions&, const std::string&, std::string&)>;

// Builds a setter that stores the value unchecked in the given string member, so path options
// accept any text.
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
    // The range test is the processor's, the same limits supportedRatesText prints in the message.
    if (!parseNumber(value, rate) || !QuandrelAudioProcessor::sampleRateSupported(rate))
    {
        error =
            "sample rate must be a number from " + supportedRatesText() + ", not '" + value + "'";
        return false;
    }
    options.sampleRate = rate;
    return true;
}

bool setBlock(RenderOptions& options, const std::string& value, std::string& error)
{
    double size = 0.0;
    // The range tests come first, so by short-circuit the int cast only sees values from 1 to
    // 65536. The cast then rejects fractions: "64.5" fails because 64 != 64.5, while "64.0" passes
    // as 64.
    if (!parseNumber(value, size) || size < 1.0 || size > maxBlockSize || size != (double)(int)size)
    {
        error = "block size must be a whole number from 1 to " + std::to_string(maxBlockSize) +
                ", not '" + value + "'";
        return false;
    }
    options.blockSize = (int)size;
    return true;
}

constexpr int mostJobs = 64;

bool setJobs(RenderOptions& options, const std::string& value, std::string& error)
{
    double jobs = 0.0;
    // Same checks as setBlock: "8" gives 8 jobs, while "0", "65" and "2.5" are refused.
    if (!parseNumber(value, jobs) || jobs < 1.0 || jobs > mostJobs || jobs != (double)(int)jobs)
    {
        error = "--jobs takes a whole number from 1 to " + std::to_string(mostJobs) + ", not '" +
                value + "'";
        return false;
    }
    options.jobs = (int)jobs;
    return true;
}

bool setSettle(RenderOptions& options, const std::string& value, std::string& error)
{
    double seconds = 0.0;
    // Zero is accepted and, per the usage text, turns settling off.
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
        // The unit is found on a lower-cased copy but cut from the original, so "-1dBTP" and
        // "-1DBTP" both leave "-1". The size test means text that is only a unit, such as "dB", is
        // not stripped and then fails to parse.
        if (lower.size() > unit.size() &&
            lower.compare(lower.size() - unit.size(), unit.size(), unit) == 0)
        {
            number.erase(number.size() - unit.size());
            break;
        }
    }
    // Drops the space left between number and unit, so "-1 dBTP" passed as one quoted argument
    // parses as -1.
    while (!number.empty() && number.back() == ' ')
        number.pop_back();
    double dbtp = 0.0;
    if (!parseNumber(number, dbtp) || dbtp < lowestCeilingDbtp || dbtp > highestCeilingDbtp)
    {
        error = "--ceiling takes a true peak from -30 to 0 dBTP (-1, -1dB or -1dBTP), not '" +
                value + "'";
        return false;
    }
    // Only this setter turns on limitTruePeak, so a ceiling given on the command line always
    // enables the limiter.
    options.limitTruePeak = true;
    options.ceilingDbtp = dbtp;
    return true;
}

bool setBits(RenderOptions& options, const std::string& value, std::string& error)
{
    // Matched exactly, so "Float" or "24bit" are refused; the text is stored as given.
    if (value != "16" && value != "24" && value != "32" && value != "float")
    {
        error = "--bits takes 16, 24, 32 or float, not '" + value + "'";
        return false;
    }
    options.bits = value;
    return true;
}

// --report takes two values: json and the file.
constexpr const char* reportOption = "--report";

const std::map<std::string, ValueSetter>& valueOptions()
{
    // A function-local static builds the table once, on first use; short and long names share one
    // setter.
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
        {"-j", setJobs},
        {"--jobs", setJobs},
        {"--ceiling", setCeiling},
        {"--bits", setBits},
        {"--type", textInto(&RenderOptions::streamType)}};
    return table;
}

const std::map<std::string, bool RenderOptions::*>& flagOptions()
{
    // Flags take no value; a flag given twice just sets its member true again.
    static const std::map<std::string, bool RenderOptions::*> table{
        {"-h", &RenderOptions::showHelp},
        {"--help", &RenderOptions::showHelp},
        {"--version", &RenderOptions::showVersion},
        {"-q", &RenderOptions::quiet},
        {"--quiet", &RenderOptions::quiet},
        {"--clamp", &RenderOptions::clamp},
        {"--allow-truncated", &RenderOptions::allowTruncated},
        {"--wavex", &RenderOptions::wavex},
        {"--no-clobber", &RenderOptions::noClobber},
        {"--no-meters", &RenderOptions::noMeters}};
    return table;
}

bool takeValue(int argc, const char* const* argv, int& index, std::string& value,
               std::string& error)
{
    // Requires a following argument; if there is none, index is left unchanged and the error names
    // the option.
    if (index + 1 >= argc)
    {
        error = std::string("option ") + argv[index] + " needs a value";
        return false;
    }
    // index is left on the value it consumed, so the caller's loop increment steps past it.
    value = argv[++index];
    return true;
}

bool parseReport(int argc, const char* const* argv, int& index, RenderOptions& options,
                 std::string& error)
{
    std::string kind;
    if (!takeValue(argc, argv, index, kind, error))
        return false;
    if (kind != "json")
    {
        error = "--report takes the form 'json FILE' (or 'json -' for standard output), not '" +
                kind + "'";
        return false;
    }
    // "--report json r.json" consumes two arguments and moves index forward by two.
    return takeValue(argc, argv, index, options.reportJsonPath, error);
}

bool parseValueOption(int argc, const char* const* argv, int& index, const ValueSetter& setter,
                      RenderOptions& options, std::string& error)
{
    std::string value;
    // By short-circuit the setter runs only when a value was present.
    return takeValue(argc, argv, index, value, error) && setter(options, value, error);
}

bool isExistingPath(const std::string& path)
{
    struct stat facts
    {
    };
    // Only stat's success is tested, so a folder counts as existing too.
    return ::stat(path.c_str(), &facts) == 0;
}

// "attack = 12ms" arrives as "attack", "=", "12ms"; "attack= 12ms" and "attack =12ms" as two.
bool refuseSpacedEquals(int argc, const char* const* argv, int index, std::string& error)
{
    const std::string arg = argv[index];
    // Only reached with an argument holding '=', so front() and back() are valid. A leading '='
    // counts only after index 1, where an earlier argument can be joined, and a trailing '=' only
    // when another argument follows. Example: "attack", "=", "12ms" produces "write attack=12ms,
    // not 'attack = 12ms'".
    const bool spaced =
        arg == "=" || (arg.front() == '=' && index > 1) || (arg.back() == '=' && index + 1 < argc);
    if (!spaced)
        return false;
    const std::string before = arg.front() == '=' && index > 1 ? argv[index - 1] : "";
    const std::string after = arg.back() == '=' && index + 1 < argc ? argv[index + 1] : "";
    std::string joined = before + arg + after;
    // Spaces inside the arguments themselves, as in a quoted "attack = 12ms", are also removed
    // from the suggested form.
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    error = "'=' must not be surrounded by spaces: write " + joined + ", not '" +
            (before.empty() ? "" : before + " ") + arg + (after.empty() ? "" : " " + after) + "'";
    return true;
}

// An argument with '=' is a setting ID=value, unless it names an existing file or its part
// before '=' holds a '/' (no ID does): then it is an input.
bool isSetting(const std::string& arg)
{
    const auto equals = arg.find('=');
    // "out/a=b.wav" is an input, because the part before '=' is "out/a" and holds '/'.
    return equals != std::string::npos && !isExistingPath(arg) &&
           arg.substr(0, equals).find('/') == std::string::npos;
}
} // namespace

std::string supportedRatesText()
{
    // The casts to long drop any fraction of the processor's limits for display.
    return std::to_string((long)QuandrelAudioProcessor::lowestSupportedSampleRate) + " to " +
           std::to_string((long)QuandrelAudioProcessor::highestSupportedSampleRate) + " Hz";
}

const char* renderUsage()
{
    return "usage: quandrel-render [options] [input-file ...] [ID=value ...] [-- input-file ...]\n"
           "\n"
           "Runs the Quandrel processor over audio files the way a host does and writes the\n"
           "result aligned with the input, in the format its extension names (.wav, .aif/.aiff,\n"
           ".flac, .ogg, .au, .raw). Without an input file a built-in eight-second programme is\n"
           "rendered. An input of - reads standard input (any format libsndfile recognises; a\n"
           "pipe is first copied to a temporary file). An argument with = is a setting unless a\n"
           "file of that name exists; every argument after -- is an input file.\n"
           "\n"
           "options:\n"
           "  -o, --output FILE|DIR/  output file (default <input>-quandrel.wav, or\n"
           "                          quandrel-default.wav); a folder ending in / for several\n"
           "                          inputs:  quandrel-render a.wav b.flac -o out/\n"
           "                          -o - writes standard output (the report goes to stderr).\n"
           "                          An existing output is replaced (see --no-clobber)\n"
           "      --no-clobber        refuse to replace any existing file the render would write\n"
           "      --type EXT          format for -o - (default flac into a pipe, wav into a\n"
           "                          file; a pipe takes flac, au or raw):\n"
           "                          sox in.wav -t wav - | quandrel-render - -o - | sox -t flac - "
           "o.mp3\n"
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
           "                          (FILE - is standard output; the text report then goes\n"
           "                          to stderr)\n"
           "      --no-meters         measure nothing (no levels, loudness or reduction in\n"
           "                          the report): the render alone, for timing\n"
           "      --plot FILE.png     draw loudness, gain reduction and matching gain over time\n"
           "                          (.png or .jpg; in a batch FILE-<input>.png per input)\n"
           "      --snapshot FILE     also write a PNG of the editor after the render (in a batch\n"
           "                          FILE-<input>.png per input)\n"
           "  -r, --rate HZ           sample rate of the built-in programme (default 48000)\n"
           "  -b, --block N           block size in samples (default 512):  -b 64\n"
           "  -j, --jobs N            render N inputs of a batch at once (default 1); the\n"
           "                          files and the report's order are those of -j 1\n"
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
           "exit status: 0 done, 1 bad arguments or a failed render, 2 input or sidechain shorter\n"
           "than its header (without --allow-truncated), 130 interrupted. In a batch every job\n"
           "is checked before the first renders; a job that fails leaves the others to finish,\n"
           "and the status is that of the first failed job.\n";
}

bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // After --, and for an empty argument, the text is stored as an input as it stands, with
        // no further tests.
        if (optionsEnded || arg.empty())
        {
            options.inputPaths.push_back(arg);
        }
        else if (arg == "--")
        {
            // The -- itself is not stored; every later argument, even "-q" or "a=b", becomes an
            // input.
            optionsEnded = true;
        }
        else if (const auto flag = flagOptions().find(arg); flag != flagOptions().end())
        {
            // Sets the member through its pointer, so "-q" sets options.quiet.
            options.*(flag->second) = true;
        }
        else if (arg == reportOption)
        {
            // --report is matched on its own because it takes two values and the value table's
            // setters take one.
            if (!parseReport(argc, argv, i, options, error))
                return false;
        }
        else if (const auto option = valueOptions().find(arg); option != valueOptions().end())
        {
            if (!parseValueOption(argc, argv, i, option->second, options, error))
                return false;
        }
        else if (arg.find('=') != std::string::npos && !isExistingPath(arg) &&
                 refuseSpacedEquals(argc, argv, i, error))
        {
            return false;
        }
        else if (arg.size() > 1 && arg[0] == '-' && arg.find('=') == std::string::npos)
        {
            error = "unknown option '" + arg + "'" +
                    (isExistingPath(arg) ? " (for a file of that name, put -- before it)" : "");
            return false;
        }
        else if (isSetting(arg))
        {
            const auto equals = arg.find('=');
            // Splits at the first '=', so "a=b=c" gives ID "a" and value "b=c", and "a=" gives an
            // empty value. Settings keep their command-line order.
            options.parameterTexts.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        }
        else
        {
            // Everything else is an input, including '=' arguments that name an existing file or
            // hold '/' before the '='.
            options.inputPaths.push_back(arg);
        }
    }
    // Success means only that the arguments parsed; the paths and parameter IDs are stored without
    // being checked here.
    return true;
}
