// tonehaven-devservice: the local stand-in for the service, for development without an account
// or internet access.
//
//   tonehaven-devservice [--port N] [--token T] [--host H] [--offer-version V [--recommend] [--tampered-package]]
//                        [--upstream URL [--model NAME] [--upstream-key-file FILE]] [--save-settings]
//
// Listens on 127.0.0.1:8787 unless told otherwise (port 0 picks a free one) and prints
// "listening on http://HOST:PORT" as its first line. Accepts T (default: the built-in development
// key) and, when set, $TONEHAVEN_DEV_TOKEN as bearer tokens.
//
// Chat goes to an OpenAI-compatible model server when one is named or found, each setting taken
// from the first of: the command line; $TONEHAVEN_DEV_UPSTREAM, $TONEHAVEN_DEV_UPSTREAM_KEY,
// $TONEHAVEN_DEV_UPSTREAM_MODEL; $OPENAI_BASE_URL, $OPENAI_API_KEY, $OPENAI_MODEL; the settings
// saved with --save-settings; and, when no address came from any of them, a server found on this
// computer at the usual ports. Without one, or when it fails before answering, the local advisor
// answers. A line starting "answers:" says which.
// With --offer-version V the version check offers V to older clients, with a package made from
// this build's plug-in and app and signed with the development key.

#include "devservice/DevService.h"
#include "devservice/UpstreamChoice.h"
#include "devservice/UpstreamDetector.h"
#include "devservice/UpstreamSettingsFile.h"
#include "service/ServiceEndpoints.h"
#include "update/UpdateChecker.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    std::atomic<bool> stopRequested { false };

    void onSignal (int) { stopRequested.store (true); }

    juce::String environment (const char* name)
    {
        auto* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
    }

    const char* const usageText = "usage: tonehaven-devservice [--port N] [--token T] [--host H] [--offer-version V [options]]\n"
                                  "                            [--upstream URL [--model NAME] [--upstream-key-file FILE]]\n"
                                  "                            [--save-settings | --no-upstream]\n"
                                  "  --port N              port on the host (8787; 0 picks a free one)\n"
                                  "  --token T             the development token it accepts\n"
                                  "  --host H              address to listen on (127.0.0.1)\n"
                                  "  --offer-version V     offer version V as a required update, with a signed package\n"
                                  "                        made from this build's plug-in and app\n"
                                  "  --recommend           offer it as recommended instead of required\n"
                                  "  --tampered-package    serve a tampered copy of the package (for tests)\n"
                                  "  --artefacts DIR       where the built plug-in and app are (this build's)\n"
                                  "  --signing-key FILE    Ed25519 private key to sign with (this build's development key)\n"
                                  "  --upstream URL        forward chat to this OpenAI-compatible server (e.g.\n"
                                  "                        http://127.0.0.1:11434/v1); default: $TONEHAVEN_DEV_UPSTREAM,\n"
                                  "                        $OPENAI_BASE_URL, the saved settings, or a server found\n"
                                  "                        on this computer at ports 11434, 8080 or 1234\n"
                                  "  --model NAME          the model it answers with (default: the first it lists)\n"
                                  "  --upstream-key-file FILE  its API key, in a file only you can read (chmod 600)\n"
                                  "  --save-settings       remember the model server, model and key file for later starts\n"
                                  "  --no-upstream         answer with the local advisor only; look for no server\n"
                                  "  --detect-ports LIST   ports to look for a local server on (11434,8080,1234)\n"
                                  "  --help, -h            this text\n"
                                  "  --version             the program's version\n";

    int usage (const char* problem = nullptr)
    {
        if (problem != nullptr)
            std::fprintf (stderr, "tonehaven-devservice: %s\n", problem);
        std::fputs (usageText, stderr);
        return 2;
    }

    /** What the command line said about the model server. */
    struct UpstreamFlags
    {
        UpstreamChoice::Source source { "--upstream", {}, {}, {}, {}, "--upstream-key-file" };
        bool save = false;
        bool none = false;
        std::vector<int> detectPorts = UpstreamDetector::defaultPorts();
    };

    juce::String portsText (const std::vector<int>& ports)
    {
        juce::StringArray list;
        for (auto p : ports)
            list.add (juce::String (p));
        return list.joinIntoString (", ");
    }

    /** The model server chat goes to, from the command line, the environment, the saved settings
        or a look around this computer; an error (exit 2) when the one named cannot be used. The
        "answers:" line says what was chosen. */
    int chooseUpstream (const UpstreamFlags& flags, int ownPort, DevService::Options& options, juce::String& answersLine)
    {
        UpstreamSettingsFile settingsFile (UpstreamSettingsFile::defaultLocation());
        const auto loaded = settingsFile.load (juce::Time::currentTimeMillis());
        if (loaded.message.isNotEmpty())
            std::fprintf (stderr, "tonehaven-devservice: %s\n", loaded.message.toRawUTF8());

        std::vector<UpstreamChoice::Source> sources { flags.source,
            { "TONEHAVEN_DEV_UPSTREAM", environment ("TONEHAVEN_DEV_UPSTREAM"), environment ("TONEHAVEN_DEV_UPSTREAM_MODEL"),
              environment ("TONEHAVEN_DEV_UPSTREAM_KEY"), {}, "TONEHAVEN_DEV_UPSTREAM_KEY" },
            { "OPENAI_BASE_URL", environment ("OPENAI_BASE_URL"), environment ("OPENAI_MODEL"), environment ("OPENAI_API_KEY"), {},
              "OPENAI_API_KEY" } };
        if (loaded.saved.has_value())
            sources.push_back ({ "the saved settings (" + settingsFile.getFile().getFullPathName() + ")", loaded.saved->url,
                                 loaded.saved->model, {}, loaded.saved->keyFile, "the saved key file" });

        if (flags.none)
        {
            answersLine = "the local advisor (--no-upstream)";
            return 0;
        }

        auto choice = UpstreamChoice::combine (sources);
        bool found = false;
        if (! choice.hasUpstream())
        {
            if (auto detected = UpstreamDetector::detect (flags.detectPorts, UpstreamDetector::defaultLimitMs, ownPort))
            {
                choice.url = detected->baseUrl;
                choice.urlFrom = "found on this computer";
                if (choice.model.isEmpty() && ! detected->models.isEmpty())
                    choice.model = detected->models[0];
                found = true;
            }
        }

        if (! choice.hasUpstream())
        {
            answersLine = "the local advisor (no model server named, none found at 127.0.0.1 ports " + portsText (flags.detectPorts) + ")";
            return 0;
        }

        const auto problem = choice.check();
        if (problem.isNotEmpty())
        {
            std::fprintf (stderr, "tonehaven-devservice: %s\n", problem.toRawUTF8());
            return 2;
        }

        // A server on this computer answers with the models it has; a hosted one lists many, and
        // the client's own choice is the better guess there.
        if (! found && choice.model.isEmpty() && ServiceEndpoints::isLoopbackAddress (choice.url))
            if (auto models = UpstreamDetector::listModels (choice.url, choice.key, 1000); models.has_value() && ! models->isEmpty())
                choice.model = (*models)[0];

        if (flags.save)
        {
            juce::String error;
            if (! settingsFile.save ({ choice.url, choice.model, choice.keyFile }, error))
            {
                std::fprintf (stderr, "tonehaven-devservice: cannot save the settings: %s\n", error.toRawUTF8());
                return 1;
            }
            std::printf ("saved the model server settings to %s\n", settingsFile.getFile().getFullPathName().toRawUTF8());
            if (choice.key.isNotEmpty() && choice.keyFile.isEmpty())
                std::printf ("the key from %s is not saved; save a key with --upstream-key-file FILE\n", choice.keyFrom.toRawUTF8());
        }

        options.upstreamUrl = choice.url;
        options.upstreamKey = choice.key;
        options.upstreamModel = choice.model;
        answersLine = (choice.model.isNotEmpty() ? "model " + choice.model : juce::String ("the model each request names"))
                      + " at " + choice.url + " (" + choice.urlFrom
                      + (choice.keyFrom.isNotEmpty() ? ", key from " + choice.keyFrom : juce::String())
                      + "); the local advisor answers when it cannot";
        return 0;
    }
}

int main (int argc, char** argv)
{
    DevService::Options options;
    options.port = 8787;
    options.streamDelayMs = 12;
    juce::String token = DevService::defaultDevToken;
    UpdateOffer::Settings offer;
    UpstreamFlags upstreamFlags;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        const bool hasValue = i + 1 < argc;

        if (arg == "--help" || arg == "-h")
            return std::fputs (usageText, stdout) < 0 ? 1 : 0;
        if (arg == "--version")
            return std::printf ("tonehaven-devservice %s\n", UpdateChecker::buildVersion) < 0 ? 1 : 0;

        if (arg == "--port" && hasValue)
        {
            const juce::String value (argv[++i]);
            if (! value.containsOnly ("0123456789") || value.getIntValue() > 65535)
                return usage();
            options.port = value.getIntValue();
        }
        else if (arg == "--token" && hasValue)
            token = juce::String (argv[++i]).trim();
        else if (arg == "--host" && hasValue)
            options.host = argv[++i];
        else if (arg == "--offer-version" && hasValue)
            offer.offeredVersion = juce::String::fromUTF8 (argv[++i]).trim();
        else if (arg == "--recommend")
            offer.required = false;
        else if (arg == "--tampered-package")
            offer.tampered = true;
        else if (arg == "--artefacts" && hasValue)
            offer.artefactsDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
        else if (arg == "--signing-key" && hasValue)
            offer.signingKey = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
        else if (arg == "--upstream" && hasValue)
            upstreamFlags.source.url = juce::String::fromUTF8 (argv[++i]).trim();
        else if (arg == "--model" && hasValue)
            upstreamFlags.source.model = juce::String::fromUTF8 (argv[++i]).trim();
        else if (arg == "--upstream-key-file" && hasValue)
            upstreamFlags.source.keyFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i])).getFullPathName();
        else if (arg == "--save-settings")
            upstreamFlags.save = true;
        else if (arg == "--no-upstream")
            upstreamFlags.none = true;
        else if (arg == "--detect-ports" && hasValue)
        {
            upstreamFlags.detectPorts.clear();
            for (auto& p : juce::StringArray::fromTokens (juce::String (argv[++i]), ",", {}))
            {
                if (p.trim().isEmpty() || ! p.trim().containsOnly ("0123456789") || p.getIntValue() < 1 || p.getIntValue() > 65535)
                    return usage ("--detect-ports takes port numbers separated by commas");
                upstreamFlags.detectPorts.push_back (p.getIntValue());
            }
        }
        else
            return usage();
    }

    if (token.isEmpty())
        return usage();

    options.acceptedTokens.add (token);
    auto envToken = environment ("TONEHAVEN_DEV_TOKEN");
    if (envToken.isNotEmpty())
        options.acceptedTokens.addIfNotAlreadyThere (envToken);

    if (upstreamFlags.none && (upstreamFlags.save || upstreamFlags.source.url.isNotEmpty()))
        return usage ("--no-upstream excludes --upstream and --save-settings");
    juce::String answersLine;
    if (const auto status = chooseUpstream (upstreamFlags, options.port, options, answersLine); status != 0)
        return status;

    DevService service (options);
    if (offer.offeredVersion.isNotEmpty())
    {
        juce::String error;
        if (! service.offerUpdate (offer, error))
        {
            std::fprintf (stderr, "tonehaven-devservice: cannot offer version %s: %s\n", offer.offeredVersion.toRawUTF8(), error.toRawUTF8());
            return 1;
        }
    }
    if (! service.start())
    {
        std::fprintf (stderr, "tonehaven-devservice: cannot listen on %s:%d (is the port in use?)\n", options.host.toRawUTF8(), options.port);
        return 1;
    }

    std::printf ("listening on %s\n", service.getOrigin().toRawUTF8());
    std::printf ("development token: %s\n", token.toRawUTF8());
    if (offer.offeredVersion.isNotEmpty())
        std::printf ("offering version %s%s\n", offer.offeredVersion.toRawUTF8(), offer.tampered ? " (tampered package)" : "");
    std::printf ("answers: %s\n", answersLine.toRawUTF8());
    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1")
        std::printf ("warning: reachable from other machines on %s\n", options.host.toRawUTF8());
    std::fflush (stdout);

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    while (! stopRequested.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    service.stop();
    return 0;
}
