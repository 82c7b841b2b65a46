// quandrel-render: runs the plug-in's processor over audio files the way a host does.

#include "RenderBatch.h"
#include "RenderJob.h"
#include "RenderOptions.h"
#include "TemporaryOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <new>

#ifndef QUANDREL_VERSION
#define QUANDREL_VERSION "unknown"
#endif

namespace
{
int fail(const std::string& message)
{
    std::cerr << "quandrel-render: " << message << "\n";
    return RenderJob::exitFailed;
}

int render(int argc, char* argv[])
{
    RenderOptions options;
    std::string error;
    if (!parseRenderOptions(argc, argv, options, error))
        return fail(error + "\n(quandrel-render --help lists the options)");
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "quandrel-render " << QUANDREL_VERSION << "\n";
        return 0;
    }

    RenderBatch batch(options);
    if (const int exitCode = batch.plan(error); exitCode != 0)
    {
        fail(error);
        return exitCode;
    }
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return batch.run();
}
} // namespace

// Whatever escapes a render (a file whose header asks for more memory than there is, a library
// that throws) ends here with a message; the stack unwinds first, so every temporary file is
// removed on the way.
int main(int argc, char* argv[])
{
    TemporaryOutput::removeAlsoOnCrash();
    try
    {
        return render(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        return fail("out of memory");
    }
    catch (const std::exception& e)
    {
        return fail(std::string("failed: ") + e.what());
    }
    catch (...)
    {
        return fail("failed with an unknown error");
    }
}
