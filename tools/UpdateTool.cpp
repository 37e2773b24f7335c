// tonehaven-update: the plug-in's own version check, download, verification and install, from a
// terminal.
#include "service/ServiceEndpoints.h"
#include "update/InstalledPluginVersion.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDownloader.h"
#include "TerminalProgress.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <memory>

namespace
{
    // The exit codes listed here are the ones main returns: 0, 3 and 1, plus 2 from usageError for
    // bad arguments.
    void printUsage (std::ostream& out)
    {
        out << "usage: tonehaven-update [--service URL] --check | --install\n"
               "  --service URL   origin of the service (default: " << ServiceEndpoints::builtIn().webOrigin << ")\n"
               "  --check         ask whether the installed plug-in is current: exit 0 when it is,\n"
               "                  3 when an update is offered, 1 when the service gave no answer\n"
               "  --install       download, verify and install an offered update into ~/.vst3 and\n"
               "                  ~/.local/bin: exit 0 when up to date or installed, 1 on failure\n"
               "  --help, -h      this text\n"
               "  --version       the program's version\n";
    }

    int usageError (const juce::String& problem)
    {
        std::cerr << "tonehaven-update: " << problem << "\n";
        printUsage (std::cerr);
        return 2;
    }

    int fail (const juce::String& why)
    {
        std::cerr << "tonehaven-update: " << why << "\n";
        return 1;
    }

    /** The version the service is told about: the installed plug-in's, else this build's. */
    juce::String installedVersion (const UpdateInstaller::Destinations& destinations)
    {
        // An empty reading falls back to the version this program was built as.
        const auto version = InstalledPluginVersion::readVersion (destinations.bundle());
        return version.isNotEmpty() ? version : juce::String (UpdateChecker::buildVersion);
    }

    /** Follows the downloader until its progress satisfies done. */
    struct Follower final : UpdateDownloader::Listener
    {
        explicit Follower (UpdateDownloader& d) : downloader (d) { downloader.addListener (this); }
        ~Follower() override { downloader.removeListener (this); }

        // Every report is kept as latest. The terminal line is updated only in phase 1 and only
        // while a TerminalProgress is attached, and main drops it once the download stage ends.
        void downloadProgressChanged (const UpdateDownloader::Progress& p) override
        {
            latest = p;
            if (p.phase == 1 && progress != nullptr)
                progress->update ((double) p.bytesDone, (double) p.totalBytes);
        }

        // Pumps the message loop in 20 ms slices, so the downloader's reports arrive as listener
        // calls, until done accepts the latest one. There is no time limit.
        UpdateDownloader::Progress waitUntil (const std::function<bool (const UpdateDownloader::Progress&)>& done)
        {
            while (! done (latest))
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return latest;
        }

        UpdateDownloader& downloader;
        UpdateDownloader::Progress latest;
        std::unique_ptr<TerminalProgress> progress;
    };
}

int main (int argc, char** argv)
{
    juce::String service;
    bool check = false, install = false;

    // --help and --version end the program at once wherever they appear. A repeated --service
    // keeps the last address.
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }
        if (arg == "--version")
        {
            std::cout << "tonehaven-update " << UpdateChecker::buildVersion << "\n";
            return 0;
        }
        if (arg == "--service")
        {
            if (i + 1 >= argc)
                return usageError ("--service needs an address");
            service = juce::String::fromUTF8 (argv[++i]).trim();
        }
        else if (arg == "--check")   check = true;
        else if (arg == "--install") install = true;
        else                         return usageError ("unknown option " + arg);
    }
    // True when both options or neither were given.
    if (check == install)
        return usageError ("give one of --check and --install");

    // Both origins are overridden before the JUCE runtime starts and before any request is made.
    // An address that fails the secure check ends with exit 1.
    if (service.isNotEmpty())
    {
        if (! ServiceEndpoints::isSecureAddress (service))
            return fail (ServiceEndpoints::insecureAddressError (service));
        auto settings = ServiceEndpoints::builtIn();
        settings.webOrigin = service;
        settings.siteOrigin = service;
        ServiceEndpoints::setOverrides (settings);
    }

    // This creates the message manager that the follower's dispatch loop needs.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto destinations = UpdateInstaller::Destinations::forUser();
    const auto version = installedVersion (destinations);

    juce::String error;
    // When there is no verdict, error holds fetchVerdict's reason and the exit code is 1.
    const auto verdict = UpdateChecker::fetchVerdict (version, &error);
    if (! verdict.has_value())
        return fail (error);

    // Status 1 is reported as up to date. In the check output, status 3 is called required and any
    // other status is called recommended.
    if (verdict->status == 1)
    {
        std::cout << "Tonehaven " << version << " is up to date\n";
        return 0;
    }
    // The latest version is preferred, and the minimum is used when latest is empty.
    const auto offered = verdict->latestVersion.isNotEmpty() ? verdict->latestVersion : verdict->minimumVersion;
    if (check)
    {
        std::cout << "Tonehaven " << offered << " is available (" << (verdict->status == 3 ? "required" : "recommended")
                  << "); installed: " << version << "\n";
        return 3;
    }

    int exitCode = 1;
    {
        UpdateDownloader downloader;
        downloader.setDestinations (destinations);
        downloader.setRevealsSetAsidePackages (false);
        Follower follower (downloader);
        follower.progress = std::make_unique<TerminalProgress> ("downloading Tonehaven " + offered);

        downloader.start (verdict->downloadUrl, verdict->sha256, offered, verdict->fileSize, verdict->signature);
        // Only phase 3 goes on to the installer. Phase 4 is reported as installed, and any other
        // phase is reported as a failure with its error text.
        auto p = follower.waitUntil ([] (const UpdateDownloader::Progress& q) { return q.phase >= 3; });
        // Dropping the progress clears its terminal line before anything else is printed.
        follower.progress.reset();

        if (p.phase == 3)
        {
            downloader.launchInstaller();
            // Waits until the phase is 4 or beyond and installing is no longer set.
            p = follower.waitUntil ([] (const UpdateDownloader::Progress& q) { return q.phase >= 4 && ! q.installing; });
        }

        if (p.phase == 4)
        {
            // The version is read again from the bundle, so the message reports what is on disk
            // after installing.
            std::cout << "installed Tonehaven " << InstalledPluginVersion::readVersion (destinations.bundle()) << " in "
                      << destinations.bundle().getFullPathName() << "\n";
            std::cout << "Restart your DAW to load the new version.\n";
            exitCode = 0;
        }
        else
        {
            std::cerr << "tonehaven-update: " << p.errorText << "\n";
            // When the downloader kept a package aside, its path is printed along with the error.
            if (p.setAsideFile.isNotEmpty())
                std::cerr << "tonehaven-update: the unverified package was kept at " << p.setAsideFile << " and not installed\n";
        }
    }
    return exitCode;
}
