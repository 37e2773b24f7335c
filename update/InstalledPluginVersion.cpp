/*
 * Finds the bundle that a module file belongs to and reads, writes and compares its version
 * string. bundleContaining walks up from a module file to the first folder with a plug-in suffix.
 * versionFileOf maps that result to Contents/Info.plist or to a sibling '.Info.plist' file.
 * readVersion loads that file and hands it to parseShortVersion, which tries a real XML parse
 * first and falls back to a raw text scan. compare orders versions by their first three numeric
 * parts.
 */
#include "update/InstalledPluginVersion.h"

#include "base/Utf8Text.h"

#include <array>
#include <cstring>

namespace
{
    constexpr const char* versionKey = "CFBundleShortVersionString";
    constexpr const char* versionFileSuffix = ".Info.plist";

    juce::String fromXml (const juce::String& text)
    {
        auto root = juce::XmlDocument::parse (text);
        if (root == nullptr)
            return {};
        // The dict is either the root itself or a direct child of the root; a dict nested any
        // deeper is not searched.
        auto* dict = root->hasTagName ("dict") ? root.get() : root->getChildByName ("dict");
        if (dict == nullptr)
            return {};

        // armed means the previous sibling was the version key, so this element is its value. A
        // blank or non-string value disarms, and the scan goes on.
        bool armed = false;
        for (auto* child : dict->getChildIterator())
        {
            if (armed)
            {
                const auto value = child->getAllSubText().trim();
                if (child->hasTagName ("string") && value.isNotEmpty())
                    return value;
                armed = false;
            }
            if (child->hasTagName ("key") && child->getAllSubText().trim() == versionKey)
                armed = true;
        }
        return {};
    }

    // For text that is not well-formed XML: the first run of digits and dots with a dot and a
    // digit in the 256 characters after the key.
    juce::String fromRawText (const juce::String& text)
    {
        const int at = text.indexOf (versionKey);
        if (at < 0)
            return {};
        // The trailing space ends any run at the window's edge, so that run still gets tested.
        // Example: a key followed by '</key><string>1.4.2</string>' leaves the run empty until
        // '1.4.2', which the '<' after it returns.
        const auto window = text.substring (at + (int) std::strlen (versionKey)).substring (0, 256) + " ";
        juce::String run;
        for (auto c : window)
        {
            if (juce::CharacterFunctions::isDigit (c) || c == '.')
            {
                run += c;
                continue;
            }
            if (run.containsChar ('.') && run.containsAnyOf ("0123456789"))
                return run;
            run = {};
        }
        return {};
    }
}

bool InstalledPluginVersion::isPluginBundleName (const juce::String& name)
{
    for (auto* suffix : { ".component", ".vst3", ".aaxplugin", ".appex", ".app" })
        if (name.endsWithIgnoreCase (suffix))
            return true;
    return false;
}

juce::File InstalledPluginVersion::bundleContaining (const juce::File& moduleFile)
{
    auto dir = moduleFile.getParentDirectory();
    // Stops after eight levels or at the filesystem root, where a folder is its own parent.
    for (int i = 0; i < 8 && dir != dir.getParentDirectory(); ++i, dir = dir.getParentDirectory())
        if (isPluginBundleName (dir.getFileName()))
            return dir;

    // A file outside any bundle counts only when its sibling '.Info.plist' exists.
    if (moduleFile.existsAsFile() && versionFileOf (moduleFile).existsAsFile())
        return moduleFile;
    return {};
}

juce::File InstalledPluginVersion::runningBundle()
{
    // The module this code is in: the plug-in's shared object inside a host, else the app.
    return bundleContaining (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::File InstalledPluginVersion::versionFileOf (const juce::File& bundle)
{
    if (bundle == juce::File())
        return {};
    // A name with a bundle suffix gets the Contents/Info.plist form even when that folder does not
    // exist.
    if (bundle.isDirectory() || isPluginBundleName (bundle.getFileName()))
        return bundle.getChildFile ("Contents").getChildFile ("Info.plist");
    return bundle.getSiblingFile (bundle.getFileName() + versionFileSuffix);
}

juce::String InstalledPluginVersion::readVersion (const juce::File& bundle)
{
    const auto file = versionFileOf (bundle);
    // Files over 1 MiB are not read.
    if (! file.existsAsFile() || file.getSize() > 1024 * 1024)
        return {};
    const auto text = Utf8Text::loadFile (file);
    return text.isEmpty() ? juce::String() : parseShortVersion (text);
}

juce::String InstalledPluginVersion::parseShortVersion (const juce::String& plistText)
{
    auto version = fromXml (plistText);
    return version.isNotEmpty() ? version : fromRawText (plistText);
}

juce::String InstalledPluginVersion::versionFileText (const juce::String& version)
{
    // The ampersand is escaped first, so the entities added after it are not escaped twice.
    const auto escaped = version.trim().replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "  <key>CFBundleName</key>\n"
           "  <string>Tonehaven</string>\n"
           "  <key>CFBundleShortVersionString</key>\n"
           "  <string>" + escaped + "</string>\n"
           "  <key>CFBundleVersion</key>\n"
           "  <string>" + escaped + "</string>\n"
           "</dict>\n"
           "</plist>\n";
}

int InstalledPluginVersion::compare (const juce::String& a, const juce::String& b)
{
    auto components = [] (const juce::String& v)
    {
        auto parts = juce::StringArray::fromTokens (v.trim(), ".", "");
        std::array<juce::int64, 3> values {};
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            values[(size_t) i] = parts[i].initialSectionContainingOnly ("0123456789").getLargeIntValue();
        return values;
    };
    const auto x = components (a), y = components (b);
    for (size_t i = 0; i < 3; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}
