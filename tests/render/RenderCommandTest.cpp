// quandrel-render as a user runs it: command lines against exit codes, messages and the files it
// writes. Fixtures are small generated files in a fresh folder.

#include "RenderFixtures.h"

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Fixtures = RenderFixtures;

namespace
{
// Most fixtures run at this rate, so stereoFrames is 3 × 48000 = 144000 frames. That is the figure
// the batch JSON check and the truncated sidechain message expect for stereo.wav.
constexpr int rate = 48000;
constexpr long long stereoFrames = 3 * rate;
// This frame lies inside stereo.wav's 144000 frames. In the interleaved sample vector its
// left-channel sample sits at index clickFrame × 2 = 200000, which is where the click is written
// and where the alignment test looks for it.
constexpr long long clickFrame = 100000;
constexpr int floatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int pcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
// A sentinel for CommandCase.frames. When frames equals noOutput, the test expects the output file
// not to exist after the run instead of checking its length.
constexpr int noOutput = -1;
// Half of a 16-bit stereo WAV file with a 44-byte header: (576044 / 2 - 44) / 4 frames.
constexpr long long truncatedFrames = 71994;

// Every test shares one scratch folder built once per suite. Commands name fixtures by bare file
// name and pass the folder alongside, and results are read back through path(). Files a test
// creates stay in the folder for later tests unless the test removes them.
class RenderTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal. The folder name it yields is copied into the static string before the
    // array goes out of scope.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/quandrel-render-test-XXXXXX";
        folder = mkdtemp(pattern);
        auto stereo = Fixtures::noise(2, stereoFrames, 1);
        // The noise is interleaved left, right, so index clickFrame × 2 is the left channel of
        // frame 100000. At 0.95 it stands out as the loudest left sample: 20·log10(0.95) ≈ −0.45
        // dBFS, the level the true-peak warning case relies on.
        stereo[(size_t)(clickFrame * 2)] = 0.95f; // a click on the left channel
        Fixtures::write(path("stereo.wav"), 2, rate, floatWav, stereo);
        // The mono fixture is one second at 44100 Hz, so renders of it yield 44100 frames. Its
        // rate also differs from the 48000 Hz kick, which the SidechainAtAnotherRate case depends
        // on.
        Fixtures::write(path("mono.wav"), 1, 44100, pcm16Wav, Fixtures::noise(1, 44100, 2));
        // A file with a header and zero frames, for the case that refuses input holding no audio.
        Fixtures::write(path("empty.wav"), 2, rate, pcm16Wav, {});
        // Six channels, for the case that accepts only mono or stereo.
        Fixtures::write(path("six.wav"), 6, rate, pcm16Wav, Fixtures::noise(6, rate, 3));
        // One second of mono noise at 48000 Hz. As a sidechain it is shorter than stereo.wav's
        // three seconds, which is what the padding check exercises.
        const auto kick = Fixtures::noise(1, rate, 4);
        Fixtures::write(path("kick.wav"), 1, rate, pcm16Wav, kick);
        // The same sidechain followed by silence to the length of stereo.wav, and silence alone.
        auto kickPadded = kick;
        // resize fills the added samples with 0.0f, growing the one-second kick to 144000 frames.
        // That matches stereo.wav's length, so the padded render can be compared sample for
        // sample.
        kickPadded.resize((size_t)stereoFrames, 0.0f);
        Fixtures::write(path("kick-padded.wav"), 1, rate, pcm16Wav, kickPadded);
        // An all-zero sidechain at full length. A render steered by it must still differ from the
        // kick-steered one.
        Fixtures::write(path("silent.wav"), 1, rate, pcm16Wav,
                        std::vector<float>((size_t)stereoFrames, 0.0f));
        // Above full scale: a float file keeps it.
        auto hot = Fixtures::noise(2, rate, 11);
        // Scaling by 10 pushes the noise past ±1. Only a float file stores such values unclipped,
        // which the above-full-scale warning, the limiter cases and the meter comparison need.
        for (auto& sample : hot)
            sample *= 10.0f;
        Fixtures::write(path("hot.wav"), 2, rate, floatWav, hot);
        // This is 4410 frames at 44100 Hz, a tenth of a second, so batches that include it stay
        // fast. Batch checks expect exactly 4410 frames for it.
        Fixtures::write(path("rate44.wav"), 1, 44100, pcm16Wav, Fixtures::noise(1, 4410, 5));
        // A 16-bit stereo file with a 44-byte header. Its size, 44 + 144000 × 4 = 576044 bytes, is
        // the basis of truncatedFrames.
        Fixtures::write(path("long16.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, stereoFrames, 6));
        // Only the first half of the bytes is written, 288022 of them. The header still announces
        // 144000 frames, but the data holds (288022 − 44) / 4 = 71994.5, so 71994 whole frames.
        const auto whole = Fixtures::bytes(path("long16.wav"));
        std::ofstream(path("truncated.wav"), std::ios::binary)
            .write(whole.data(), (std::streamsize)(whole.size() / 2));
        // Text content behind a .wav name. The format is judged by the bytes, so this must be
        // refused as not audio.
        std::ofstream(path("text.wav")) << "not audio\n";
        // A directory used both as a bad input and as an existing output folder for the IntoFolder
        // case.
        fs::create_directory(path("folder"));

        // Rates the processor does not run at: one libsndfile writes, one only a header claims.
        Fixtures::write(path("rate4k.wav"), 1, 4000, pcm16Wav, Fixtures::noise(1, 4000, 12));
        // The header offsets below assume libsndfile's 44-byte integer PCM header, which mono.wav
        // has. The copy keeps its samples and only the rate fields change.
        auto header = Fixtures::bytes(path("mono.wav"));
        // The sample-rate field is set to 60000000, above the processor's 8000 to 768000 Hz. The
        // following field, the byte rate, is set to 120000000, which is 60000000 × the 2-byte
        // block of mono 16-bit audio, so the header stays self-consistent.
        putLittleEndian32(header, wavRateOffset, 60000000);
        putLittleEndian32(header, wavRateOffset + 4, 120000000);
        std::ofstream(path("rate60m.wav"), std::ios::binary).write(header.data(), header.size());
        // Names that look like settings or options, and a batch whose second input is the
        // first one's default output.
        for (const auto* copy : {"take=2.wav", "-dash.wav", "mix.wav", "mix-quandrel.wav"})
            fs::copy_file(path("mono.wav"), path(copy));
        // A state setting ratio to 10, outside the range 1 to 4. It is refused, or clamped to 4
        // with --clamp.
        std::ofstream(path("ratio10.xml")) << "<PARAMETERS><PARAM id=\"ratio\" value=\"10\"/>"
                                              "</PARAMETERS>\n";
        // A state holding an unknown ID next to a valid one. The render warns about knee and still
        // applies ratio=2.
        std::ofstream(path("knee.xml")) << "<PARAMETERS><PARAM id=\"knee\" value=\"3\"/>"
                                           "<PARAM id=\"ratio\" value=\"2\"/></PARAMETERS>\n";
        // A FLAC file cut in half: its header's length shows no fault until it is read.
        Fixtures::write(path("whole.flac"), 1, rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                        Fixtures::noise(1, 2 * rate, 13));
        const auto flac = Fixtures::bytes(path("whole.flac"));
        std::ofstream(path("cut.flac"), std::ios::binary)
            .write(flac.data(), (std::streamsize)(flac.size() / 2));
    }

    // Writes value low byte first over bytes[offset] to bytes[offset + 3]; the caller ensures the
    // string is long enough. For example, 0x12345678 becomes the bytes 78 56 34 12.
    static void putLittleEndian32(std::string& bytes, size_t offset, std::uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = (char)(value >> (8 * i));
    }

    // Reverses putLittleEndian32. Each char is cast through unsigned char before widening, so a
    // byte of 0x80 or more cannot sign-extend into the upper bits of the result.
    static std::uint32_t littleEndian32(const std::string& bytes, size_t offset)
    {
        std::uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= (std::uint32_t)(unsigned char)bytes[offset + i] << (8 * i);
        return value;
    }

    // Offsets in the 44-byte header libsndfile writes for integer PCM.
    static constexpr size_t wavRiffSizeOffset = 4;
    // The size of the fmt chunk body. The chunk ID "fmt " sits at 12, so this field is at 16. It
    // reads 16 for integer PCM, and the float WAVEX test tells 18 from 40 by it.
    static constexpr size_t wavFormatSizeOffset = 16;
    // The channel count, block align and bits-per-sample fields are 16 bits wide. The fuzz loop
    // writes only two bytes at these offsets so the neighbouring field survives.
    static constexpr size_t wavChannelsOffset = 22;
    // The sample rate is at 24 and the byte rate follows at 28, which is why the rate60m fixture
    // and the fuzz fields use wavRateOffset + 4.
    static constexpr size_t wavRateOffset = 24;
    static constexpr size_t wavBlockAlignOffset = 32;
    static constexpr size_t wavBitsOffset = 34;
    // The data chunk's size in bytes. A mismatch between it and the actual file length is what
    // truncation checks see.
    static constexpr size_t wavDataSizeOffset = 40;

    // Removes the folder recursively, including whatever tests left behind such as batch
    // subfolders, so every suite run starts from a fresh mkdtemp folder.
    static void TearDownTestSuite() { fs::remove_all(folder); }

public:
    // Joins the suite folder and a name. path("") yields the folder with a trailing slash. It is
    // public so the free check functions outside the class can reach fixture files.
    static std::string path(const std::string& name) { return folder + "/" + name; }

protected:
    // Walks the folder and all its subfolders, since batches write into created folders. It
    // collects every entry whose file name starts with ".quandrel-render-"; rfind at position 0 is
    // a starts-with test. Nearly every test requires the result to be empty after its runs, and
    // the signal tests also poll it to learn that a render has begun writing.
    static std::vector<std::string> leftoverTemporaryFiles()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().rfind(".quandrel-render-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    }

    // One folder per suite, set in SetUpTestSuite and shared by all tests. It is inline so the
    // class needs no separate definition.
    static inline std::string folder;
};

// One row of the command table, filled by aggregate initialisation in field order. The last three
// fields have defaults, so most rows list only the first eight.
struct CommandCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* errorFragment;  // in stderr ("" for any)
    const char* reportFragment; // in stdout ("" for any)
    // This file is deleted before the run unless keepsOutput is set. That way a file left by an
    // earlier case cannot satisfy the frame or format checks.
    const char* output;         // the file to inspect
    long long frames;           // its expected length, or noOutput
    int format;                 // its libsndfile format (0: not checked)
    // The output names an existing file, which the run must leave byte for byte as it was.
    bool keepsOutput = false;
    const char* absentFromError = nullptr;                     // never in stderr
    std::function<void(const Fixtures::Run&)> check = nullptr; // a further check of the outcome
};

// The words of a text, split at white space and commas.
std::set<std::string> wordsOf(const std::string& text)
{
    // Reading with >> splits at any white space. Trailing commas are then stripped, so a help line
    // such as "-h, --help" contributes "-h" and "--help". The set collapses repeats, so count()
    // below is 0 or 1.
    std::set<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
    {
        // The loop strips every trailing comma, not just one. A token made only of commas becomes
        // the empty string and is still inserted.
        while (!word.empty() && word.back() == ',')
            word.pop_back();
        words.insert(word);
    }
    return words;
}

// Every option the renderer accepts, short and long.
const char* const renderOptions = "-o --output --type --bits --wavex --settle --ceiling "
                                  "--sidechain --state "
                                  "--save-state --clamp --allow-truncated --report --plot "
                                  "--snapshot -r --rate -b --block -q --quiet --version -h --help "
                                  "--no-clobber -- -j --jobs --no-meters";

// Each option in renderOptions must appear as a whole word in the --help text on stdout. Because
// words are compared whole, "--report" inside a longer token would not count.
void helpNamesEveryOption(const Fixtures::Run& run)
{
    const auto words = wordsOf(run.out);
    // Expecting a count of exactly 1 works because the set holds each word once. A missing option
    // reports its name through the streamed message.
    for (const auto& option : wordsOf(renderOptions))
        EXPECT_EQ(words.count(option), 1u) << option;
}

// Each "reduction CHANNEL: median A dB, 95% B dB, maximum C dB" line: 0 <= A <= B <= C.
void reductionFiguresArePlausible(const Fixtures::Run& run)
{
    std::istringstream report(run.out);
    std::vector<std::string> channels;
    for (std::string line; std::getline(report, line);)
    {
        // The %15[a-z] conversion stops at the colon and writes at most 15 letters plus the
        // terminator into this 16-byte buffer.
        char channel[16] = {};
        double median = -1.0, upper = -1.0, maximum = -1.0;
        // sscanf returns 4 only when the whole pattern matches up to the maximum, so other report
        // lines are skipped. "95%%" matches a literal percent sign.
        if (std::sscanf(line.c_str(),
                        "reduction %15[a-z]: median %lf dB, 95%% %lf dB, maximum %lf dB", channel,
                        &median, &upper, &maximum) != 4)
            continue;
        channels.push_back(channel);
        // The three figures must be non-negative and ordered median ≤ 95th percentile ≤ maximum,
        // as a distribution's quantiles are.
        EXPECT_GE(median, 0.0) << line;
        EXPECT_LE(median, upper) << line;
        EXPECT_LE(upper, maximum) << line;
    }
    // A stereo input must yield exactly two reduction lines, mid then side, in that order; one
    // channel more, less or reordered fails.
    EXPECT_EQ(channels, (std::vector<std::string>{"mid", "side"})) << run.out;
}

// The sidechain steers the detector: the render differs from one without a sidechain and from one
// with a silent sidechain. After its end the sidechain reads as silence: the render equals one
// with the same sidechain padded with silence to the input's length.
void sidechainSteersAndIsPadded(const Fixtures::Run&)
{
    // This check runs after the table case has rendered a.wav with kick.wav as the sidechain. It
    // reads that result and compares it with three fresh renders of stereo.wav.
    const auto output = Fixtures::read(RenderTest::path("a.wav")).samples;
    const std::pair<const char*, std::vector<std::string>> others[] = {
        {"padded.wav", {"--sidechain", "kick-padded.wav", "sidechain=on"}},
        {"silent.wav", {"--sidechain", "silent.wav", "sidechain=on"}},
        {"none.wav", {}}};
    for (const auto& [name, sidechain] : others)
    {
        // Each comparison writes its own sc-<name> file so none overwrites a.wav or another. The
        // sidechain arguments are appended after -o.
        std::vector<std::string> arguments{"stereo.wav", "-o", std::string("sc-") + name};
        arguments.insert(arguments.end(), sidechain.begin(), sidechain.end());
        // path("") passes the suite folder with a trailing slash, so the bare names in the
        // arguments refer to the fixtures.
        const auto run = Fixtures::render(arguments, RenderTest::path(""));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto other = Fixtures::read(RenderTest::path(std::string("sc-") + name)).samples;
        // A length check first, so the equality and the sum below compare matching samples.
        ASSERT_EQ(other.size(), output.size()) << name;
        // The padded sidechain must give exactly equal samples. Any difference would mean the
        // renderer treats the end of a short sidechain as something other than silence.
        if (std::string(name) == "padded.wav")
        {
            EXPECT_EQ(other, output);
            continue;
        }
        // Over the sidechain's one second, the difference is well above rounding.
        double difference = 0.0, level = 0.0;
        // 2 × rate interleaved samples are the first second of stereo frames, the span where the
        // kick is not silent and so can steer differently from no sidechain or silence.
        for (size_t i = 0; i < (size_t)(2 * rate); ++i)
        {
            difference += (double)(other[i] - output[i]) * (other[i] - output[i]);
            level += (double)output[i] * output[i];
        }
        // The squared difference must exceed 1e-4 of the output's energy, that is, be no more than
        // 40 dB below it (10·log10 1e-4 = −40). Rounding noise would sit far lower.
        EXPECT_GT(difference, 1e-4 * level) << name;
    }
}

// A JSON report on standard output: parameters as numbers with their unit apart, and no text
// report mixed in (that goes to stderr).
void jsonReportOnStandardOutput(const Fixtures::Run& run)
{
    // The report must begin at the very first byte of stdout, with nothing printed before the
    // opening brace.
    EXPECT_EQ(run.out.front(), '{') << run.out;
    // The case passes no ratio, so 3.18 is the value the renderer reports when none is set. The
    // regex requires it as a number with the unit in its own "unit" field.
    EXPECT_TRUE(std::regex_search(run.out,
                                  std::regex(R"("ratio": \{\s*"value": 3.18,\s*"unit": "x"\s*\})")))
        << run.out;
    // A switch is reported as a JSON boolean with only a value field. The closing brace right
    // after the value rules out a unit.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"("bypass": \{\s*"value": false\s*\})")))
        << run.out;
    // The text report's "settings:" line must be absent from stdout, which holds only JSON, and
    // present on stderr instead.
    EXPECT_EQ(run.out.find("settings:"), std::string::npos);
    EXPECT_NE(run.err.find("settings:"), std::string::npos) << run.err;
}

void jpegPlotIsJpeg(const Fixtures::Run&)
{
    // A JPEG starts with the bytes FF D8 FF, so a PNG or other picture saved under the .jpg name
    // fails here.
    const auto bytes = Fixtures::bytes(RenderTest::path("p.jpg"));
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF"));
}

// In a batch each input gets its own plot, and the folder -o names is created.
void batchPlotsApart(const Fixtures::Run&)
{
    // With --plot plots.png and two inputs, each input gets plots-<input stem>.png beside the
    // named file rather than one overwriting the other.
    for (const auto* name : {"mono", "rate44"})
        EXPECT_TRUE(fs::exists(RenderTest::path(std::string("plots-") + name + ".png"))) << name;
    // The output folder newbatch/ did not exist before the run, and rate44's result keeps its 4410
    // frames.
    EXPECT_EQ(Fixtures::read(RenderTest::path("newbatch/rate44-quandrel.wav")).frames(), 4410);
}

void checkedBatchLeavesNoFolder(const Fixtures::Run&)
{
    // The batch fails its up-front checks on six.wav. If those checks really come before any
    // render, not even the output folder may exist.
    EXPECT_FALSE(fs::exists(RenderTest::path("batchcheck")));
}

class RenderCommand : public RenderTest, public ::testing::WithParamInterface<CommandCase>
{
};

// Runs one table row: prepare the output, render, then check the exit code, both streams, the kept
// bytes, the row's own check, the output's length and format, and finally that no temporary file
// remains.
TEST_P(RenderCommand, ExitsWithMessageAndOutput)
{
    const auto& c = GetParam();
    // The output's bytes are saved beforehand. A keepsOutput row requires the file to exist with
    // content so the later byte comparison proves something.
    const auto before = Fixtures::bytes(path(c.output));
    if (c.keepsOutput)
        ASSERT_FALSE(before.empty()) << c.output;
    else
        fs::remove(path(c.output));
    const auto run = Fixtures::render(c.arguments, folder);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A row with an empty fragment always passes these two checks, since find("") returns 0.
    EXPECT_NE(run.err.find(c.errorFragment), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(c.reportFragment), std::string::npos) << run.out;
    if (c.absentFromError != nullptr)
    {
        EXPECT_EQ(run.err.find(c.absentFromError), std::string::npos) << run.err;
    }
    if (c.keepsOutput)
    {
        // For rows such as OutputIsInput and NoClobberKeepsAnExistingOutput, the refused run must
        // leave the named file byte for byte as it was.
        EXPECT_EQ(Fixtures::bytes(path(c.output)), before);
    }
    // The row's own check runs before the output is read, so it can inspect files besides the
    // output, as the sidechain and batch checks do.
    if (c.check)
        c.check(run);
    const auto audio = Fixtures::read(path(c.output));
    // For noOutput rows only the absence of the file matters; otherwise the read length must
    // match, such as truncatedFrames = 71994 for TruncatedAllowed.
    if (c.frames == noOutput)
    {
        EXPECT_FALSE(fs::exists(path(c.output)));
    }
    else
    {
        EXPECT_EQ(audio.frames(), c.frames);
    }
    if (c.format != 0)
    {
        EXPECT_EQ(audio.format, c.format);
    }
    // Every row, whether its render succeeds or is refused, must leave no temporary file anywhere
    // under the folder.
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
}

// Each row lists name, arguments, exit code, stderr fragment, stdout fragment, output file, frames
// and format, with optional keepsOutput, absentFromError and check after. Exit code 0 marks
// success and 1 a refused command or input, while the table uses 2 only for truncated input. Some
// refusing rows name an existing fixture as output, such as stereo.wav or kick.wav, with
// keepsOutput set, so that file's survival is checked.
const CommandCase commandCases[] = {
    {"UnitsAsTyped",
     {"stereo.wav", "-o", "a.wav", "LPF=5.5kHz", "HPF=1k", "release=0.2s", "attack=0.5 ms",
      "ratio=2.5:1", "compmix=40%", "floor=1dB"},
     0,
     "",
     "ratio=2.50x  HPF=1000Hz  LPF=5500Hz  lookahead=2.0ms\n  attack=0.5ms  release=200.0ms  "
     "floor=1.0dB  compmix=40% wet",
     "a.wav",
     stereoFrames,
     floatWav},
    {"UnitsCaseInsensitive",
     {"mono.wav", "-o", "a.wav", "LPF=12KHZ"},
     0,
     "",
     "LPF=12000Hz",
     "a.wav",
     44100,
     floatWav},
    {"SecondsOutOfRange",
     {"stereo.wav", "-o", "a.wav", "release=1s"},
     1,
     "release=1s (1000 ms) is outside the range 10 to 300 ms",
     "",
     "a.wav",
     noOutput,
     0},
    {"RatioOutOfRange",
     {"stereo.wav", "-o", "a.wav", "ratio=100"},
     1,
     "range 1 to 4 x",
     "",
     "a.wav",
     noOutput,
     0},
    {"ClampWarns",
     {"stereo.wav", "-o", "a.wav", "--clamp", "ratio=100", "tMOT=150", "lookahead=50"},
     0,
     "clamped to 10 ms",
     "tMOT=100%  ratio=4.00x",
     "a.wav",
     stereoFrames,
     0},
    {"WrongUnit",
     {"stereo.wav", "-o", "a.wav", "attack=5Hz"},
     1,
     "cannot read '5Hz' as attack (a number in ms, or with s)",
     "",
     "a.wav",
     noOutput,
     0},
    {"CeilingInDb",
     {"mono.wav", "-o", "a.wav", "--ceiling", "-1dB"},
     0,
     "",
     "limiter:   ceiling -1.00 dBTP",
     "a.wav",
     44100,
     floatWav},
    {"CeilingInDbtp",
     {"mono.wav", "-o", "a.wav", "--ceiling", "-0.5 dBTP"},
     0,
     "",
     "limiter:   ceiling -0.50 dBTP",
     "a.wav",
     44100,
     floatWav},
    {"NoCeilingByDefault",
     {"mono.wav", "-o", "a.wav"},
     0,
     "",
     "",
     "a.wav",
     44100,
     floatWav,
     false,
     nullptr,
     [](const Fixtures::Run& run) { EXPECT_EQ(run.out.find("limiter:"), std::string::npos); }},
    {"CeilingAboveFullScale",
     {"mono.wav", "-o", "a.wav", "--ceiling", "2"},
     1,
     "--ceiling takes a true peak from -30 to 0 dBTP (-1, -1dB or -1dBTP), not '2'",
     "",
     "a.wav",
     noOutput,
     0},
    {"CeilingNotANumber",
     {"mono.wav", "-o", "a.wav", "--ceiling", "loud"},
     1,
     "not 'loud'",
     "",
     "a.wav",
     noOutput,
     0},
    {"UnknownId",
     {"stereo.wav", "-o", "a.wav", "knee=3"},
     1,
     "unknown parameter ID 'knee'",
     "",
     "a.wav",
     noOutput,
     0},
    {"MissingFolder",
     {"stereo.wav", "-o", "nowhere/x.wav"},
     1,
     "the folder 'nowhere' does not exist",
     "",
     "nowhere/x.wav",
     noOutput,
     0},
    {"IntoFolder",
     {"mono.wav", "-o", "folder/"},
     0,
     "",
     "folder/mono-quandrel.wav",
     "folder/mono-quandrel.wav",
     44100,
     0},
    {"FolderAsInput",
     {"folder", "-o", "a.wav"},
     1,
     "'folder' is a folder",
     "",
     "a.wav",
     noOutput,
     0},
    {"MissingInput",
     {"absent.wav", "-o", "a.wav"},
     1,
     "'absent.wav' does not exist",
     "",
     "a.wav",
     noOutput,
     0},
    {"NotAudio",
     {"text.wav", "-o", "a.wav"},
     1,
     "cannot read 'text.wav' as audio",
     "",
     "a.wav",
     noOutput,
     0},
    {"OutputIsInput",
     {"stereo.wav", "-o", "./stereo.wav"},
     1,
     "would overwrite 'stereo.wav'",
     "",
     "stereo.wav",
     stereoFrames,
     floatWav,
     true},
    {"Truncated",
     {"truncated.wav", "-o", "a.wav"},
     2,
     "truncated (--allow-truncated",
     "",
     "a.wav",
     noOutput,
     0},
    {"TruncatedAllowed",
     {"truncated.wav", "-o", "a.wav", "--allow-truncated"},
     0,
     "warning: 'truncated.wav' ends after",
     "",
     "a.wav",
     truncatedFrames,
     0},
    {"EmptyInput",
     {"empty.wav", "-o", "a.wav"},
     1,
     "holds no audio (0 frames)",
     "",
     "a.wav",
     noOutput,
     0},
    {"SixChannels",
     {"six.wav", "-o", "a.wav"},
     1,
     "mono or stereo audio; 'six.wav' has 6",
     "",
     "a.wav",
     noOutput,
     0},
    {"Flac",
     {"mono.wav", "-o", "a.flac"},
     0,
     "",
     "(FLAC, 24-bit PCM",
     "a.flac",
     44100,
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"Aiff16",
     {"mono.wav", "-o", "a.aiff", "--bits", "16"},
     0,
     "",
     "AIFF, 16-bit PCM",
     "a.aiff",
     44100,
     SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"Ogg",
     {"mono.wav", "-o", "a.ogg"},
     0,
     "",
     "Ogg Vorbis",
     "a.ogg",
     44100,
     SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"Wavex24",
     {"mono.wav", "-o", "a.wav", "--wavex", "--bits", "24"},
     0,
     "",
     "WAVEX, 24-bit",
     "a.wav",
     44100,
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
    {"UnknownExtension",
     {"mono.wav", "-o", "a.mp3"},
     1,
     "cannot tell the output format",
     "",
     "a.mp3",
     noOutput,
     0},
    {"FlacFloat",
     {"mono.wav", "-o", "a.flac", "--bits", "float"},
     1,
     "FLAC holds 16 or 24 bits",
     "",
     "a.flac",
     noOutput,
     0},
    {"BypassHasNoReduction",
     {"stereo.wav", "-o", "a.wav", "bypass=on"},
     0,
     "",
     "reduction: none (bypassed)",
     "a.wav",
     stereoFrames,
     0},
    {"ReductionPercentiles",
     {"stereo.wav", "-o", "a.wav"},
     0,
     "",
     "reduction side: median ",
     "a.wav",
     stereoFrames,
     0,
     false,
     nullptr,
     reductionFiguresArePlausible},
    {"OutputAboveFullScaleWarns",
     {"hot.wav", "-o", "a.wav", "bypass=on"},
     0,
     "warning: 'a.wav' peaks at ",
     "",
     "a.wav",
     rate,
     0,
     false,
     nullptr,
     [](const Fixtures::Run& run)
     { EXPECT_NE(run.err.find(", above -1 dBTP"), std::string::npos) << run.err; }},
    {"TruePeakAboveMinusOneWarns",
     {"stereo.wav", "-o", "a.wav", "bypass=on"}, // the click: -0.45 dBFS
     0,
     "warning: 'a.wav': the true peak is ",
     "",
     "a.wav",
     stereoFrames,
     0,
     false,
     "peaks at"},
    {"QuietOutputDoesNotWarn",
     {"mono.wav", "-o", "a.wav"},
     0,
     "",
     "",
     "a.wav",
     44100,
     0,
     false,
     "warning"},
    {"SidechainSwitchWithoutSignal",
     {"stereo.wav", "-o", "a.wav", "sidechain=on"},
     1,
     "sidechain=on needs a sidechain signal",
     "",
     "a.wav",
     noOutput,
     0},
    {"ShortSidechainIsPadded",
     {"stereo.wav", "-o", "a.wav", "--sidechain", "kick.wav", "sidechain=on"},
     0,
     "",
     "sidechain=on",
     "a.wav",
     stereoFrames,
     0,
     false,
     nullptr,
     sidechainSteersAndIsPadded},
    {"SidechainAtAnotherRate",
     {"mono.wav", "-o", "a.wav", "--sidechain", "kick.wav"},
     1,
     "must be mono or stereo at 44100 Hz",
     "",
     "a.wav",
     noOutput,
     0},
    {"BadState",
     {"mono.wav", "-o", "a.wav", "--state", "text.wav"},
     1,
     "'text.wav' is not a Quandrel state",
     "",
     "a.wav",
     noOutput,
     0},
    {"BatchNeedsFolder",
     {"mono.wav", "stereo.wav", "-o", "a.wav"},
     1,
     "several inputs need an output folder",
     "",
     "a.wav",
     noOutput,
     0},
    {"RateOfFile",
     {"mono.wav", "-o", "a.wav", "--rate", "48000"},
     1,
     "--rate applies to the built-in programme only",
     "",
     "a.wav",
     noOutput,
     0},
    {"BuiltInProgramme",
     {"-o", "a.wav", "--rate", "44100"},
     0,
     "",
     "built-in programme",
     "a.wav",
     8 * 44100,
     floatWav},
    {"Version", {"--version"}, 0, "", "quandrel-render ", "a.wav", noOutput, 0},
    {"HelpNamesEveryOption",
     {"--help"},
     0,
     "",
     "--sidechain FILE",
     "a.wav",
     noOutput,
     0,
     false,
     nullptr,
     helpNamesEveryOption},
    {"UnknownOption", {"--loud"}, 1, "unknown option '--loud'", "", "a.wav", noOutput, 0},
    {"RateAboveWhatTheProcessorServes",
     {"rate60m.wav", "-o", "a.wav"},
     1,
     "'rate60m.wav' is at 60000000 Hz; the processor runs at 8000 to 768000 Hz",
     "",
     "a.wav",
     noOutput,
     0},
    {"RateBelowWhatTheProcessorServes",
     {"rate4k.wav", "-o", "a.wav"},
     1,
     "'rate4k.wav' is at 4000 Hz; the processor runs at 8000 to 768000 Hz",
     "",
     "a.wav",
     noOutput,
     0},
    {"SidechainRateUnsupported",
     {"stereo.wav", "-o", "a.wav", "--sidechain", "rate4k.wav"},
     1,
     "the sidechain 'rate4k.wav' is at 4000 Hz",
     "",
     "a.wav",
     noOutput,
     0},
    {"RateOptionUnsupported",
     {"-o", "a.wav", "--rate", "4000"},
     1,
     "sample rate must be a number from 8000 to 768000 Hz, not '4000'",
     "",
     "a.wav",
     noOutput,
     0},
    {"TruncatedSidechain",
     {"stereo.wav", "-o", "a.wav", "--sidechain", "truncated.wav"},
     2,
     "'truncated.wav' announces 144000 frames, but the file is shorter: it is truncated "
     "(--allow-truncated",
     "",
     "a.wav",
     noOutput,
     0},
    {"TruncatedSidechainAllowed",
     {"stereo.wav", "-o", "a.wav", "--sidechain", "truncated.wav", "--allow-truncated"},
     0,
     "",
     "sidechain: truncated.wav",
     "a.wav",
     stereoFrames,
     0},
    {"ExistingFileWithEqualsIsAnInput",
     {"take=2.wav", "-o", "a.wav"},
     0,
     "",
     "input:     take=2.wav",
     "a.wav",
     44100,
     0},
    {"MissingPathWithEqualsIsAnInput",
     {"./absent=2.wav", "-o", "a.wav"},
     1,
     "'./absent=2.wav' does not exist",
     "",
     "a.wav",
     noOutput,
     0},
    {"DoubleDashEndsOptions",
     {"-o", "a.wav", "--", "-dash.wav"},
     0,
     "",
     "input:     -dash.wav",
     "a.wav",
     44100,
     0},
    {"SpacesAroundEquals",
     {"stereo.wav", "-o", "a.wav", "attack", "=", "12ms"},
     1,
     "'=' must not be surrounded by spaces: write attack=12ms",
     "",
     "a.wav",
     noOutput,
     0},
    {"SpaceAfterEquals",
     {"stereo.wav", "-o", "a.wav", "attack=", "12ms"},
     1,
     "'=' must not be surrounded by spaces: write attack=12ms",
     "",
     "a.wav",
     noOutput,
     0},
    {"MisspeltIdGetsASuggestion",
     {"stereo.wav", "-o", "a.wav", "tmot=50%"},
     1,
     "unknown parameter ID 'tmot'; did you mean tMOT?",
     "",
     "a.wav",
     noOutput,
     0},
    {"PercentageBelowOneWithoutSignWarns",
     {"mono.wav", "-o", "a.wav", "tMOT=0.6"},
     0,
     "warning: tMOT=0.6 reads as 0.6 %; for 60 % write tMOT=60%",
     "tMOT=1%",
     "a.wav",
     44100,
     0},
    {"PercentageWithSignDoesNotWarn",
     {"mono.wav", "-o", "a.wav", "tMOT=0.6%"},
     0,
     "",
     "",
     "a.wav",
     44100,
     0,
     false,
     "warning"},
    {"MatchingOffReportsNoGain",
     {"stereo.wav", "-o", "a.wav", "makeupgain=off"},
     0,
     "",
     "matching:  off (output gain 0.00 dB applied)",
     "a.wav",
     stereoFrames,
     0},
    {"StateValueOutOfRange",
     {"mono.wav", "-o", "a.wav", "--state", "ratio10.xml"},
     1,
     "the state 'ratio10.xml' sets ratio=10, outside the range 1 to 4",
     "",
     "a.wav",
     noOutput,
     0},
    {"StateValueClamped",
     {"mono.wav", "-o", "a.wav", "--state", "ratio10.xml", "--clamp"},
     0,
     "warning: the state 'ratio10.xml' sets ratio=10, outside the range 1 to 4; clamped to 4",
     "ratio=4.00x",
     "a.wav",
     44100,
     0},
    {"StateUnknownParameter",
     {"mono.wav", "-o", "a.wav", "--state", "knee.xml"},
     0,
     "warning: the state 'knee.xml' sets an unknown parameter 'knee', ignored",
     "ratio=2.00x",
     "a.wav",
     44100,
     0},
    {"NoClobberKeepsAnExistingOutput",
     {"stereo.wav", "-o", "mono.wav", "--no-clobber"},
     1,
     "'mono.wav' exists (--no-clobber keeps it)",
     "",
     "mono.wav",
     44100,
     pcm16Wav,
     true},
    {"ReportOntoTheOutput",
     {"mono.wav", "-o", "same.wav", "--report", "json", "same.wav"},
     1,
     "are the same file: one would overwrite the other",
     "",
     "same.wav",
     noOutput,
     0},
    {"ReportOntoTheInput",
     {"mono.wav", "-o", "a.wav", "--report", "json", "mono.wav"},
     1,
     "'mono.wav' would overwrite 'mono.wav', which this render reads",
     "",
     "mono.wav",
     44100,
     pcm16Wav,
     true},
    {"PlotOntoTheSidechain",
     {"stereo.wav", "-o", "a.wav", "--sidechain", "kick.wav", "--plot", "./kick.png",
      "--save-state", "kick.wav"},
     1,
     "would overwrite 'kick.wav'",
     "",
     "kick.wav",
     rate,
     pcm16Wav,
     true},
    {"BatchWouldOverwriteAnotherJobsInput",
     {"mix.wav", "mix-quandrel.wav", "-o", "./"},
     1,
     "'./mix-quandrel.wav' would overwrite 'mix-quandrel.wav', which this render reads",
     "",
     "mix-quandrel.wav",
     44100,
     pcm16Wav,
     true},
    {"BatchIsCheckedBeforeTheFirstRender",
     {"mono.wav", "six.wav", "-o", "batchcheck/"},
     1,
     "'six.wav' has 6 channels",
     "",
     "batchcheck/mono-quandrel.wav",
     noOutput,
     0,
     false,
     nullptr,
     checkedBatchLeavesNoFolder},
    {"BatchCreatesItsFolderAndPlotsApart",
     {"mono.wav", "rate44.wav", "-o", "newbatch/", "--plot", "plots.png"},
     0,
     "",
     "plot:      plots-rate44.png",
     "newbatch/mono-quandrel.wav",
     44100,
     0,
     false,
     nullptr,
     batchPlotsApart},
    {"BatchFolderOnlyOneLevel",
     {"mono.wav", "rate44.wav", "-o", "absent/deeper/"},
     1,
     "cannot create the output folder 'absent/deeper/'",
     "",
     "absent/deeper/mono-quandrel.wav",
     noOutput,
     0},
    {"JsonReportToStandardOutput",
     {"mono.wav", "-o", "a.wav", "--report", "json", "-"},
     0,
     "",
     "\"integratedLufs\"",
     "a.wav",
     44100,
     0,
     false,
     nullptr,
     jsonReportOnStandardOutput},
    {"JsonAndAudioBothToStandardOutput",
     {"mono.wav", "-o", "-", "--report", "json", "-"},
     1,
     "write the JSON report to a file",
     "",
     "a.wav",
     noOutput,
     0},
    {"PlotAsJpeg",
     {"mono.wav", "-o", "a.wav", "--plot", "p.jpg"},
     0,
     "",
     "plot:      p.jpg",
     "a.wav",
     44100,
     0,
     false,
     nullptr,
     jpegPlotIsJpeg},
    {"PlotOfUnknownFormat",
     {"mono.wav", "-o", "a.wav", "--plot", "p.gif"},
     1,
     "cannot tell the picture format from 'p.gif'",
     "",
     "a.wav",
     noOutput,
     0},
};

// The test name comes from each row's name field, so names must be unique and use only letters,
// digits and underscores to be accepted as gtest names.
INSTANTIATE_TEST_SUITE_P(Table, RenderCommand, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, BypassIsBitExactAndProcessingKeepsAlignment)
{
    const auto input = Fixtures::read(path("stereo.wav"));
    // With bypass=on the float output must equal the float input sample for sample, with no gain,
    // delay or length change.
    ASSERT_EQ(Fixtures::render({"stereo.wav", "-o", "bypass.wav", "bypass=on"}, folder).exitCode,
              0);
    EXPECT_EQ(Fixtures::read(path("bypass.wav")).samples, input.samples);

    // The click stays on its sample at every look-ahead and block size.
    for (const auto& [lookahead, block] :
         {std::pair{"lookahead=0", "64"}, std::pair{"lookahead=7.3ms", "1000"}})
    {
        ASSERT_EQ(
            Fixtures::render({"stereo.wav", "-o", "click.wav", lookahead, "-b", block}, folder)
                .exitCode,
            0);
        const auto output = Fixtures::read(path("click.wav"));
        // Only even indices are scanned, the left channel, where the click was placed. The strict
        // comparison keeps the earliest frame on a tie.
        long long loudest = 0;
        for (long long i = 0; i < output.frames(); ++i)
            if (std::abs(output.samples[(size_t)(i * 2)]) >
                std::abs(output.samples[(size_t)(loudest * 2)]))
                loudest = i;
        // The loudest left sample must stay at frame 100000. Any latency the look-ahead adds and
        // the renderer fails to compensate would shift it.
        EXPECT_EQ(loudest, clickFrame) << lookahead << " block " << block;
    }
}

TEST_F(RenderTest, ReductionFiguresCountEverySampleWhateverTheBlockSize)
{
    // The reduction is measured on every sample, so its median, 95th percentile and maximum do
    // not depend on how the file is cut into blocks; a value taken once per block would (fast
    // ballistics move it by several dB within a 4096-sample block).
    std::vector<std::string> reductionLines;
    for (const auto* block : {"32", "4096"})
    {
        // No input file is named, so this renders the built-in programme. Fast attack and release
        // make the reduction move strongly inside each block.
        const auto run = Fixtures::render(
            {"-o", "programme.wav", "-b", block, "attack=1ms", "release=10ms"}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::istringstream report(run.out);
        std::string line, lines;
        // Only lines starting with "reduction" are kept, so figures elsewhere in the report do not
        // enter the comparison.
        while (std::getline(report, line))
            if (line.rfind("reduction", 0) == 0)
                lines += line + "\n";
        reductionLines.push_back(lines);
    }
    // This guards the comparison below: two empty strings would be equal without any reduction
    // line having been printed.
    EXPECT_NE(reductionLines[0].find("reduction mid: median"), std::string::npos)
        << reductionLines[0];
    EXPECT_EQ(reductionLines[0], reductionLines[1]);
}

TEST_F(RenderTest, StandardInputAndOutput)
{
    // The binary's path and the input are wrapped in single quotes so that spaces in the temporary
    // folder survive the shell.
    const std::string render = std::string("'") + QUANDREL_RENDER_PATH + "'";
    const std::string input = "'" + path("stereo.wav") + "'";

    // Through two pipes as FLAC, with the report on stderr: the audio of a render of the file.
    ASSERT_EQ(
        Fixtures::render({"stereo.wav", "-o", "file.flac", "--settle", "0", "-q"}, folder).exitCode,
        0);
    // Here "-" stands for standard input and output. The final "| cat" makes the renderer's stdout
    // a pipe rather than a file, and stderr is dropped since the report goes there.
    Fixtures::shell("cat " + input + " | " + render + " - -o - --type flac --settle 0 2>/dev/null" +
                    " | cat > '" + path("piped.flac") + "'");
    // FLAC is lossless, so decoded samples from the pipe must equal those of the same render
    // written to a named file.
    const auto piped = Fixtures::read(path("piped.flac"));
    EXPECT_EQ(piped.frames(), stereoFrames);
    EXPECT_EQ(piped.samples, Fixtures::read(path("file.flac")).samples);
    // That FLAC stream carries no length; as an input it is read to its end, not called short.
    const auto again = Fixtures::render({"piped.flac", "-o", "again.wav", "-q"}, folder);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Fixtures::read(path("again.wav")).frames(), stereoFrames);

    // Standard output redirected to a file takes WAV: the same bytes as a render to a file.
    ASSERT_EQ(
        Fixtures::render({"stereo.wav", "-o", "file.wav", "--settle", "0", "-q"}, folder).exitCode,
        0);
    // Stdout redirected to a file, which unlike a pipe can be rewritten in place, gets WAV. Its
    // bytes must match a direct file render exactly.
    Fixtures::shell(render + " - -o - --settle 0 -q < " + input + " > '" + path("redirected.wav") +
                    "'");
    EXPECT_EQ(Fixtures::bytes(path("redirected.wav")), Fixtures::bytes(path("file.wav")));

    // WAV cannot be written into a pipe (without --type a pipe gets FLAC), and standard input
    // needs an output named.
    const std::string errors = "'" + path("errors.txt") + "'";
    // The "| cat > /dev/null" makes stdout a pipe, so --type wav must be refused. stderr goes to
    // errors.txt and is then printed so the shell call returns the message.
    const auto refused = Fixtures::shell(render + " - -o - --type wav -q < " + input + " 2> " +
                                         errors + " | cat > /dev/null; cat " + errors);
    EXPECT_NE(refused.find("a pipe takes --type flac, au or raw"), std::string::npos) << refused;
    // With input from stdin and no -o, the run must refuse and name the missing output.
    const auto unnamed = Fixtures::shell(render + " - < " + input);
    EXPECT_NE(unnamed.find("standard input needs an output file"), std::string::npos) << unnamed;
}

TEST_F(RenderTest, NeverDestroysAnInputOrSomeoneElsesFile)
{
    // in.wav.partial is both the input and the output name plus ".partial", and other.wav.partial
    // is a bystander with that shape. Neither may be touched when rendering to in.wav or
    // other.wav.
    fs::copy_file(path("mono.wav"), path("in.wav.partial"));
    std::ofstream(path("other.wav.partial")) << "keep me";
    const auto before = Fixtures::bytes(path("in.wav.partial"));

    EXPECT_EQ(Fixtures::render({"in.wav.partial", "-o", "in.wav"}, folder).exitCode, 0);
    EXPECT_EQ(Fixtures::bytes(path("in.wav.partial")), before);
    EXPECT_EQ(Fixtures::render({"mono.wav", "-o", "other.wav"}, folder).exitCode, 0);
    // The bystander file must still hold exactly its seven bytes "keep me".
    EXPECT_EQ(Fixtures::bytes(path("other.wav.partial")), "keep me");

    // The same file under another name: a symbolic link and a hard link.
    fs::create_symlink("in.wav.partial", path("symlink.wav"));
    fs::create_hard_link(path("in.wav.partial"), path("hardlink.wav"));
    for (const auto* alias : {"symlink.wav", "hardlink.wav"})
    {
        // Each alias reaches the input under another name. The render must see through both the
        // symbolic and the hard link, exit with 1 and leave the input unchanged.
        const auto run = Fixtures::render({"in.wav.partial", "-o", alias}, folder);
        EXPECT_EQ(run.exitCode, 1) << alias;
        EXPECT_NE(run.err.find("would overwrite"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Fixtures::bytes(path("in.wav.partial")), before);
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
}

TEST_F(RenderTest, OutputIsReproducibleAndReadsWithoutWarnings)
{
    for (const auto* name : {"same.wav", "same.aiff", "same.flac"})
    {
        // Each format is rendered twice to the same name. The second run must produce identical
        // bytes, so the output must not depend on anything that varies between runs.
        ASSERT_EQ(Fixtures::render({"stereo.wav", "-o", name}, folder).exitCode, 0);
        const auto first = Fixtures::bytes(path(name));
        ASSERT_EQ(Fixtures::render({"stereo.wav", "-o", name}, folder).exitCode, 0);
        EXPECT_EQ(Fixtures::bytes(path(name)), first) << name;
        // sox at -V2 reports warnings; its absence means sox found nothing odd in the file.
        // "Samples read:" confirms that it actually decoded the file.
        const auto sox = Fixtures::shell("sox -V2 '" + path(name) + "' -n stat");
        EXPECT_EQ(sox.find("WARN"), std::string::npos) << name << ": " << sox;
        EXPECT_NE(sox.find("Samples read:"), std::string::npos) << sox;
    }
}

TEST_F(RenderTest, SixteenBitsAreTpdfDithered)
{
    // Silence through bypass: without dither every sample would be 0. The sum of two uniform
    // values of half an LSB rounds to +-1 LSB a quarter of the time, an RMS of 1/2 LSB.
    Fixtures::write(path("silence.wav"), 1, rate, floatWav, std::vector<float>(rate, 0.0f));
    ASSERT_EQ(
        Fixtures::render({"silence.wav", "-o", "d16.wav", "--bits", "16", "bypass=on"}, folder)
            .exitCode,
        0);
    const auto output = Fixtures::read(path("d16.wav"));
    // One 16-bit step, since full scale 1.0 maps to 32768 steps.
    const double lsb = 1.0 / 32768.0;
    double sum = 0.0;
    for (const float sample : output.samples)
    {
        const double steps = sample / lsb;
        // Every output sample must be a whole number of steps, within 1e-6, proving it went
        // through 16-bit quantisation.
        EXPECT_NEAR(std::abs(steps), std::round(std::abs(steps)), 1e-6);
        // With bypassed silence the dither alone sets the value, so no sample may exceed one step
        // either way.
        EXPECT_LE(std::abs(steps), 1.0);
        sum += steps * steps;
    }
    // The measured RMS over 48000 samples must come out at 0.5 LSB within 0.02, which rules out
    // both missing dither and wider noise.
    EXPECT_NEAR(std::sqrt(sum / (double)output.samples.size()), 0.5, 0.02);
}

TEST_F(RenderTest, MemoryStaysFlatWithLength)
{
    // Holding the whole 160 s file would add 160 s x 48000 x 2 ch x 4 bytes x 2 (in and out),
    // over 100 MB, to the 10 s render.
    Fixtures::write(path("short16.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, 10 * rate, 7));
    Fixtures::write(path("long160.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, 160 * rate, 8));
    // The short run is the baseline. Only the long run's exit code is asserted, and the memory
    // difference is what is tested.
    const auto shortRun =
        Fixtures::render({"short16.wav", "-o", "s.flac", "--settle", "0", "-q"}, folder);
    const auto longRun =
        Fixtures::render({"long160.wav", "-o", "l.flac", "--settle", "0", "-q"}, folder);
    ASSERT_EQ(longRun.exitCode, 0) << longRun.err;
    // The growth allowed from 10 s to 160 s is under 16 × 1024 KB, 16 MB, far below the 100 MB or
    // more that buffering the file would need.
    EXPECT_LT(longRun.maxResidentKb - shortRun.maxResidentKb, 16 * 1024);
    EXPECT_EQ(Fixtures::read(path("l.flac")).frames(), 160 * rate);
    // The 160 s fixture, about 30 MB, is removed so later tests do not carry it.
    fs::remove(path("long160.wav"));
}

TEST_F(RenderTest, SettlingRemovesTheStartUpDip)
{
    // 45 seconds of noise of steady level: its processed loudness should be the same at the start
    // as at the end.
    Fixtures::write(path("steady.wav"), 2, rate, floatWav, Fixtures::noise(2, 45 * rate, 9));
    ASSERT_EQ(Fixtures::render({"steady.wav", "-o", "cold.wav", "--settle", "0"}, folder).exitCode,
              0);
    ASSERT_EQ(Fixtures::render({"steady.wav", "-o", "settled.wav"}, folder).exitCode, 0);
    const auto cold = Fixtures::read(path("cold.wav"));
    const auto settled = Fixtures::read(path("settled.wav"));
    EXPECT_EQ(settled.frames(), 45 * rate);

    // The input is steady: the opening two seconds should be as loud as the last fifteen.
    const double coldDipDb = Fixtures::rmsDb(cold, 30.0, 15.0) - Fixtures::rmsDb(cold, 0.5, 2.0);
    const double settledDipDb =
        Fixtures::rmsDb(settled, 30.0, 15.0) - Fixtures::rmsDb(settled, 0.5, 2.0);
    // The unsettled render must show a dip of more than 0.8 dB, so the test has something to
    // detect. With settling the dip must stay within ±0.4 dB.
    EXPECT_GT(coldDipDb, 0.8);
    EXPECT_LT(std::abs(settledDipDb), 0.4);
    // Settling changes the start only: the ends agree.
    EXPECT_NEAR(Fixtures::rmsDb(cold, 40.0, 5.0), Fixtures::rmsDb(settled, 40.0, 5.0), 0.1);
}

TEST_F(RenderTest, InterruptRemovesTheTemporaryFile)
{
    // A 300-second input keeps the render busy long enough to be interrupted while writing.
    Fixtures::write(path("long.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, 300 * rate, 10));
    // In the child, stdout goes to /dev/null and the working folder becomes the suite folder so
    // the bare names resolve. _exit(127) on any failure leaves the test process's atexit handlers
    // unrun in the child.
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(QUANDREL_RENDER_PATH, QUANDREL_RENDER_PATH, "long.wav", "-o", "int.wav", nullptr);
        _exit(127);
    }
    // Wait until the render has started writing, then interrupt it as Ctrl-C would.
    while (leftoverTemporaryFiles().empty() && waitpid(child, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait loop ends when a temporary file appears or the child has already exited. The
    // interrupt then reaches a render mid-write, or an exited child.
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // An exit status of 130 is 128 + 2, the number of SIGINT: the renderer handles the interrupt
    // itself and exits rather than dying of the signal.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
    // Nothing may be left under the final name either, neither a partial file nor a temporary one.
    EXPECT_FALSE(fs::exists(path("int.wav")));
    fs::remove(path("long.wav"));
}

TEST_F(RenderTest, StateRoundTripAndBatch)
{
    // The state saved here carries ratio=2 and LPF=3k from the command line.
    ASSERT_EQ(
        Fixtures::render(
            {"mono.wav", "-o", "a.wav", "ratio=2", "LPF=3k", "--save-state", "preset.xml"}, folder)
            .exitCode,
        0);
    // Loading that state into a different input, with HPF set on the command line, must apply both
    // the loaded values and the command-line one.
    const auto loaded =
        Fixtures::render({"stereo.wav", "-o", "b.wav", "--state", "preset.xml", "HPF=50"}, folder);
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("ratio=2.00x  HPF=50Hz  LPF=3000Hz"), std::string::npos)
        << loaded.out;

    // Unlike the newbatch case, the batch folder exists beforehand here.
    fs::create_directory(path("batch"));
    const auto batch = Fixtures::render(
        {"mono.wav", "stereo.wav", "-o", "batch/", "--report", "json", "batch.json"}, folder);
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(Fixtures::read(path("batch/mono-quandrel.wav")).frames(), 44100);
    EXPECT_EQ(Fixtures::read(path("batch/stereo-quandrel.wav")).frames(), stereoFrames);
    const auto json = Fixtures::bytes(path("batch.json"));
    // A batch's JSON report is an array with one entry per input. Stereo's entry shows its 144000
    // frames.
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("\"frames\": 144000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"integratedLufs\""), std::string::npos);
}
TEST_F(RenderTest, FloatWavexFormatChunkIsFortyBytes)
{
    // The extensible chunk already ends in its extension: 40 bytes, no second extension size.
    // A plain float WAV gets the two-byte extension size: 18 bytes.
    for (const auto& [flag, expectedBytes, format] :
         {std::tuple{"--wavex", 40u, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
          std::tuple{"-q", 18u, floatWav}})
    {
        // The "-q" row repeats -q only because every row needs a flag; without --wavex the output
        // is a plain float WAV.
        ASSERT_EQ(Fixtures::render({"mono.wav", "-o", "fx.wav", flag, "-q"}, folder).exitCode, 0);
        const auto bytes = Fixtures::bytes(path("fx.wav"));
        ASSERT_GT(bytes.size(), 44u);
        // "fmt " must start at byte 12, right after the 12-byte RIFF header. Only then does the
        // size field at offset 16 belong to the format chunk.
        EXPECT_EQ(bytes.substr(12, 4), "fmt ");
        EXPECT_EQ(littleEndian32(bytes, wavFormatSizeOffset), expectedBytes) << flag;
        const auto audio = Fixtures::read(path("fx.wav"));
        EXPECT_EQ(audio.format, format) << flag;
        EXPECT_EQ(audio.frames(), 44100) << flag;
        // sox reads every sample; it warns about a float WAVEX chunk of the standard 40 bytes
        // (it looks for a second extension size after the extensible part), so only the plain
        // float WAV is held to no warning at all.
        const auto sox = Fixtures::shell("sox -V2 '" + path("fx.wav") + "' -n stat");
        // This matches sox's own line with its spacing, so every one of the 44100 samples must be
        // read back.
        EXPECT_NE(sox.find("Samples read:             44100"), std::string::npos) << sox;
        if (expectedBytes == 18u)
        {
            EXPECT_EQ(sox.find("WARN"), std::string::npos) << flag << ": " << sox;
        }
    }
}

TEST_F(RenderTest, FlacStreamsThroughPipesBothWays)
{
    const std::string render = std::string("'") + QUANDREL_RENDER_PATH + "'";
    const std::string input = "'" + path("stereo.wav") + "'";
    ASSERT_EQ(
        Fixtures::render({"stereo.wav", "-o", "file.flac", "--settle", "0", "-q"}, folder).exitCode,
        0);
    // The samples of a direct FLAC render, the reference for the piped renders below.
    const auto expected = Fixtures::read(path("file.flac")).samples;

    // Into a pipe without --type: FLAC, a clean stream sox reads to its end without a warning.
    const auto sox =
        Fixtures::shell(render + " " + input + " -o - --settle 0 -q | sox -V3 -t flac - '" +
                        path("from-pipe.wav") + "'");
    // LOST_SYNC would be the FLAC decoder losing its place in the stream. Together with no
    // warning, this is what "a clean stream" means here.
    EXPECT_EQ(sox.find("LOST_SYNC"), std::string::npos) << sox;
    EXPECT_EQ(sox.find("WARN"), std::string::npos) << sox;
    EXPECT_EQ(Fixtures::read(path("from-pipe.wav")).frames(), stereoFrames);
    Fixtures::shell(render + " " + input + " -o - --settle 0 -q | cat > '" + path("raw.flac") +
                    "'");
    const auto stream = Fixtures::bytes(path("raw.flac"));
    // The first four bytes of a FLAC stream are the marker "fLaC", so a pipe without --type gets
    // FLAC.
    EXPECT_EQ(stream.substr(0, 4), "fLaC");

    // FLAC from a pipe, from sox and from the renderer itself, is read as a stream.
    Fixtures::shell("sox " + input + " -t flac - | " + render + " - -o '" + path("sox-in.wav") +
                    "' --settle 0 -q");
    const auto fromSox = Fixtures::read(path("sox-in.wav"));
    EXPECT_EQ(fromSox.frames(), stereoFrames);
    // The renderer feeds itself: a bypassed render's FLAC stream is the next render's stdin, and
    // all 144000 frames must survive.
    Fixtures::shell(render + " " + input + " -o - --settle 0 -q bypass=on | " + render + " - -o '" +
                    path("chained.flac") + "' --settle 0 -q");
    const auto chained = Fixtures::read(path("chained.flac"));
    EXPECT_EQ(chained.frames(), stereoFrames);
    // The same FLAC file is rendered once from a pipe and once by name, both bypassed. The sample
    // vectors must match, with the frame count being the interleaved stereo sample count halved.
    Fixtures::shell("cat '" + path("file.flac") + "' | " + render + " - -o '" + path("refed.flac") +
                    "' --settle 0 -q bypass=on");
    ASSERT_EQ(
        Fixtures::render({"file.flac", "-o", "refed-file.flac", "--settle", "0", "-q", "bypass=on"},
                         folder)
            .exitCode,
        0);
    EXPECT_EQ(Fixtures::read(path("refed.flac")).samples,
              Fixtures::read(path("refed-file.flac")).samples);
    EXPECT_EQ(Fixtures::read(path("refed.flac")).frames(), (long long)expected.size() / 2);
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
}

TEST_F(RenderTest, NonFiniteInputSamplesAreCountedAndMeasuredAsSilence)
{
    auto samples = Fixtures::noise(2, stereoFrames, 14);
    auto zeroed = samples;
    const float faults[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // The faults sit at 1000 + i × 797. The last, i = 149, lands at 119753, well inside the 288000
    // interleaved samples. NaN, +∞ and −∞ take turns, 50 of each.
    constexpr size_t faultCount = 150;
    for (size_t i = 0; i < faultCount; ++i)
    {
        const size_t at = 1000 + i * 797;
        samples[at] = faults[i % 3];
        // The clean twin holds zero wherever the faulty file holds a non-finite value and is
        // identical elsewhere.
        zeroed[at] = 0.0f;
    }
    Fixtures::write(path("nonfinite.wav"), 2, rate, floatWav, samples);
    Fixtures::write(path("zeroed.wav"), 2, rate, floatWav, zeroed);

    const auto faulty = Fixtures::render({"nonfinite.wav", "-o", "nf.wav", "bypass=on"}, folder);
    ASSERT_EQ(faulty.exitCode, 0) << faulty.err;
    // The count must read 150 both in the stderr warning and in the stdout report.
    EXPECT_NE(faulty.err.find("warning: 'nonfinite.wav' holds 150 samples that are not finite"),
              std::string::npos)
        << faulty.err;
    EXPECT_NE(faulty.out.find("the input was measured with its 150 samples that are not finite"),
              std::string::npos)
        << faulty.out;
    const auto clean = Fixtures::render({"zeroed.wav", "-o", "z.wav", "bypass=on"}, folder);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    // The input's figures are those of the same audio with silence where the faults were.
    const auto line = [](const std::string& report, const std::string& start)
    {
        // The lambda returns the line starting at the given text, up to its newline. It returns an
        // empty string if the text is absent.
        const auto from = report.find(start);
        return from == std::string::npos ? std::string()
                                         : report.substr(from, report.find('\n', from) - from);
    };
    // The input's peak and loudness lines must match those of the zeroed file exactly, so
    // non-finite samples are measured as silence.
    EXPECT_EQ(line(faulty.out, "peak:"), line(clean.out, "peak:"));
    EXPECT_EQ(line(faulty.out, "loudness:"), line(clean.out, "loudness:"));
    EXPECT_EQ(line(faulty.out, "loudness:").find("-inf"), std::string::npos) << faulty.out;
    // Through bypass the written samples must equal the zeroed input, so each non-finite value
    // comes out as 0.
    EXPECT_EQ(Fixtures::read(path("nf.wav")).samples, zeroed);
}

TEST_F(RenderTest, FailingJobLeavesTheRestOfTheBatchToFinish)
{
    // cut.flac looks whole until it is read: the batch passes its checks and fails on it.
    const auto run = Fixtures::render({"mono.wav", "cut.flac", "rate44.wav", "-o", "partial/",
                                       "--report", "json", "partial.json", "-q"},
                                      folder);
    // The batch exits with 2 even though two of its three renders succeed.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("1 of 3 renders failed: cut.flac"), std::string::npos) << run.err;
    EXPECT_EQ(Fixtures::read(path("partial/mono-quandrel.wav")).frames(), 44100);
    EXPECT_EQ(Fixtures::read(path("partial/rate44-quandrel.wav")).frames(), 4410);
    // The failed job leaves no output under its name, while the jobs before and after it finish
    // with their full lengths.
    EXPECT_FALSE(fs::exists(path("partial/cut-quandrel.wav")));
    const auto json = Fixtures::bytes(path("partial.json"));
    EXPECT_EQ(json.front(), '[') << json;
    // The JSON array still holds an entry for the failed job, an error message beginning with its
    // name, next to the two successful entries and their frame counts.
    EXPECT_NE(json.find("\"error\": \"'cut.flac' ends after"), std::string::npos) << json;
    EXPECT_NE(json.find("\"frames\": 4410"), std::string::npos) << json;
    EXPECT_NE(json.find("\"frames\": 44100"), std::string::npos) << json;
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
}

// A seeded mutation loop over the fields of a WAV header and over a saved state: every run ends
// on its own, with 0, 1 or 2, and leaves no temporary file behind.
TEST_F(RenderTest, CorruptHeadersAndStatesNeverCrashOrLeaveFiles)
{
    // The time limit is passed to each render below, so a render that never returns cannot stall
    // the loop.
    constexpr unsigned timeLimitSeconds = 60;
    constexpr int headerRuns = 60;
    constexpr int stateRuns = 30;
    // A fixed seed makes every run reproduce the same mutations, so the run number in a failure
    // message identifies the input.
    std::uint64_t seed = 20261213;
    // A 64-bit linear congruential step. It returns the upper 32 bits, which vary more than the
    // low bits of such a generator.
    const auto next = [&seed]
    {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (std::uint32_t)(seed >> 32);
    };
    const auto saneExit = [](int code) { return code == 0 || code == 1 || code == 2; };

    // A small stereo 16-bit file, 48000 / 20 = 2400 frames, so sixty renders stay quick. Being
    // integer PCM, it has the 44-byte header the offsets describe.
    Fixtures::write(path("seed.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, rate / 20, 15));
    const auto original = Fixtures::bytes(path("seed.wav"));
    const size_t fields[] = {wavRiffSizeOffset, wavFormatSizeOffset, wavChannelsOffset,
                             wavRateOffset,     wavRateOffset + 4,   wavBlockAlignOffset,
                             wavBitsOffset,     wavDataSizeOffset};
    // Boundary values: zero, one, the 32-bit maximum and the signed maximum, rates just outside
    // 8000 to 768000 Hz (7999, 768001), the 60 MHz rate of the rate60m fixture, and the 16-bit
    // maximum.
    const std::uint32_t extremes[] = {0u,        1u,      0xFFFFFFFFu, 0x7FFFFFFFu,
                                      60000000u, 768001u, 7999u,       65535u};
    for (int run = 0; run < headerRuns; ++run)
    {
        auto bytes = original;
        // Each run changes one to three fields, chosen with repetition allowed.
        for (unsigned m = 0, mutations = 1 + next() % 3; m < mutations; ++m)
        {
            const size_t field = fields[next() % std::size(fields)];
            // Half the time the value is one of the boundary values, otherwise a random 32-bit
            // word.
            const std::uint32_t value =
                next() % 2 == 0 ? extremes[next() % std::size(extremes)] : next();
            // 16-bit fields keep their neighbour; the others take all four bytes.
            const bool narrow = field == wavChannelsOffset || field == wavBlockAlignOffset ||
                                field == wavBitsOffset;
            // Only two bytes are written for the 16-bit fields, so the field after them keeps its
            // original value.
            for (size_t i = 0; i < (narrow ? 2u : 4u); ++i)
                bytes[field + i] = (char)(value >> (8 * i));
        }
        // One run in four is also cut to a random length below the full size, possibly zero bytes,
        // so header reads past the end are exercised too.
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        std::ofstream(path("fuzz.wav"), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), (std::streamsize)bytes.size());
        const auto result =
            Fixtures::render({"fuzz.wav", "-o", "fuzz-out.wav", "-q"}, folder, timeLimitSeconds);
        // Any code other than 0, 1 or 2 fails the run and prints its code and stderr.
        EXPECT_TRUE(saneExit(result.exitCode))
            << "run " << run << ": " << result.exitCode << " " << result.err;
        EXPECT_TRUE(leftoverTemporaryFiles().empty()) << "run " << run;
    }

    // The baseline state comes from an ordinary render, so its XML is whatever the renderer writes
    // itself.
    ASSERT_EQ(
        Fixtures::render({"mono.wav", "-o", "a.wav", "--save-state", "fuzz-base.xml", "-q"}, folder)
            .exitCode,
        0);
    const auto state = Fixtures::bytes(path("fuzz-base.xml"));
    // Replacement values include not-a-number, a double overflow, a negative value, an empty
    // value, a non-number, a hex string, a plain value and a huge one.
    const char* const values[] = {"nan", "1e309", "-5", "", "x", "0x10", "3", "100000"};
    for (int run = 0; run < stateRuns; ++run)
    {
        auto text = state;
        switch (next() % 3)
        {
        case 0: // a value replaced
        {
            // The search for value=" starts at a random position. At + 7 skips the seven
            // characters of value=", and the text up to the next quote is replaced. If no value="
            // follows the position, the text stays unchanged.
            const auto at = text.find("value=\"", next() % text.size());
            if (at != std::string::npos)
                text.replace(at + 7, text.find('"', at + 7) - (at + 7), values[next() % 8]);
            break;
        }
        case 1: // bytes flipped
            // Four random positions get random bytes, which may break the XML anywhere.
            for (int i = 0; i < 4; ++i)
                text[next() % text.size()] = (char)(next() & 0xFF);
            break;
        default: // cut short
            // The text is cut to a random length below its size, leaving an XML document that ends
            // early.
            text.resize(next() % text.size());
        }
        std::ofstream(path("fuzz.xml"), std::ios::binary | std::ios::trunc)
            .write(text.data(), (std::streamsize)text.size());
        const auto result = Fixtures::render(
            {"mono.wav", "-o", "fuzz-out.wav", "--settle", "0", "-q", "--state", "fuzz.xml"},
            folder, timeLimitSeconds);
        // The audio here is intact, so only 0 or 1 may come out: a bad state is either accepted
        // with warnings or refused, never reported as a failed render.
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1)
            << "state run " << run << ": " << result.exitCode << " " << result.err;
        EXPECT_TRUE(leftoverTemporaryFiles().empty()) << "state run " << run;
    }
}
// The figures of a file measured by libebur128, the reference the renderer's meter follows.
struct ReferenceFigures
{
    // Peaks are in dB of the loudest channel; loudness is in LUFS and LU over all channels
    // together.
    double samplePeakDbfs, truePeakDbtp, integratedLufs, loudnessRangeLu;
};

ReferenceFigures libebur128Figures(const Fixtures::Audio& audio)
{
    // All four measurements are enabled on one state, so a single pass over the audio yields every
    // figure.
    auto* state = ebur128_init((unsigned)audio.channels, (unsigned long)audio.sampleRate,
                               EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                                   EBUR128_MODE_TRUE_PEAK);
    constexpr long long blockFrames = 4096;
    // Frames go in blocks of 4096 and the last block takes only what remains. For mono.wav's 44100
    // frames that is 10 full blocks and one of 44100 − 40960 = 3140.
    for (long long start = 0; start < audio.frames(); start += blockFrames)
        ebur128_add_frames_float(state, audio.samples.data() + start * audio.channels,
                                 (size_t)std::min(blockFrames, audio.frames() - start));
    // Per-channel peaks come back linear. The largest over the channels is kept and converted to
    // dB with 20·log10.
    double samplePeak = 0.0, truePeak = 0.0, value = 0.0;
    for (unsigned ch = 0; ch < (unsigned)audio.channels; ++ch)
    {
        ebur128_sample_peak(state, ch, &value);
        samplePeak = std::max(samplePeak, value);
        ebur128_true_peak(state, ch, &value);
        truePeak = std::max(truePeak, value);
    }
    ReferenceFigures figures{20.0 * std::log10(samplePeak), 20.0 * std::log10(truePeak), 0.0, 0.0};
    ebur128_loudness_global(state, &figures.integratedLufs);
    ebur128_loudness_range(state, &figures.loudnessRangeLu);
    // ebur128_destroy takes the state's address so it can free the state and clear the pointer.
    ebur128_destroy(&state);
    return figures;
}

// A number from the JSON report: the first `key` after `"section": {`.
double jsonFigure(const std::string& json, const std::string& section, const std::string& key)
{
    // The key is searched from the section's position onward, so it is the first such key at or
    // after that section. Either search failing yields NaN, and EXPECT_NEAR then fails.
    const auto sectionAt = json.find("\"" + section + "\": {");
    const auto keyAt = json.find("\"" + key + "\": ", sectionAt);
    if (sectionAt == std::string::npos || keyAt == std::string::npos)
        return std::nan("");
    // The number starts after the key and its two quotes, colon and space, key.size() + 4
    // characters in. For "ratio": that is 5 + 4 = 9 characters.
    return std::strtod(json.c_str() + keyAt + key.size() + 4, nullptr);
}

TEST_F(RenderTest, MeterFiguresAgreeWithLibebur128)
{
    // Loud and quiet passages for the loudness range, at the rates where the true-peak
    // interpolator works at 4x, 2x and not at all.
    auto varied = Fixtures::noise(2, 12 * rate, 16);
    // The index counts interleaved samples, so 2 × rate samples are one second of stereo. The gain
    // cycles per second through 0.1, 1.0 and 0.4; for example sample 96000 is in second 1 and gets
    // 1.0.
    for (size_t i = 0; i < varied.size(); ++i)
        varied[i] *= (i / (2 * rate)) % 3 == 0 ? 0.1f : (i / (2 * rate)) % 3 == 1 ? 1.0f : 0.4f;
    Fixtures::write(path("varied.wav"), 2, rate, floatWav, varied);
    // Two more rates, 96 kHz stereo and 192 kHz mono. mono.wav adds 44.1 kHz 16-bit audio and
    // hot.wav adds peaks above full scale.
    Fixtures::write(path("varied96.wav"), 2, 96000, floatWav, Fixtures::noise(2, 5 * 96000, 17));
    Fixtures::write(path("varied192.wav"), 1, 192000, floatWav, Fixtures::noise(1, 4 * 192000, 18));
    for (const auto* name : {"varied.wav", "varied96.wav", "varied192.wav", "mono.wav", "hot.wav"})
    {
        const auto run = Fixtures::render(
            {name, "-o", "metered.wav", "--report", "json", "metered.json", "-q"}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto json = Fixtures::bytes(path("metered.json"));
        // The input figures are compared with libebur128 on the input file itself and the output
        // figures on the written output, so both meters are checked.
        for (const auto& [section, file] : {std::pair{"input", std::string(name)},
                                            std::pair{"output", std::string("metered.wav")}})
        {
            const auto expected = libebur128Figures(Fixtures::read(path(file)));
            const auto context = std::string(name) + " " + section;
            // The report rounds to 0.01.
            EXPECT_NEAR(jsonFigure(json, section, "samplePeakDbfs"), expected.samplePeakDbfs, 0.006)
                << context;
            // The 0.006 tolerance allows the 0.005 that rounding to two decimals can introduce,
            // plus a little margin.
            EXPECT_NEAR(jsonFigure(json, section, "truePeakDbtp"), expected.truePeakDbtp, 0.006)
                << context;
            EXPECT_NEAR(jsonFigure(json, section, "integratedLufs"), expected.integratedLufs, 0.006)
                << context;
            EXPECT_NEAR(jsonFigure(json, section, "loudnessRangeLu"), expected.loudnessRangeLu,
                        0.006)
                << context;
        }
    }
}
TEST_F(RenderTest, ParallelBatchMatchesOneAtATime)
{
    // The longest input first, so that with three threads it finishes last.
    const std::vector<std::string> inputs{"stereo.wav", "mono.wav", "rate44.wav"};
    // The runs are kept by job count, "1" or "3", so their reports can be compared after both have
    // finished.
    std::map<std::string, Fixtures::Run> runs;
    for (const auto* jobs : {"1", "3"})
    {
        auto arguments = inputs;
        // Each run gets its own output folder and JSON file, named after the job count, plus the
        // -j setting.
        for (const auto& argument : {std::string("-o"), std::string("jobs") + jobs + "/",
                                     std::string("-j"), std::string(jobs), std::string("--report"),
                                     std::string("json"), std::string("jobs") + jobs + ".json"})
            arguments.push_back(argument);
        runs[jobs] = Fixtures::render(arguments, folder);
        ASSERT_EQ(runs[jobs].exitCode, 0) << runs[jobs].err;
    }
    for (const auto* name : {"stereo-quandrel.wav", "mono-quandrel.wav", "rate44-quandrel.wav"})
    {
        // Each output must be non-empty, and byte for byte the same whether the three inputs ran
        // one at a time or in parallel.
        const auto one = Fixtures::bytes(path(std::string("jobs1/") + name));
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_EQ(Fixtures::bytes(path(std::string("jobs3/") + name)), one) << name;
    }
    // The text reports and the JSON entries come in input order.
    for (const auto* jobs : {"1", "3"})
    {
        const auto& out = runs[jobs].out;
        const auto json = Fixtures::bytes(path(std::string("jobs") + jobs + ".json"));
        // Each input's line and entry are searched from the position of the previous one. Finding
        // all three thus proves they appear in input order, whichever job finished first.
        size_t textAt = 0, jsonAt = 0;
        for (const auto& input : inputs)
        {
            const auto text = out.find("input:     " + input, textAt);
            const auto entry = json.find("\"input\": \"" + input + "\"", jsonAt);
            ASSERT_NE(text, std::string::npos) << jobs << " " << input << "\n" << out;
            ASSERT_NE(entry, std::string::npos) << jobs << " " << input << "\n" << json;
            textAt = text;
            jsonAt = entry;
        }
    }
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
}
TEST_F(RenderTest, CrashSignalsRemoveTheTemporaryFile)
{
    // A renderer that dies of a crash signal still removes what it was writing, and dies of that
    // signal (its status shows the crash as before).
    Fixtures::write(path("crash.wav"), 2, rate, pcm16Wav, Fixtures::noise(2, 300 * rate, 19));
    // SIGSEGV and SIGABRT stand for crashes and are sent with kill. SIGTERM is a polite request to
    // stop.
    for (const int signalNumber : {SIGSEGV, SIGABRT, SIGTERM})
    {
        const pid_t child = fork();
        if (child == 0)
        {
            if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                _exit(127);
            execl(QUANDREL_RENDER_PATH, QUANDREL_RENDER_PATH, "crash.wav", "-o", "crash-out.wav",
                  nullptr);
            _exit(127);
        }
        // As in the interrupt test, the signal waits until a temporary file exists or the child
        // has already exited.
        while (leftoverTemporaryFiles().empty() && waitpid(child, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(child, signalNumber);
        int status = 0;
        waitpid(child, &status, 0);
        // SIGTERM must end in a normal exit with status 128 + 15 = 143. The crash signals must
        // still terminate the process by that same signal after the cleanup.
        if (signalNumber == SIGTERM)
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        }
        else
        {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        }
        // strsignal names the signal in the failure message so it shows which of the three left a
        // file.
        EXPECT_TRUE(leftoverTemporaryFiles().empty()) << strsignal(signalNumber);
        EXPECT_FALSE(fs::exists(path("crash-out.wav")));
    }
    fs::remove(path("crash.wav"));
}
TEST_F(RenderTest, PlotAxisReachesALoudFile)
{
    // About +8 LUFS throughout: the output's line must lie inside the loudness panel, not on its
    // top edge (y = 34 in the 1200 x 820 picture) as a value clipped to 0 LUFS would.
    auto loud = Fixtures::noise(2, 6 * rate, 20);
    // Scaling by 30 raises the noise by 20·log10(30) ≈ 29.5 dB, enough to bring its loudness above
    // 0 LUFS.
    for (auto& sample : loud)
        sample *= 30.0f;
    Fixtures::write(path("loud.wav"), 2, rate, floatWav, loud);
    ASSERT_EQ(
        Fixtures::render(
            {"loud.wav", "-o", "loud-out.wav", "--plot", "loud.png", "-q", "bypass=on"}, folder)
            .exitCode,
        0);
    // One pixel column at 4.1 s, through the loudness panel, as ImageMagick lists it.
    const auto column =
        Fixtures::shell("convert '" + path("loud.png") + "' -crop 1x230+700+30 txt:-");
    int highestOrange = -1;
    std::istringstream lines(column);
    for (std::string line; std::getline(lines, line);)
    {
        int x = 0, y = 0, red = 0, green = 0, blue = 0;
        // The first pixel that reads as orange, strong red, middling green and little blue, is
        // kept. Adding 30 turns its crop row back into a picture row.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &red, &green, &blue) == 5 &&
            red > 200 && green > 120 && green < 200 && blue < 120 && highestOrange < 0)
            highestOrange = 30 + y;
    }
    ASSERT_GE(highestOrange, 0) << column.substr(0, 400);
    // The line must sit below row 40, clear of the panel's top edge at 34, so the loud output was
    // not clipped to 0 LUFS.
    EXPECT_GT(highestOrange, 40);
}

// --- The settle pass ---

// The output's frames from `startSeconds` on for `seconds`, each channel's largest magnitude.
float loudestIn(const Fixtures::Audio& audio, double startSeconds, double seconds)
{
    // Start and length are converted to frames, truncating, then to interleaved samples. For
    // example, 0.99 s of 48000 Hz stereo is 47520 frames, or 95040 samples. The end is clamped to
    // the file's size.
    const auto first = (size_t)(startSeconds * audio.sampleRate) * (size_t)audio.channels;
    const auto count = (size_t)(seconds * audio.sampleRate) * (size_t)audio.channels;
    float loudest = 0.0f;
    for (size_t i = first; i < std::min(first + count, audio.samples.size()); ++i)
        loudest = std::max(loudest, std::abs(audio.samples[i]));
    return loudest;
}

struct LeadInCase
{
    const char* name;
    int channels;
    std::vector<std::string> arguments;
};

class SilentLeadIn : public RenderTest, public ::testing::WithParamInterface<LeadInCase>
{
};

// One second of digital silence, then loud noise to the end: after the settle pass the lead-in
// comes out as exact zeros (up to the oversampler's half-length before the noise starts, where
// its linear-phase filter rings ahead of the onset).
TEST_P(SilentLeadIn, StaysExactlyZero)
{
    const auto& c = GetParam();
    // The noise is scaled by 2.5 so the material after the lead-in is loud, whatever the
    // processing does to it.
    auto input = Fixtures::noise(c.channels, 6 * rate, 12);
    for (auto& sample : input)
        sample *= 2.5f;
    // The first rate × channels samples are zeroed, one second of frames for either channel count.
    std::fill_n(input.begin(), (size_t)(rate * c.channels), 0.0f);
    Fixtures::write(path("leadin.wav"), c.channels, rate, floatWav, input);

    std::vector<std::string> arguments{"leadin.wav", "-o", "leadin-out.wav"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = Fixtures::render(arguments, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // "settled for" in the report shows that the settle pass ran, which the exact-zero check
    // depends on.
    EXPECT_NE(run.out.find("settled for"), std::string::npos) << run.out;
    const auto output = Fixtures::read(path("leadin-out.wav"));
    ASSERT_EQ(output.frames(), 6 * rate);
    // The window ends at 0.99 s, 480 frames before the onset, leaving room for the oversampler's
    // ringing ahead of the noise.
    EXPECT_EQ(loudestIn(output, 0.0, 0.99), 0.0f);
    // After the onset the output must be clearly loud, above 0.1, so a render that silenced
    // everything fails.
    EXPECT_GT(loudestIn(output, 1.0, 5.0), 0.1f);
}

// The variants cover stereo, mono, a short settle with 64-sample blocks, a sidechain, side=off
// with 10 ms look-ahead, and the ceiling limiter.
INSTANTIATE_TEST_SUITE_P(
    Settle, SilentLeadIn,
    ::testing::Values(LeadInCase{"Stereo", 2, {}}, LeadInCase{"Mono", 1, {}},
                      LeadInCase{"ShortSettleSmallBlocks", 2, {"--settle", "4", "--block", "64"}},
                      LeadInCase{"Sidechain", 2, {"--sidechain", "kick.wav", "sidechain=on"}},
                      LeadInCase{"SideOffLongLookahead", 2, {"side=off", "lookahead=10ms"}},
                      LeadInCase{"Ceiling", 2, {"--ceiling", "-1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A quiet intro before louder material: after the settle pass the opening three seconds come
// out as loud as the processor makes the intro's material once it has run on it for a minute
// (the steady state), within 0.5 dB; the level learnt on the louder material later must not
// carry into the intro. Noise of one spectrum throughout, so RMS follows loudness.
TEST_F(RenderTest, SettledIntroMatchesTheSteadyState)
{
    const auto intro = Fixtures::noise(2, 60 * rate, 13);
    // The first 12 × rate × 2 samples are 12 seconds of stereo, scaled by 0.1 as the quiet intro.
    auto quietThenLoud = std::vector<float>(intro.begin(), intro.begin() + 12 * rate * 2);
    for (auto& sample : quietThenLoud)
        sample *= 0.1f;
    const auto loud = Fixtures::noise(2, 28 * rate, 14);
    // Then 28 seconds of different noise at three times full level, making a 40-second file.
    for (const float sample : loud)
        quietThenLoud.push_back(3.0f * sample);
    // The same 60 seconds of noise at the intro's level, rendered without settling. Its last 10
    // seconds, from 50 s, stand for the steady state.
    auto steadyIntro = intro;
    for (auto& sample : steadyIntro)
        sample *= 0.1f;
    Fixtures::write(path("intro.wav"), 2, rate, floatWav, quietThenLoud);
    Fixtures::write(path("intro-steady.wav"), 2, rate, floatWav, steadyIntro);

    ASSERT_EQ(Fixtures::render({"intro.wav", "-o", "intro-out.wav", "-q"}, folder).exitCode, 0);
    ASSERT_EQ(Fixtures::render({"intro-steady.wav", "-o", "steady-out.wav", "--settle", "0", "-q"},
                               folder)
                  .exitCode,
              0);
    const auto settled = Fixtures::read(path("intro-out.wav"));
    const auto steady = Fixtures::read(path("steady-out.wav"));
    const double steadyDb = Fixtures::rmsDb(steady, 50.0, 10.0);
    // Four 3-second windows starting at 0, 1, 3 and 6 seconds, all inside the 12-second intro,
    // must each match the steady level within 0.5 dB.
    for (const double start : {0.0, 1.0, 3.0, 6.0})
        EXPECT_NEAR(Fixtures::rmsDb(settled, start, 3.0), steadyDb, 0.5)
            << "from " << start << " s";
}

// The settle pass keeps at most the file in memory however long it is asked to run: a 3 s file
// at 384 kHz (9 MB as float samples) settled for 3 s adds at most its own size to the resident
// memory of the render without settling, and settled for 12 s nothing more (holding 12 s would
// add 27 MB).
TEST_F(RenderTest, SettleMemoryIsBoundedByTheFile)
{
    constexpr int highRate = 384000;
    Fixtures::write(path("high.wav"), 2, highRate, pcm16Wav, Fixtures::noise(2, 3 * highRate, 15));
    // The entries hold peak resident memory in KB for settle times of 0, 3 and 12 seconds, in that
    // order.
    long residentKb[3] = {};
    const char* settleSeconds[3] = {"0", "3", "12"};
    for (int k = 0; k < 3; ++k)
    {
        const auto run = Fixtures::render(
            {"high.wav", "-o", "high.flac", "--settle", settleSeconds[k], "-q"}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        residentKb[k] = run.maxResidentKb;
    }
    // 3 s × 384000 × 2 channels × 4 bytes = 9216000 bytes, or 9000 KB.
    const long fileKb = 3L * highRate * 2 * (long)sizeof(float) / 1024;
    // Settling for 3 s may add under 9900 KB, the file plus 10 %. Going from 3 s to 12 s may add
    // under 900 KB.
    EXPECT_LT(residentKb[1] - residentKb[0], fileKb + fileKb / 10);
    EXPECT_LT(residentKb[2] - residentKb[1], fileKb / 10);
    fs::remove(path("high.wav"));
}

// --- The true-peak limiter (--ceiling) ---

// The largest true peak over the channels of a file, by libebur128.
double truePeakDbtp(const std::string& file)
{
    // The whole file is fed in one call, unlike the block loop in libebur128Figures. Only the
    // true-peak mode is enabled.
    const auto audio = Fixtures::read(file);
    ebur128_state* state = ebur128_init((unsigned)audio.channels, (unsigned long)audio.sampleRate,
                                        EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, audio.samples.data(), (size_t)audio.frames());
    double peak = 0.0;
    for (int ch = 0; ch < audio.channels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state, (unsigned)ch, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    return 20.0 * std::log10(peak);
}

// A signal that stays below the ceiling passes the limiter bit for bit, aligned and at length.
TEST_F(RenderTest, BelowTheCeilingTheOutputIsBitIdentical)
{
    // The fixture is quiet noise whose true peak must stay below −1.5 dBTP, which is checked
    // below, so the −1 dBTP ceiling never engages.
    auto quiet = Fixtures::noise(2, 3 * rate, 16);
    Fixtures::write(path("quiet.wav"), 2, rate, floatWav, quiet);
    const auto plain = Fixtures::render({"quiet.wav", "-o", "plain.wav", "-q"}, folder);
    const auto limited =
        Fixtures::render({"quiet.wav", "-o", "limited.wav", "--ceiling", "-1dBTP"}, folder);
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    // The report names the ceiling and a maximum reduction of 0.00 dB.
    EXPECT_NE(limited.out.find("limiter:   ceiling -1.00 dBTP, maximum reduction 0.00 dB"),
              std::string::npos)
        << limited.out;
    const auto a = Fixtures::read(path("plain.wav"));
    const auto b = Fixtures::read(path("limited.wav"));
    ASSERT_EQ(b.frames(), 3 * rate);
    EXPECT_LT(truePeakDbtp(path("plain.wav")), -1.5) << "the fixture must stay below the ceiling";
    // With the ceiling never reached, the samples must equal those of a render without --ceiling.
    EXPECT_TRUE(a.samples == b.samples);
}

struct CeilingCase
{
    const char* name;
    std::vector<std::string> arguments;
    double ceilingDbtp;
};

class Ceiling : public RenderTest, public ::testing::WithParamInterface<CeilingCase>
{
};

// Loud signals come out with their true peak (measured by libebur128, not by the limiter's own
// detector) at most 0.1 dB above the ceiling.
TEST_P(Ceiling, HoldsTheTruePeak)
{
    const auto& c = GetParam();
    // Inter-sample peaks: a quarter-rate sine sampled 45 degrees off its crests reads 0.85 in
    // its samples and peaks at 1.2 between them.
    std::vector<float> sine(2 * rate);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float)(1.2 * std::sin(0.5 * M_PI * (double)i + 0.25 * M_PI));
    Fixtures::write(path("quarter.wav"), 1, rate, floatWav, sine);

    // std::to_string(−1.0) gives "−1.000000", so the ceiling is passed as a plain decimal without
    // a unit.
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "ceiling.wav", "--ceiling"});
    arguments.push_back(std::to_string(c.ceilingDbtp));
    const auto run = Fixtures::render(arguments, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double peak = truePeakDbtp(path("ceiling.wav"));
    // The peak may exceed the ceiling by at most 0.1 dB and lie at most 1 dB below it, so the
    // limiter is neither leaky nor heavy-handed.
    EXPECT_LE(peak, c.ceilingDbtp + 0.1) << c.name;
    EXPECT_GT(peak, c.ceilingDbtp - 1.0) << c.name << ": limited, not flattened";
    EXPECT_NE(run.out.find("limiter:   ceiling"), std::string::npos) << run.out;
    // The limiter must report a nonzero reduction, proving it acted on these loud inputs.
    EXPECT_EQ(run.out.find("maximum reduction 0.00 dB"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Render, Ceiling,
    ::testing::Values(
        CeilingCase{"HotNoise", {"hot.wav"}, -1.0},
        CeilingCase{"HotNoiseBypassed", {"hot.wav", "bypass=on"}, -3.0},
        CeilingCase{"InterSamplePeaks", {"quarter.wav", "bypass=on"}, -1.0},
        CeilingCase{"ProcessedSmallBlocks", {"stereo.wav", "-b", "64", "makeupgain=off"}, -12.0}),
    [](const auto& info) { return std::string(info.param.name); });

// An impulse above the ceiling comes out at its own frame (lag 0), reduced to the ceiling, and
// the file keeps the input's length.
TEST_F(RenderTest, LimitedOutputStaysAligned)
{
    // A single full-scale sample at frame 10000 of a one-second mono file.
    std::vector<float> impulse(rate, 0.0f);
    impulse[10000] = 1.0f;
    Fixtures::write(path("impulse.wav"), 1, rate, floatWav, impulse);
    // Neither 512 nor 37 divides 10000 (10000 / 37 ≈ 270.3), so the impulse falls inside a block
    // in both runs.
    for (const char* block : {"512", "37"})
    {
        const auto run = Fixtures::render(
            {"impulse.wav", "-o", "impulse-out.wav", "bypass=on", "--ceiling", "-6", "-b", block},
            folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto output = Fixtures::read(path("impulse-out.wav"));
        ASSERT_EQ(output.frames(), rate);
        const auto loudest =
            std::max_element(output.samples.begin(), output.samples.end(),
                             [](float a, float b) { return std::abs(a) < std::abs(b); });
        // In mono the sample index is the frame, so the loudest sample must be at 10000: lag 0.
        EXPECT_EQ(loudest - output.samples.begin(), 10000) << block;
        // The peak must be between 10^(−6.5/20) ≈ 0.473 and 10^(−6/20) ≈ 0.501, reduced to the
        // ceiling but not much further.
        EXPECT_LE(*loudest, std::pow(10.0f, -6.0f / 20.0f)) << block;
        EXPECT_GT(*loudest, std::pow(10.0f, -6.5f / 20.0f)) << block;
    }
}

// One peak above the ceiling in a quiet tone: the gain ramps down ahead of it and back up
// smoothly (no step above 1 % from one sample to the next), and away from the peak the output
// is the input bit for bit.
TEST_F(RenderTest, TheLimiterRampsAroundAPeakAndLeavesTheRestUntouched)
{
    // A 1 kHz sine at amplitude 0.25, two seconds long, with one sample at frame 48000 replaced by
    // 1.0.
    std::vector<float> tone(2 * rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float)(0.25 * std::sin(2.0 * M_PI * 1000.0 * (double)i / rate));
    const size_t peakFrame = rate;
    tone[peakFrame] = 1.0f;
    Fixtures::write(path("peak.wav"), 1, rate, floatWav, tone);
    const auto run = Fixtures::render(
        {"peak.wav", "-o", "peak-out.wav", "bypass=on", "--ceiling", "-6", "--settle", "0"},
        folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto output = Fixtures::read(path("peak-out.wav")).samples;
    ASSERT_EQ(output.size(), tone.size());

    double previousGain = 1.0, lowestGain = 1.0, largestStep = 0.0;
    size_t firstChanged = tone.size(), lastChanged = 0, previousFrame = 0;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        if (output[i] != tone[i])
        {
            firstChanged = std::min(firstChanged, i);
            lastChanged = i;
        }
        // Samples near zero crossings, below 0.05, are skipped because the ratio of output to
        // input there is dominated by rounding.
        if (std::abs(tone[i]) < 0.05f)
            continue;
        const double gain = (double)output[i] / tone[i];
        // Each change in gain is divided by the frames since the last counted sample, so skipped
        // samples do not make a smooth ramp look like a step.
        largestStep =
            std::max(largestStep, std::abs(gain - previousGain) / (double)(i - previousFrame));
        lowestGain = std::min(lowestGain, gain);
        previousGain = gain;
        previousFrame = i;
    }
    EXPECT_LE(std::abs(output[peakFrame]), std::pow(10.0f, -6.0f / 20.0f));
    // The gain must dip below 0.55 to bring the 1.0 peak under the −6 dB ceiling of about 0.501.
    EXPECT_LT(lowestGain, 0.55);
    EXPECT_LT(largestStep, 0.01);
    // Changed only from the look-ahead before the peak to half a second after it.
    EXPECT_GT(firstChanged, peakFrame - (size_t)(0.005 * rate));
    EXPECT_LT(lastChanged, peakFrame + (size_t)rate / 2);
}

// Fixed-point output clips what lies beyond full scale, and the report counts it: 300 samples
// of a bypassed float file at +-1.5 come out clipped in 16 bits; the same through a ceiling, none.
TEST_F(RenderTest, ClippedSamplesAreCountedAndNamed)
{
    auto input = Fixtures::noise(2, rate, 17);
    // The 300 overs sit at 1000 + 97 × i, the last at 30003, inside the 96000 samples, alternating
    // +1.5 and −1.5.
    for (size_t i = 0; i < 300; ++i)
        input[1000 + 97 * i] = (i % 2 == 0 ? 1.5f : -1.5f);
    Fixtures::write(path("overs.wav"), 2, rate, floatWav, input);

    const auto clipped = Fixtures::render({"overs.wav", "-o", "overs16.wav", "--bits", "16",
                                           "bypass=on", "--report", "json", "overs.json"},
                                          folder);
    ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
    // The count of 300 must agree in three places: the stdout report, the stderr warning naming
    // the file, and the JSON field.
    EXPECT_NE(clipped.out.find("clipped:   300 samples (16-bit output)"), std::string::npos)
        << clipped.out;
    EXPECT_NE(clipped.err.find("'overs16.wav': 300 samples clipped"), std::string::npos)
        << clipped.err;
    EXPECT_NE(Fixtures::bytes(path("overs.json")).find("\"clippedSamples\": 300"),
              std::string::npos);

    const auto limited =
        Fixtures::render({"overs.wav", "-o", "overs16l.wav", "--bits", "16", "bypass=on",
                          "--ceiling", "-1", "--report", "json", "overs-limited.json"},
                         folder);
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    // With a −1 dBTP ceiling no sample reaches full scale, so the count is 0. The JSON also
    // records the ceiling and a maximum reduction.
    EXPECT_NE(limited.out.find("clipped:   0 samples (16-bit output)"), std::string::npos)
        << limited.out;
    const auto json = Fixtures::bytes(path("overs-limited.json"));
    EXPECT_NE(json.find("\"clippedSamples\": 0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"ceilingDbtp\": -1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"maximumReductionDb\""), std::string::npos) << json;
}
} // namespace
