/*
 * Extension checks, size and duration text, and a content-addressed image cache, shared by the
 * window and the command line. The cache names each image by its MD5, so the same picture lands on
 * one file. It stages the copy under a hidden ".part" name before moving it into place.
 */
#include "plugin/attach/AttachmentFiles.h"

#include "store/PlatformPaths.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>

namespace AttachmentFiles
{
    namespace
    {
        bool hasOneOf (const juce::File& file, std::initializer_list<const char*> extensions)
        {
            const auto ext = file.getFileExtension().toLowerCase();
            for (auto* e : extensions)
                if (ext == e)
                    return true;
            return false;
        }
    }

    bool isImageUpload (const juce::File& file)     { return hasOneOf (file, { ".png", ".jpg", ".jpeg", ".webp" }); }
    bool isAudioExtension (const juce::File& file)  { return hasOneOf (file, { ".wav", ".mp3", ".m4a", ".flac" }); }

    juce::String formatBytesHuman (juce::int64 bytes)
    {
        // 1572864 bytes reads "1.5 MB", 1023 reads "1023 B" and 17000 rounds to "17 KB"; 1048575
        // reads "1024 KB", since the MB branch starts at exactly 1048576.
        constexpr juce::int64 mebi = 1048576;
        if (bytes >= mebi)
            return juce::String ((double) bytes / (double) mebi, 1) + " MB";
        if (bytes < 1024)
            return juce::String (bytes) + " B";
        return juce::String (juce::roundToInt ((double) bytes / 1024.0)) + " KB";
    }

    juce::String formatDurationHuman (double seconds)
    {
        if (! std::isfinite (seconds) || seconds < 0.0)
            return "0:00";
        // Rounds to the nearest second: 421.4 gives 421, printed "7:01"; 59.6 gives 60, printed
        // "1:00".
        const auto whole = static_cast<juce::int64> (std::floor (seconds + 0.5));
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    juce::File copyImageIntoAttachmentCache (const juce::File& file, const juce::File& cacheDir)
    {
        if (! file.existsAsFile() || ! PlatformPaths::ensureDirectory (cacheDir))
            return file;

        const auto digest = juce::MD5 (file).toHexString().toLowerCase();
        const auto target = cacheDir.getChildFile (digest + file.getFileExtension().toLowerCase());
        // The name already comes from the digest, so an existing target of the same size is taken
        // as the same picture.
        if (target.existsAsFile() && target.getSize() == file.getSize())
            return target;

        // Copy under a temporary name first, so an interrupted copy never sits under the content's name.
        const auto staging = target.getSiblingFile ("." + target.getFileName() + ".part");
        staging.deleteFile();
        if (! file.copyFileTo (staging) || ! staging.moveFileTo (target))
        {
            staging.deleteFile();
            // A target of matching size that is already in place still counts; otherwise the
            // caller gets the source path back.
            return target.existsAsFile() && target.getSize() == file.getSize() ? target : file;
        }
        return target;
    }

    juce::File copyImageIntoAttachmentCache (const juce::File& file)
    {
        return copyImageIntoAttachmentCache (file, PlatformPaths::attachmentImagesDir());
    }
}
