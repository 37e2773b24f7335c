/*
 * Records a file's name, size and kind when the item is built. Only images count as ready at once.
 */
#include "ui/UploadItemComponent.h"

UploadItemComponent::UploadItemComponent (const juce::File& f)
    : file (f), displayName (f.getFileName()), sizeBytes (f.getSize()), kind (kindForFile (f))
{
    isReady = kind == Kind::Image;
}

UploadItemComponent::Kind UploadItemComponent::kindForFile (const juce::File& f)
{
    // Lower-casing lets ".PNG" and ".Png" match too.
    const auto ext = f.getFileExtension().toLowerCase();
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp")
        return Kind::Image;
    if (ext == ".wav" || ext == ".mp3" || ext == ".m4a" || ext == ".flac")
        return Kind::Audio;
    return Kind::Other;
}
