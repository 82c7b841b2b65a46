/*
 * Looks up the lowercased extension of an output path in a static table of libsndfile containers.
 * forPath then checks the requested bit depth against that container's limits. It combines the
 * container and the sample-format codes into one libsndfile format and writes a readable
 * description. Lossy Ogg takes no bit depth, and the WAVEX flag matters only for WAV.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace
{
struct Container
{
    int major;
    const char* name;
    // Vorbis in .ogg and .oga is the one entry with no sample format choice.
    const char* defaultBits; // nullptr: a codec without a sample format choice
    // FLAC is the only entry that refuses both float and 32-bit integer samples.
    bool takesFloat;
    bool takesInt32;
};

const std::map<std::string, Container>& containers()
{
    // Built once, on first use. Alias extensions share identical entries.
    static const std::map<std::string, Container> table{
        {".wav", {SF_FORMAT_WAV, "WAV", "float", true, true}},
        {".wave", {SF_FORMAT_WAV, "WAV", "float", true, true}},
        {".aif", {SF_FORMAT_AIFF, "AIFF", "float", true, true}},
        {".aiff", {SF_FORMAT_AIFF, "AIFF", "float", true, true}},
        {".aifc", {SF_FORMAT_AIFF, "AIFF", "float", true, true}},
        {".flac", {SF_FORMAT_FLAC, "FLAC", "24", false, false}},
        {".au", {SF_FORMAT_AU, "AU", "float", true, true}},
        {".raw", {SF_FORMAT_RAW, "raw", "float", true, true}},
        {".ogg", {SF_FORMAT_OGG, "Ogg Vorbis", nullptr, false, false}},
        {".oga", {SF_FORMAT_OGG, "Ogg Vorbis", nullptr, false, false}}};
    return table;
}

int subtypeFor(const std::string& bits)
{
    if (bits == "16")
        return SF_FORMAT_PCM_16;
    if (bits == "24")
        return SF_FORMAT_PCM_24;
    if (bits == "32")
        return SF_FORMAT_PCM_32;
    // "float" falls through to here.
    return SF_FORMAT_FLOAT;
}
} // namespace

std::string OutputFormat::lowerExtension(const std::string& path)
{
    // The extension includes the dot, and a path without one gives an empty string that matches no
    // entry.
    auto extension = std::filesystem::path(path).extension().string();
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return extension;
}

bool OutputFormat::isKnownExtension(const std::string& path)
{
    return containers().count(lowerExtension(path)) > 0;
}

bool OutputFormat::forPath(const std::string& path, const std::string& bits, bool wavex,
                           OutputFormat& result, std::string& error)
{
    const auto found = containers().find(lowerExtension(path));
    if (found == containers().end())
    {
        error = "cannot tell the output format from '" + path +
                "': use .wav, .aif, .aiff, .flac, .ogg, .au or .raw";
        return false;
    }
    const auto& container = found->second;
    if (container.defaultBits == nullptr)
    {
        if (!bits.empty())
        {
            error = std::string("--bits does not apply to ") + container.name + " output";
            return false;
        }
        // Ogg output is always Vorbis and counts as non-integer.
        result.sndfileFormat = container.major | SF_FORMAT_VORBIS;
        result.integerBits = 0;
        result.description = container.name;
        return true;
    }

    // A .flac path with no --bits gives "24", which makes "FLAC, 24-bit PCM".
    const auto chosen = bits.empty() ? std::string(container.defaultBits) : bits;
    // For example, .flac with "float" or "32" is refused here.
    if ((chosen == "float" && !container.takesFloat) || (chosen == "32" && !container.takesInt32))
    {
        error = std::string(container.name) + " holds 16 or 24 bits, not " + chosen;
        return false;
    }
    // wavex is ignored for every container except WAV.
    const bool extensible = container.major == SF_FORMAT_WAV && wavex;
    result.sndfileFormat = (extensible ? SF_FORMAT_WAVEX : container.major) | subtypeFor(chosen);
    result.integerBits = chosen == "float" ? 0 : std::stoi(chosen);
    result.description = std::string(extensible ? "WAVEX" : container.name) + ", " +
                         (chosen == "float" ? "32-bit float" : chosen + "-bit PCM");
    return true;
}

bool OutputFormat::isFloatWav() const
{
    // The mask drops the sample-format bits, so both plain WAV and WAVEX count.
    const int major = sndfileFormat & SF_FORMAT_TYPEMASK;
    return (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && integerBits == 0;
}
