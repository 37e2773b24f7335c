#pragma once

#include "plugin/attach/Attachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** One attachment chip above the input bar: a square thumbnail for an image, a card with the
    name, the analysis state, the upload track and a small picture of the mix for audio.

    The component is (preferred width + 7) wide and (64·scale + 7) high; the 7 extra pixels at
    its top and left hold the remove button, which shows while the pointer is over the chip.

    The chip shows an Attachment, which belongs to the instance's chat session and outlives the
    chip; its fields are reached here by the same names.

    Threading: message thread only. The upload's cancel flag is shared with the upload worker. */
class UploadItemComponent : public juce::Component,
                            private Attachment::Listener,
                            private juce::Timer
{
public:
    using Kind = Attachment::Kind;

    static constexpr int removeMargin = 7;
    static constexpr int analysisPollMs = 150;

    /** A chip showing the session's attachment. */
    explicit UploadItemComponent (std::shared_ptr<Attachment> attachment);
    /** A chip with an attachment of its own, made from the file. */
    explicit UploadItemComponent (const juce::File& file);
    ~UploadItemComponent() override;

    const std::shared_ptr<Attachment> attachment;

    juce::File& file;
    juce::String& displayName;
    juce::int64& sizeBytes;
    double& uploadProgress;
    juce::Image thumbnail;
    bool& isReady;
    bool& isRemoved;
    bool& isUploading;
    Kind& kind;
    Tonehaven::AsyncAudioAnalyzer::Job& analyzerJob;
    std::shared_ptr<const Tonehaven::AudioMeasurements>& measurements;

    std::function<void()> onRemove;
    std::function<void()> onClick;
    std::function<void()> onAnalysisComplete;
    const std::shared_ptr<std::atomic<bool>>& cancelFlag;

    /** Image or audio by the lower-cased extension; anything else is Other. */
    static Kind kindForFile (const juce::File& file);

    /** Takes the audio analysis and looks at it every 150 ms until it finished. */
    void setAnalyzerJob (const Tonehaven::AsyncAudioAnalyzer::Job& job);
    /** An upload progress report (clamped to 0..1); ignored once removed. */
    void setUploadProgress (double fraction);
    /** The upload ended: the chip is ready either way, full only when it succeeded. */
    void uploadFinished (bool succeeded);

    bool isAnalysing() const;
    bool analysisFailed() const;
    /** "Analyzing audio…", "Couldn't analyze · won't be sent" or empty. */
    juce::String getStatusText() const;
    bool isStatusError() const { return analysisFailed(); }

    void setScale (float newScale);
    int getPreferredWidth (float scale) const;

    /** A name of 26 characters or more becomes its first 22 and "...". */
    static juce::String shortenedName (const juce::String& name);
    /** Drops characters from the end until the text and "…" fit; "…" when nothing fits. */
    static juce::String fitTextToWidth (const juce::String& text, const juce::Font& font, float width);

    /** The remove button's box within the chip. */
    juce::Rectangle<float> getRemoveButtonBounds() const;
    juce::Rectangle<float> getCardBounds() const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    class FileTypeIcons;

    void timerCallback() override;
    void attachmentChanged (Attachment&) override { repaint(); }
    void watchAnalysis();
    void paintAudio (juce::Graphics& g, juce::Rectangle<float> card);
    void paintImage (juce::Graphics& g, juce::Rectangle<float> card);
    void paintRemoveButton (juce::Graphics& g);

    float scale = 1.0f;
    bool hovered = false;
    juce::SharedResourcePointer<FileTypeIcons> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UploadItemComponent)
};
