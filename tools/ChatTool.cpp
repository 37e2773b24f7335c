// tonehaven-chat: runs one chat turn through the plug-in's own processor against the configured
// service and prints the answer as it streams in, then who wrote it when the service says; --sign-in and --sign-out manage the session the
// turns (and the plug-in) use.
#include "analysis/AudioAnalyzer.h"
#include "plugin/PluginProcessor.h"
#include "plugin/attach/AttachmentIntake.h"
#include "service/AnswerOrigin.h"
#include "service/ServiceEndpoints.h"
#include "update/UpdateChecker.h"
#include "TerminalProgress.h"
#include "SignInCommand.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
    // Takes the stream so that --help can print to stdout and usage errors to stderr. The default
    // shown is the built-in web origin, because every usage call happens before any --service
    // override is applied.
    void printUsage (std::ostream& out)
    {
        out << "usage: tonehaven-chat [--service URL] [--api-key KEY] [--image PATH]... [--audio PATH] \"question\"\n"
               "       tonehaven-chat [--service URL] --sign-in | --sign-out\n"
               "  --service URL   the service for every address: API, pages and sign-in (default: " << ServiceEndpoints::builtIn().webOrigin << ")\n"
               "  --sign-in       sign in through the browser; later turns use the saved session\n"
               "  --sign-out      end the saved session\n"
               "  --api-key KEY   development key, honoured only for a service on this computer (default: $TONEHAVEN_API_KEY)\n"
               "  --image PATH    attach an image (up to four are sent)\n"
               "  --audio PATH    attach a mix (WAV or MP3): it is measured and uploaded first\n"
               "  --help, -h      this text\n"
               "  --version       the program's version\n";
    }

    // Returns 2 so that callers can write "return usageError (...)". This keeps misuse apart from
    // the 1 that file, measurement and turn failures return.
    int usageError (const juce::String& problem)
    {
        std::cerr << "tonehaven-chat: " << problem << "\n";
        printUsage (std::cerr);
        return 2;
    }

    /** Uploads the mix before its turn (the turn then refers to the stored copy); false, with the
        reason on stderr, when it could not be stored. */
    bool uploadMix (TonehavenAudioProcessor& processor, const juce::File& mix)
    {
        // The bar lives until the function returns; upload fractions are shown against a total of
        // 1.0.
        TerminalProgress progress ("uploading " + mix.getFileName());
        bool done = false, ok = false;
        juce::String error;
        // The format comes from the extension alone, ignoring case: "Mix.MP3" is sent as "mp3",
        // and any other extension as "wav".
        processor.uploadAudioFileAsync (mix, mix.getFileExtension().toLowerCase() == ".mp3" ? "mp3" : "wav",
            [&progress] (double fraction) { progress.update (fraction, 1.0); },
            [&] (bool succeeded, const juce::String&, const juce::String& why) { ok = succeeded; error = why; done = true; },
            std::make_shared<std::atomic<bool>> (false));
        // Pumps the message loop in 20 ms slices with no timeout, so the tool waits as long as the
        // upload takes.
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (! ok)
            std::cerr << "tonehaven-chat: the mix could not be uploaded: " << error << "\n";
        return ok;
    }
}

// Parses everything and runs every check before the JUCE runtime starts. Sign-in or sign-out, or
// else exactly one chat turn, then runs inside that runtime.
int main (int argc, char** argv)
{
    juce::String service, question;
    // The environment key is only a default: a later --api-key replaces it, and an --api-key given
    // as the last word leaves it empty.
    juce::String apiKey = juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_API_KEY", {});
    juce::StringArray images;
    juce::File audio;
    bool signIn = false, signOut = false;

    // Arguments and paths are UTF-8, whatever the locale says.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        // Consumes the next word by advancing i. At the end of the arguments it yields an empty
        // string, which the option handlers treat as missing or empty.
        auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };

        // Words that are not options, a bare "-", and every word after "--" join the question with
        // single spaces. For example, `how loud -- -is it` gives "how loud -is it".
        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
        {
            question << (question.isEmpty() ? "" : " ") << arg;
            continue;
        }
        if (arg == "--")              optionsEnded = true;
        else if (arg == "--service")  service = value();
        else if (arg == "--api-key")  apiKey = value();
        else if (arg == "--sign-in")  signIn = true;
        else if (arg == "--sign-out") signOut = true;
        else if (arg == "--image")
        {
            const auto path = value();
            // Relative paths resolve against the working directory; the full path is what is
            // stored and sent.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            // A file named on the command line that cannot be sent is an error, not a silent drop.
            if (path.isEmpty() || ! file.existsAsFile() || ! file.hasReadAccess())
            {
                std::cerr << "tonehaven-chat: cannot read the image " << path.toStdString() << "\n";
                return 1;
            }
            images.add (file.getFullPathName());
        }
        else if (arg == "--audio")
        {
            const auto path = value();
            if (path.isEmpty())
                return usageError ("--audio needs a file");
            // An audio file equal to a default juce::File means "not given yet"; this test is used
            // the same way throughout main.
            if (audio != juce::File())
                return usageError ("only one audio file can be attached per message");
            audio = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (! audio.existsAsFile() || ! audio.hasReadAccess())
            {
                std::cerr << "tonehaven-chat: cannot read the audio file " << path.toStdString() << "\n";
                return 1;
            }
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

    if (signIn || signOut)
    {
        if (signIn && signOut)
            return usageError ("--sign-in and --sign-out exclude each other");
        // Sign-in and sign-out must stand alone; a question or any attachment is refused before
        // any session work starts.
        if (question.isNotEmpty() || ! images.isEmpty() || audio != juce::File())
            return usageError ("--sign-in and --sign-out take no question or attachments");
    }
    else if (question.trim().isEmpty())
        return usageError ("no question given");
    // Checked after the mode checks, so in practice it only affects chat turns.
    if (audio != juce::File() && ! images.isEmpty())
        return usageError ("a message can include audio files or images, but not both");

    // The checks the window makes before a mix becomes an attachment.
    Tonehaven::AudioMeasurements measurements;
    if (audio != juce::File())
    {
        // Runs the same intake decision as the editor window on the single path, and reports only
        // the first rejection.
        const auto outcome = AttachmentIntake::decide ({ audio.getFullPathName() }, {}, AttachmentIntake::readDuration);
        if (! outcome.rejections.empty())
        {
            std::cerr << "tonehaven-chat: " << audio.getFileName() << ": " << outcome.rejections.front().reason << "\n";
            return 1;
        }

        TerminalProgress progress ("analysing " + audio.getFileName());
        // Measures synchronously before any network work, so a mix that cannot be analysed fails
        // without an upload.
        measurements = Tonehaven::analyzeAudioFileSync (audio, nullptr, [&progress] (double done, double total) { progress.update (done, total); });
        if (! measurements.valid)
        {
            std::cerr << "tonehaven-chat: " << audio.getFileName() << ": cannot be measured (" << measurements.error << ")\n";
            return 1;
        }
    }

    // The address is checked before it is applied; an empty --service skips both steps and keeps
    // the built-in endpoints.
    if (service.isNotEmpty() && ! ServiceEndpoints::isSecureAddress (service))
    {
        std::cerr << "tonehaven-chat: " << ServiceEndpoints::insecureAddressError (service) << "\n";
        return 1;
    }
    if (service.isNotEmpty())
    {
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = settings.siteOrigin = settings.authBaseUrl = service.trimCharactersAtEnd ("/");
        ServiceEndpoints::setOverrides (settings);
    }

    // Starts the message manager that every dispatch loop below needs. It is declared after all
    // the parsing so that usage errors exit without initialising the GUI runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (signIn)
        return SignInCommand::signIn (std::cout, std::cerr);
    if (signOut)
        return SignInCommand::signOut (std::cout, std::cerr);

    // Stays 1 unless the completion callback runs. Each path through the loop sets finished, so
    // the loop below ends.
    int exitCode = 1;
    bool finished = false;
    {
        // The inner scope destroys the processor before juceRuntime, including on the early return
        // after a failed upload.
        TonehavenAudioProcessor processor;
        processor.setApiKey (apiKey);
        // A development key also opens the local search proxy, so a turn can run its web search.
        if (processor.isDevelopmentKeyHonoured())
            processor.getTavilyClient()->setUserAccessToken (apiKey);


        if (audio != juce::File() && ! uploadMix (processor, audio))
            return 1;

        juce::StringArray audioPaths;
        if (audio != juce::File())
            audioPaths.add (audio.getFullPathName());

        bool printedAnything = false;
        // The callbacks capture locals by reference, which holds because the loop below does not
        // leave this scope until one of them sets finished. Chunks are flushed as they arrive, so
        // the answer appears while it streams.
        processor.streamChatRequest (question, {}, images, audioPaths, false,
            [&] (const juce::String& text) { std::cout << text.toStdString() << std::flush; printedAnything = true; },
            [&]
            {
                std::cout << std::endl;
                // Said only when the service tells who wrote the answer.
                const auto author = AnswerOrigin::describe (processor.getOpenAIClient()->getLastAnsweredBy());
                if (author.isNotEmpty())
                    std::cout << "\n\xe2\x80\x94 " << author.toStdString() << std::endl;
                exitCode = 0;
                finished = true;
            },
            [&] (const juce::String& error)
            {
                // A cut-off answer ends its line before the error is told.
                if (printedAnything)
                    std::cout << std::endl;
                // stdout is flushed before the error goes to stderr, so on a shared terminal the
                // partial answer appears above the error.
                std::cout << std::flush;
                std::cerr << error.toStdString() << std::endl;
                exitCode = 1;
                finished = true;
            },
            measurements.valid ? measurements.toPromptBlock() : juce::String(), {}, nullptr);

        // There is no timeout: the turn runs until the completion or the error callback fires.
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // Reached only after the processor has been destroyed at the end of the scope above.
    return exitCode;
}
