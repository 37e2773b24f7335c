/*
 * combine builds one upstream choice, taking each field from the first source whose trimmed value
 * is non-blank and recording that source's name. check then validates the choice in a fixed order.
 * The address must be http or https, a named key file is read and must be private, and a key may
 * only travel over a secure address.
 */
#include "devservice/UpstreamChoice.h"

#include "service/ServiceEndpoints.h"

#include <sys/stat.h>

UpstreamChoice UpstreamChoice::combine (const std::vector<Source>& sources)
{
    UpstreamChoice choice;
    for (auto& s : sources)
    {
        if (choice.url.isEmpty() && s.url.trim().isNotEmpty())
        {
            choice.url = s.url.trim();
            choice.urlFrom = s.name;
        }
        if (choice.model.isEmpty() && s.model.trim().isNotEmpty())
        {
            choice.model = s.model.trim();
            choice.modelFrom = s.name;
        }
        // The key and the key file act as one field: the first source with either one wins. When
        // that source has both, the key wins and keyFile stays empty. keyFrom prefers keyName over
        // the source name.
        if (choice.key.isEmpty() && choice.keyFile.isEmpty() && (s.key.trim().isNotEmpty() || s.keyFile.trim().isNotEmpty()))
        {
            choice.key = s.key.trim();
            choice.keyFile = choice.key.isEmpty() ? s.keyFile.trim() : juce::String();
            choice.keyFrom = s.keyName.isNotEmpty() ? s.keyName : s.name;
        }
    }
    return choice;
}

bool UpstreamChoice::isHttpAddress (const juce::String& address)
{
    const auto a = address.trim();
    const int schemeLength = a.startsWithIgnoreCase ("https://") ? 8 : a.startsWithIgnoreCase ("http://") ? 7 : 0;
    return schemeLength > 0 && a.length() > schemeLength && ! a.substring (schemeLength).startsWithChar ('/');
}

juce::String UpstreamChoice::readKeyFile (const juce::File& file, juce::String& keyOut)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return "cannot read the key file " + file.getFullPathName();
    // Any group or other permission bit rejects the file. For example, mode 0644 is reported as
    // "(mode 0644)".
    if ((info.st_mode & 077) != 0)
        return "the key file " + file.getFullPathName() + " can be read by other users (mode "
               + juce::String::formatted ("%04o", (unsigned) (info.st_mode & 0777)) + "); make it private with: chmod 600 "
               + file.getFullPathName().quoted();
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot read the key file " + file.getFullPathName();
    keyOut = in.readEntireStreamAsString().trim();
    if (keyOut.isEmpty())
        return "the key file " + file.getFullPathName() + " is empty";
    // The check runs after trimming, so a single trailing newline is accepted.
    if (keyOut.containsAnyOf ("\r\n"))
        return "the key file " + file.getFullPathName() + " holds more than one line";
    return {};
}

juce::String UpstreamChoice::check()
{
    if (! hasUpstream())
        return {};
    if (! isHttpAddress (url))
        return "the model server address " + url.quoted() + " (from " + urlFrom + ") is not an http:// or https:// address";

    if (keyFile.isNotEmpty())
    {
        // A relative key file path is resolved against the current working directory. On success,
        // the key is read into key.
        auto error = readKeyFile (juce::File::getCurrentWorkingDirectory().getChildFile (keyFile), key);
        if (error.isNotEmpty())
            return error;
    }

    // A key in clear text on the network is as good as published.
    if (key.isNotEmpty() && ! ServiceEndpoints::isSecureAddress (url))
        return "the key (from " + keyFrom + ") would travel in clear text to " + url
               + "; keys are sent only over https or to this computer (127.0.0.1, localhost, [::1])";
    return {};
}
