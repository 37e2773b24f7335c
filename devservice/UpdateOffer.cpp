/*
 * Builds, signs and serves an update package for a locally offered version. prepare copies the
 * built plug-in bundle, and the standalone app when one exists, into a temporary stage, writes the
 * offered version into the staged copies and strips their binaries. It then packs them with tar
 * and gzip, signs the archive, and keeps its bytes, digest and signature in memory. verdict and
 * package read that state under the same mutex that prepare holds for its whole run. verdict names
 * the package by origin, downloadsPath and packageName, and package hands the bytes out only under
 * that exact name, so prepare must come first.
 */
#include "devservice/UpdateOffer.h"

#include "devservice/JsonBuild.h"
#include "update/InstalledPluginVersion.h"
#include "update/PackageSignature.h"
#include "update/UpdateChecker.h"

#include <openssl/evp.h>

namespace
{
    // Runs an external tool with its stderr captured and allows it up to 300000 ms (five minutes).
    // When the start fails, or the tool times out or exits non-zero, error receives the tool name
    // and its trimmed output.
    bool run (const juce::StringArray& command, juce::String& error)
    {
        juce::ChildProcess child;
        if (! child.start (command, juce::ChildProcess::wantStdErr))
        {
            error = "cannot run " + command[0];
            return false;
        }
        const auto output = child.readAllProcessOutput();
        if (! child.waitForProcessToFinish (300000) || child.getExitCode() != 0)
        {
            error = command[0] + " failed: " + output.trim();
            return false;
        }
        return true;
    }

    // SHA-256 of the bytes: EVP_Digest fills the 32-byte buffer and sets length to 32, which gives
    // 64 hex characters with no separators.
    juce::String sha256Of (const std::string& bytes)
    {
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_Digest (bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        return juce::String::toHexString (digest, (int) length, 0);
    }
}

juce::String UpdateOffer::packageName() const
{
    return "Tonehaven-" + settings.offeredVersion.retainCharacters ("0123456789.-_") + "-linux.tar.gz";
}

// Settings are replaced and any old package is dropped before any check runs. After a failed or
// version-less prepare, verdict answers "ok" and package serves nothing. A blank version returns
// true without building anything.
bool UpdateOffer::prepare (const Settings& s, juce::String& error)
{
    std::lock_guard<std::mutex> l (lock);
    settings = s;
    packageBytes.clear();
    if (s.offeredVersion.trim().isEmpty())
        return true;

    const auto bundle = s.artefactsDir.getChildFile ("VST3/Tonehaven.vst3");
    const auto app = s.artefactsDir.getChildFile ("Standalone/Tonehaven");
    if (! bundle.isDirectory())
    {
        error = "no plug-in bundle in " + s.artefactsDir.getFullPathName() + " (build the plug-in first)";
        return false;
    }
    if (! s.signingKey.existsAsFile())
    {
        error = "no signing key at " + s.signingKey.getFullPathName();
        return false;
    }

    // The stage is a fresh temporary directory. Cleanup deletes it on every return, including
    // success, because by then the archive bytes are held in memory.
    const auto stage = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("tonehaven-package-", {}, false);
    struct Cleanup { juce::File dir; ~Cleanup() { dir.deleteRecursively(); } } cleanup { stage };
    const auto stagedBundle = stage.getChildFile ("Tonehaven.vst3");
    if (! stage.createDirectory() || ! bundle.copyDirectoryTo (stagedBundle))
    {
        error = "cannot copy the bundle";
        return false;
    }
    // Version text is written only into the staged copies, which leaves the build artefacts
    // untouched.
    const auto versionText = InstalledPluginVersion::versionFileText (s.offeredVersion);
    InstalledPluginVersion::versionFileOf (stagedBundle).replaceWithText (versionText, false, false, "\n");

    juce::StringArray entries { "Tonehaven.vst3" };
    for (auto& module : stagedBundle.findChildFiles (juce::File::findFiles, true, "*.so"))
        run ({ "strip", "--strip-unneeded", module.getFullPathName() }, error);
    if (app.existsAsFile())
    {
        const auto stagedApp = stage.getChildFile ("Tonehaven");
        // strip writes a stripped copy into the stage. When strip cannot run or fails, the app is
        // copied unchanged instead, and it is made executable in both cases.
        if (! run ({ "strip", "--strip-all", "-o", stagedApp.getFullPathName(), app.getFullPathName() }, error))
            app.copyFileTo (stagedApp);
        stagedApp.setExecutePermission (true);
        InstalledPluginVersion::versionFileOf (stagedApp).replaceWithText (versionText, false, false, "\n");
        entries.addArray ({ "Tonehaven", "Tonehaven.Info.plist" });
    }

    const auto archive = stage.getChildFile ("package.tar.gz");
    // --directory makes the archive entries relative names. The archive sits inside the stage but
    // is not in entries, so it never packs itself.
    juce::StringArray tar { "tar", "--create", "--gzip", "--file", archive.getFullPathName(), "--directory", stage.getFullPathName() };
    tar.addArray (entries);
    if (! run (tar, error))
        return false;

    // The signature covers the archive file as written. An empty signature counts as a signing
    // failure.
    signature = PackageSignature::signFile (archive, s.signingKey);
    juce::MemoryBlock data;
    if (signature.isEmpty() || ! archive.loadFileAsData (data))
    {
        error = "cannot sign the package with " + s.signingKey.getFullPathName();
        return false;
    }
    packageBytes.assign (static_cast<const char*> (data.getData()), data.getSize());
    // XOR with 0x5a always changes the middle byte; with 1001 bytes, index 500 is flipped. The
    // digest is taken afterwards, so sha256 matches the served bytes while signature still matches
    // the untouched archive.
    if (s.tampered)
        packageBytes[packageBytes.size() / 2] = (char) (packageBytes[packageBytes.size() / 2] ^ 0x5a);
    sha256 = sha256Of (packageBytes);
    return true;
}

// A blank client version falls back to the build's own version. The answer is "ok" unless a
// package exists and the client version compares lower than the offered one. For example, client
// "1.2.0" with offered "1.3.0" and required false gives "update_recommended" with minimum_version
// "1.2.0". The platforms entry is keyed by os, or by "linux" when os is empty.
std::string UpdateOffer::verdict (const juce::String& clientVersion, const juce::String& os, const juce::String& origin) const
{
    using JsonBuild::object;
    std::lock_guard<std::mutex> l (lock);
    const auto client = clientVersion.trim().isNotEmpty() ? clientVersion.trim() : juce::String (UpdateChecker::buildVersion);
    const auto offered = settings.offeredVersion.trim();

    if (offered.isEmpty() || packageBytes.empty() || InstalledPluginVersion::compare (client, offered) >= 0)
        return JsonText::toString (object ({ { "status", "ok" }, { "current_version", client },
                                             { "latest_version", offered.isNotEmpty() ? offered : client } })).toStdString();

    const auto url = origin + downloadsPath + packageName();
    const auto size = (juce::int64) packageBytes.size();
    auto platform = object ({ { "url", url }, { "sha256", sha256 }, { "size", size }, { "signature", signature } });
    auto platforms = object ({});
    platforms.getDynamicObject()->setProperty (juce::Identifier (os.isNotEmpty() ? os : juce::String ("linux")), platform);
    return JsonText::toString (object ({
        { "status", settings.required ? "update_required" : "update_recommended" },
        { "current_version", client },
        { "latest_version", offered },
        { "minimum_version", settings.required ? offered : client },
        { "download_url", url },
        { "sha256", sha256 },
        { "file_size", size },
        { "signature", signature },
        { "release_notes_url", origin + "/releases/" + offered },
        { "message", "" },
        { "platforms", platforms } })).toStdString();
}

// The name must equal packageName() exactly. On a match the whole package is copied into bytes.
bool UpdateOffer::package (const juce::String& name, std::string& bytes) const
{
    std::lock_guard<std::mutex> l (lock);
    if (packageBytes.empty() || name != packageName())
        return false;
    bytes = packageBytes;
    return true;
}
