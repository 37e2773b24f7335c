/*
 * Holds one attached file's state and tells views when it changes. The constructor classifies the
 * file by extension. Upload reports move its progress and readiness. An audio item's analysis is
 * polled through its job until collectAnalysis copies the result out once. Setters that change
 * visible state end in notifyChanged, which calls every registered listener.
 */
#include "plugin/attach/Attachment.h"

Attachment::Attachment (const juce::File& f)
    : file (f), displayName (f.getFileName()), sizeBytes (f.getSize()), kind (kindForFile (f))
{
    // Only images start ready; an audio item waits for uploadFinished.
    isReady = kind == Kind::Image;
}

Attachment::Kind Attachment::kindForFile (const juce::File& f)
{
    const auto ext = f.getFileExtension().toLowerCase();
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp")
        return Kind::Image;
    if (ext == ".wav" || ext == ".mp3" || ext == ".m4a" || ext == ".flac")
        return Kind::Audio;
    return Kind::Other;
}

bool Attachment::isAnalysing() const
{
    return kind == Kind::Audio && ! analyzerJob.isDone();
}

bool Attachment::analysisFailed() const
{
    // result is read only after isDone confirms the job finished.
    return kind == Kind::Audio && analyzerJob.isDone() && ! analyzerJob.result->valid;
}

bool Attachment::collectAnalysis()
{
    // A non-null measurements pointer doubles as a once-only guard, so a second call returns
    // false.
    if (measurements != nullptr || ! analyzerJob.isValid() || ! analyzerJob.isDone())
        return false;
    measurements = std::make_shared<const Tonehaven::AudioMeasurements> (*analyzerJob.result);
    return true;
}

void Attachment::setUploadProgress (double fraction)
{
    if (isRemoved)
        return;
    uploadProgress = juce::jlimit (0.0, 1.0, fraction);
    notifyChanged();
}

void Attachment::uploadFinished (bool succeeded)
{
    isUploading = false;
    isReady = true;
    if (succeeded)
        uploadProgress = 1.0;
    notifyChanged();
}

void Attachment::markRemoved()
{
    isRemoved = true;
    cancelFlag->store (true);
}

void Attachment::notifyChanged()
{
    listeners.call ([this] (Listener& l) { l.attachmentChanged (*this); });
}
