// tonehaven-devservice: the local stand-in for the service, for development without an account
// or internet access.
//
//   tonehaven-devservice [--port N] [--token T] [--host H] [--offer-version V [--recommend] [--tampered-package]]
//
// Listens on 127.0.0.1:8787 unless told otherwise (port 0 picks a free one) and prints
// "listening on http://HOST:PORT" as its first line. Accepts T (default: the built-in development
// key) and, when set, $TONEHAVEN_DEV_TOKEN as bearer tokens. With $TONEHAVEN_DEV_UPSTREAM naming an
// OpenAI-compatible base URL (e.g. http://127.0.0.1:11434/v1) chat requests are forwarded there,
// with $TONEHAVEN_DEV_UPSTREAM_KEY as its key and $TONEHAVEN_DEV_UPSTREAM_MODEL replacing the model.
// With --offer-version V the version check offers V to older clients, with a package made from
// this build's plug-in and app and signed with the development key.

#include "devservice/DevService.h"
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
                                  "  --port N              port on the host (8787; 0 picks a free one)\n"
                                  "  --token T             the development token it accepts\n"
                                  "  --host H              address to listen on (127.0.0.1)\n"
                                  "  --offer-version V     offer version V as a required update, with a signed package\n"
                                  "                        made from this build's plug-in and app\n"
                                  "  --recommend           offer it as recommended instead of required\n"
                                  "  --tampered-package    serve a tampered copy of the package (for tests)\n"
                                  "  --artefacts DIR       where the built plug-in and app are (this build's)\n"
                                  "  --signing-key FILE    Ed25519 private key to sign with (this build's development key)\n"
                                  "  --help, -h            this text\n"
                                  "  --version             the program's version\n";

    int usage (const char* problem = nullptr)
    {
        if (problem != nullptr)
            std::fprintf (stderr, "tonehaven-devservice: %s\n", problem);
        std::fputs (usageText, stderr);
        return 2;
    }
}

int main (int argc, char** argv)
{
    DevService::Options options;
    options.port = 8787;
    options.streamDelayMs = 12;
    juce::String token = DevService::defaultDevToken;
    UpdateOffer::Settings offer;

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
        else
            return usage();
    }

    if (token.isEmpty())
        return usage();

    options.acceptedTokens.add (token);
    auto envToken = environment ("TONEHAVEN_DEV_TOKEN");
    if (envToken.isNotEmpty())
        options.acceptedTokens.addIfNotAlreadyThere (envToken);

    options.upstreamUrl = environment ("TONEHAVEN_DEV_UPSTREAM");
    options.upstreamKey = environment ("TONEHAVEN_DEV_UPSTREAM_KEY");
    options.upstreamModel = environment ("TONEHAVEN_DEV_UPSTREAM_MODEL");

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
    if (options.upstreamUrl.isNotEmpty())
        std::printf ("forwarding chat to %s\n", options.upstreamUrl.toRawUTF8());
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
