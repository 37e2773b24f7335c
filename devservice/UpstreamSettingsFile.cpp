/*
 * Reads and writes the remembered model-server settings as a small JSON object. load turns the
 * file's text into a Saved through interpret. When the text is not blank but cannot be
 * interpreted, load renames the file aside under a millisecond stamp, so a later save starts fresh
 * instead of overwriting it. save builds the object with a version field and hands it to
 * JsonFiles::replaceAtomically with mode 0600.
 */
#include "devservice/UpstreamSettingsFile.h"

#include "base/JsonFiles.h"
#include "base/JsonText.h"

#include <sys/stat.h>

namespace
{
    constexpr int formatVersion = 1;

    /** The settings in a parsed file, or nothing when a field has the wrong type or the address
        is missing. */
    std::optional<UpstreamSettingsFile::Saved> interpret (const juce::var& object)
    {
        if (object.getDynamicObject() == nullptr || object.isArray())
            return std::nullopt;
        // The types are checked before reading: without this, a number under "url" would be turned
        // into text by toString and accepted as an address.
        for (auto* name : { "url", "model", "keyFile" })
            if (object.hasProperty (name) && ! object[name].isString())
                return std::nullopt;
        // Absent properties read as empty strings here, and a url of only spaces is trimmed to
        // empty and refused below.
        UpstreamSettingsFile::Saved saved { object["url"].toString().trim(), object["model"].toString().trim(),
                                            object["keyFile"].toString().trim() };
        if (saved.url.isEmpty())
            return std::nullopt;
        return saved;
    }
}

UpstreamSettingsFile::UpstreamSettingsFile (juce::File location) : file (std::move (location)) {}

juce::File UpstreamSettingsFile::defaultLocation()
{
    auto base = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative XDG_CONFIG_HOME is not a place to keep settings: it is ignored, as desktop programs do.
    auto folder = juce::File::isAbsolutePath (base) ? juce::File (base)
                                                    : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return folder.getChildFile ("tonehaven").getChildFile ("upstream.json");
}

UpstreamSettingsFile::Loaded UpstreamSettingsFile::load (juce::int64 nowMs) const
{
    if (! file.existsAsFile())
        return {};
    const auto text = file.loadFileAsString();
    // A blank or whitespace-only file counts as no settings rather than damage, so it is left
    // where it is.
    if (text.trim().isEmpty())
        return {};

    if (auto saved = interpret (JsonText::parse (text)))
        return { saved, {} };

    auto aside = file.getSiblingFile (file.getFileName() + ".damaged-" + juce::String (nowMs));
    // The stamp counts up until a free name is found, e.g. nowMs 5000 taken gives
    // "upstream.json.damaged-5001".
    for (auto stamp = nowMs; aside.exists(); ++stamp)
        aside = file.getSiblingFile (file.getFileName() + ".damaged-" + juce::String (stamp));
    // When the rename fails, the damaged file stays in place and the message says so.
    if (! file.moveFileTo (aside))
        return { std::nullopt, "the settings file " + file.getFullPathName() + " is damaged and could not be moved aside;"
                               " it is ignored" };
    return { std::nullopt, "the settings file " + file.getFullPathName() + " is damaged; it was moved to "
                           + aside.getFullPathName() + " and is ignored" };
}

bool UpstreamSettingsFile::save (const Saved& settings, juce::String& error) const
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    auto* o = new juce::DynamicObject();
    o->setProperty ("version", formatVersion);
    o->setProperty ("url", settings.url);
    // An empty model or keyFile is left out of the file, and interpret reads an absent one back as
    // empty, so both round-trip unchanged.
    if (settings.model.isNotEmpty())
        o->setProperty ("model", settings.model);
    if (settings.keyFile.isNotEmpty())
        o->setProperty ("keyFile", settings.keyFile);

    if (! JsonFiles::replaceAtomically (file, JsonFiles::toFileText (juce::var (o)), 0600))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
