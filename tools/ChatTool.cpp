// tonehaven-chat: runs one chat turn through the plug-in's own processor against the configured
// service and prints the answer as it streams in.
#include "plugin/PluginProcessor.h"
#include "service/ServiceEndpoints.h"
#include "update/UpdateChecker.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
    void printUsage (std::ostream& out)
    {
        out << "usage: tonehaven-chat [--service URL] [--api-key KEY] [--image PATH]... \"question\"\n"
               "  --service URL   origin of the service (default: " << ServiceEndpoints::builtIn().webOrigin << ")\n"
               "  --api-key KEY   service key (default: $TONEHAVEN_API_KEY)\n"
               "  --image PATH    attach an image (up to four are sent)\n"
               "  --help, -h      this text\n"
               "  --version       the program's version\n";
    }

    int usageError (const juce::String& problem)
    {
        std::cerr << "tonehaven-chat: " << problem << "\n";
        printUsage (std::cerr);
        return 2;
    }
}

int main (int argc, char** argv)
{
    juce::String service, question;
    juce::String apiKey = juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_API_KEY", {});
    juce::StringArray images;

    // Arguments and paths are UTF-8, whatever the locale says.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };

        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
        {
            question << (question.isEmpty() ? "" : " ") << arg;
            continue;
        }
        if (arg == "--")              optionsEnded = true;
        else if (arg == "--service")  service = value();
        else if (arg == "--api-key")  apiKey = value();
        else if (arg == "--image")
        {
            const auto path = value();
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            // A file named on the command line that cannot be sent is an error, not a silent drop.
            if (path.isEmpty() || ! file.existsAsFile() || ! file.hasReadAccess())
            {
                std::cerr << "tonehaven-chat: cannot read the image " << path.toStdString() << "\n";
                return 1;
            }
            images.add (file.getFullPathName());
        }
        else if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }
        else if (arg == "--version")
        {
            std::cout << "tonehaven-chat " << UpdateChecker::buildVersion << "\n";
            return 0;
        }
        else
        {
            return usageError ("unknown option " + arg.toStdString());
        }
    }

    if (question.trim().isEmpty())
        return usageError ("no question given");

    if (service.isNotEmpty())
    {
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = service.trimCharactersAtEnd ("/");
        ServiceEndpoints::setOverrides (settings);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    int exitCode = 1;
    bool finished = false;
    {
        TonehavenAudioProcessor processor;
        processor.setApiKey (apiKey);
        // A static key also opens the search proxy, so a turn can run its web search.
        processor.getTavilyClient()->setUserAccessToken (apiKey);


        bool printedAnything = false;
        processor.streamChatRequest (question, {}, images, {}, false,
            [&] (const juce::String& text) { std::cout << text.toStdString() << std::flush; printedAnything = true; },
            [&] { std::cout << std::endl; exitCode = 0; finished = true; },
            [&] (const juce::String& error)
            {
                // A cut-off answer ends its line before the error is told.
                if (printedAnything)
                    std::cout << std::endl;
                std::cout << std::flush;
                std::cerr << error.toStdString() << std::endl;
                exitCode = 1;
                finished = true;
            },
            {}, {}, nullptr);

        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return exitCode;
}
