#pragma once

#include "analysis/AsyncAudioAnalyzer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** One file attached to the next message of a conversation: what it is, how far its upload got
    and the analysis of a mix. It belongs to the instance's chat session, so it outlives the
    chip that shows it while the window is closed.

    Threading: message thread only; the upload's cancel flag is shared with the upload worker and
    the analysis job with the analyser. Views hear of every change through Listener. */
class Attachment
{
public:
    enum class Kind { Other, Image, Audio };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void attachmentChanged (Attachment&) = 0;
    };

    /** Kind, name and size from the file; an image is ready at once. */
    explicit Attachment (const juce::File& file);

    /** Image or audio by the lower-cased extension; anything else is Other. */
    static Kind kindForFile (const juce::File& file);

    juce::File file;
    juce::String displayName;
    juce::int64 sizeBytes = 0;
    Kind kind = Kind::Other;
    double uploadProgress = 0.0;
    bool isReady = false;
    bool isRemoved = false;
    bool isUploading = false;
    Tonehaven::AsyncAudioAnalyzer::Job analyzerJob;
    /** The analysis once its job finished (see collectAnalysis). */
    std::shared_ptr<const Tonehaven::AudioMeasurements> measurements;
    const std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>> (false);

    bool isAnalysing() const;
    bool analysisFailed() const;
    /** Takes the analysis out of its finished job; true the first time it does. */
    bool collectAnalysis();

    /** An upload progress report (clamped to 0..1); ignored once removed. */
    void setUploadProgress (double fraction);
    /** The upload ended: ready either way, full only when it succeeded. */
    void uploadFinished (bool succeeded);
    /** Removed by the user: its upload stops. */
    void markRemoved();

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    void notifyChanged();

private:
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (Attachment)
};
