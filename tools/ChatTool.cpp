// tonehaven-chat: runs one chat turn through the plug-in's own processor against the configured
// service and prints the answer as it streams in.
#include "plugin/PluginProcessor.h"
#include "service/ServiceEndpoints.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: tonehaven-chat [--service URL] [--api-key KEY] [--image PATH]... \"question\"\n"
                     "  --service URL   origin of the service (default: " << ServiceEndpoints::builtIn().webOrigin << ")\n"
                     "  --api-key KEY   service key (default: $TONEHAVEN_API_KEY)\n"
                     "  --image PATH    attach an image (up to four are sent)\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    juce::String service, question;
    juce::String apiKey = juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_API_KEY", {});
    juce::StringArray images;

    for (int i = 1; i < argc; ++i)
    {
        juce::String arg (argv[i]);
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--service")       service = value();
        else if (arg == "--api-key")  apiKey = value();
        else if (arg == "--image")    images.add (juce::File::getCurrentWorkingDirectory().getChildFile (value()).getFullPathName());
        else if (arg == "--help" || arg == "-h") return usage();
        else if (arg.startsWith ("--")) return usage();
        else if (question.isEmpty())  question = arg;
        else                          question << " " << arg;
    }

    if (question.trim().isEmpty())
        return usage();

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


        processor.streamChatRequest (question, {}, images, {}, false,
            [] (const juce::String& text) { std::cout << text.toStdString() << std::flush; },
            [&] { std::cout << std::endl; exitCode = 0; finished = true; },
            [&] (const juce::String& error) { std::cout << std::flush; std::cerr << error.toStdString() << std::endl; exitCode = 1; finished = true; },
            {}, {}, nullptr);

        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return exitCode;
}
