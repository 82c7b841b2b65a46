#include "RenderOptions.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int maxBlockSize = 65536;

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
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
} // namespace

const char* renderUsage()
{
    return "usage: quandrel-render [options] [input-file] [ID=value ...]\n"
           "\n"
           "Runs the Quandrel processor over an audio file (WAV, AIFF, FLAC, Ogg, ...) the way a\n"
           "host does and writes the result as a 32-bit float WAV, aligned with the input.\n"
           "Without an input file a built-in eight-second programme is rendered.\n"
           "\n"
           "options:\n"
           "  -o, --output FILE     output WAV (default: <input>-quandrel.wav, or\n"
           "                        quandrel-default.wav for the built-in programme)\n"
           "  -r, --rate HZ         sample rate of the built-in programme (default 48000)\n"
           "  -b, --block N         block size in samples (default 512)\n"
           "      --snapshot FILE   also write a PNG of the editor after the render\n"
           "  -q, --quiet           print no report\n"
           "  -h, --help            show this text\n"
           "\n"
           "parameters are given as ID=value with the texts the plug-in shows, for example\n"
           "  tMOT=60 ratio=2.5 attack=12ms release=80ms compmix=40 bypass=on makeupgain=off\n"
           "IDs: tMOT ratio HPF LPF lookahead attack release floor compmix bypass mid side\n"
           "     sidechain makeupgain\n";
}

bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string value;

        if (arg == "-h" || arg == "--help")
        {
            options.showHelp = true;
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            options.quiet = true;
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (!takeValue(argc, argv, i, options.outputPath, error))
                return false;
        }
        else if (arg == "--snapshot")
        {
            if (!takeValue(argc, argv, i, options.snapshotPath, error))
                return false;
        }
        else if (arg == "-r" || arg == "--rate")
        {
            double rate = 0.0;
            if (!takeValue(argc, argv, i, value, error))
                return false;
            if (!parseNumber(value, rate) || rate < 8000.0 || rate > 768000.0)
            {
                error = "sample rate must be a number from 8000 to 768000, not '" + value + "'";
                return false;
            }
            options.sampleRate = rate;
        }
        else if (arg == "-b" || arg == "--block")
        {
            double size = 0.0;
            if (!takeValue(argc, argv, i, value, error))
                return false;
            if (!parseNumber(value, size) || size < 1.0 || size > maxBlockSize ||
                size != (double)(int)size)
            {
                error = "block size must be a whole number from 1 to " +
                        std::to_string(maxBlockSize) + ", not '" + value + "'";
                return false;
            }
            options.blockSize = (int)size;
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
        else if (options.inputPath.empty())
        {
            options.inputPath = arg;
        }
        else
        {
            error =
                "more than one input file given ('" + options.inputPath + "' and '" + arg + "')";
            return false;
        }
    }
    return true;
}
