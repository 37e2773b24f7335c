// tonehaven-update end to end: the local service offers a newer version with a package made from
// this build, and the tool checks, downloads, verifies and installs it in a scratch home.
#include "UpdateTestSupport.h"
#include "support/TempDir.h"
#include "update/InstalledPluginVersion.h"
#include "update/PackageSignature.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    struct Run
    {
        int exitCode = -1;
        juce::String out, err;
    };

    /** Runs the tool with HOME set to home; stdout and stderr apart (stderr through a file). */
    Run runTool (const juce::File& home, const juce::StringArray& args)
    {
        const auto errFile = home.getSiblingFile (home.getFileName() + "-stderr.txt");
        // The paths and arguments reach the script as its own arguments, never inside its text.
        juce::StringArray command { "sh", "-c", "home=\"$1\"; tool=\"$2\"; err=\"$3\"; shift 3; HOME=\"$home\" exec \"$tool\" \"$@\" 2>\"$err\"", "sh" };
        command.addArray (juce::StringArray { home.getFullPathName(), juce::String (TONEHAVEN_UPDATE_TOOL), errFile.getFullPathName() });
        command.addArray (args);
        juce::ChildProcess child;
        Run r;
        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return r;
        r.out = child.readAllProcessOutput();
        if (child.waitForProcessToFinish (180000))
            r.exitCode = (int) child.getExitCode();
        r.err = errFile.loadFileAsString();
        errFile.deleteFile();
        return r;
    }

    /** The local service as its own process; its origin is read from its first line. */
    struct ServiceProcess
    {
        explicit ServiceProcess (const juce::StringArray& extraArgs)
        {
            juce::StringArray command { TONEHAVEN_DEVSERVICE_PATH, "--port", "0" };
            command.addArray (extraArgs);
            if (! process.start (command, juce::ChildProcess::wantStdOut))
                return;
            juce::String line;
            char c = 0;
            while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
                line += c;
            if (line.startsWith ("listening on "))
                origin = line.fromFirstOccurrenceOf ("listening on ", false, false).trim();
        }

        ~ServiceProcess() { process.kill(); }

        juce::ChildProcess process;
        juce::String origin;
    };

    bool buildUsesTheDevelopmentKey()
    {
        return PackageSignature::publicKeyOf (juce::File (TONEHAVEN_DEV_SIGNING_KEY_FILE)) == PackageSignature::builtInPublicKey();
    }
}

TEST (UpdateTool, InstallsTheOfferedVersionAndRefusesATamperedOne)
{
    if (! buildUsesTheDevelopmentKey())
        GTEST_SKIP() << "this build trusts a release key; the local service signs with the development key";

    testsupport::TempDir scratch;
    const auto home = scratch.file ("home");
    const auto bundle = home.getChildFile (".vst3/Tonehaven.vst3");
    testsupport::makeFakeBundle (bundle, UpdateChecker::buildVersion, "installed module");

    {
        ServiceProcess tampered ({ "--offer-version", "9.1.0", "--tampered-package" });
        ASSERT_TRUE (tampered.origin.isNotEmpty());
        const auto before = testsupport::treeFingerprint (home);

        const auto check = runTool (home, { "--service", tampered.origin, "--check" });
        EXPECT_EQ (check.exitCode, 3) << check.err;
        EXPECT_TRUE (check.out.contains ("9.1.0")) << check.out;

        const auto refused = runTool (home, { "--service", tampered.origin, "--install" });
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_TRUE (refused.err.contains ("signature couldn't be verified")) << refused.err;
        // Byte for byte what was installed before (the set-aside download lives in the cache).
        juce::String installedNow;
        for (auto& line : juce::StringArray::fromLines (testsupport::treeFingerprint (home)))
            if (line.startsWith (".vst3/") || line.startsWith (".local/"))
                installedNow << line << "\n";
        EXPECT_EQ (installedNow, before);
        EXPECT_FALSE (home.getChildFile (".local/bin/tonehaven").exists());
    }

    ServiceProcess service ({ "--offer-version", "9.1.0" });
    ASSERT_TRUE (service.origin.isNotEmpty());
    const auto installed = runTool (home, { "--service", service.origin, "--install" });
    ASSERT_EQ (installed.exitCode, 0) << installed.err << installed.out;
    EXPECT_TRUE (installed.out.contains ("installed Tonehaven 9.1.0")) << installed.out;
    // Progress goes to stderr only on a terminal.
    EXPECT_FALSE (installed.err.contains ("%")) << installed.err;

    EXPECT_EQ (InstalledPluginVersion::readVersion (bundle), "9.1.0");
    const auto module = bundle.getChildFile ("Contents/x86_64-linux/Tonehaven.so");
    ASSERT_TRUE (module.existsAsFile());
    EXPECT_GT (module.getSize(), 100000);
    EXPECT_EQ (InstalledPluginVersion::readVersion (home.getChildFile (".local/bin/tonehaven")), "9.1.0");
    // Only the bundle is left in the plug-in folder: no staging folder a host might scan.
    EXPECT_EQ (home.getChildFile (".vst3").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    const auto again = runTool (home, { "--service", service.origin, "--install" });
    EXPECT_EQ (again.exitCode, 0) << again.err;
    EXPECT_TRUE (again.out.contains ("9.1.0 is up to date")) << again.out;
}

TEST (UpdateTool, ExplainsItsUsageAndFailures)
{
    testsupport::TempDir scratch;
    struct Case { juce::StringArray args; int exitCode; const char* out; const char* err; };
    const Case cases[] = {
        { { "--help" }, 0, "usage: tonehaven-update", "" },
        { { "--version" }, 0, "tonehaven-update ", "" },
        { {}, 2, "", "give one of --check and --install" },
        { { "--check", "--install" }, 2, "", "give one of --check and --install" },
        { { "--bogus" }, 2, "", "unknown option --bogus" },
        { { "--service", "http://example.com", "--check" }, 1, "", "must use https" },
        { { "--service", "http://127.0.0.1:9", "--check" }, 1, "", "Couldn't reach the version check" },
    };
    for (auto& c : cases)
    {
        const auto r = runTool (scratch.path(), c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ") << r.err;
        EXPECT_TRUE (r.out.contains (c.out)) << r.out;
        EXPECT_TRUE (r.err.contains (c.err)) << r.err;
    }
}
