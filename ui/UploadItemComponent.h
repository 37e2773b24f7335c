#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One attachment chip above the input bar. So far it only records its file; the attachment
    code gives it its drawing, analysis and upload. Message thread only. */
class UploadItemComponent : public juce::Component
{
public:
    enum class Kind { Other, Image, Audio };

    explicit UploadItemComponent (const juce::File& file);

    juce::File file;
    juce::String displayName;
    juce::int64 sizeBytes = 0;
    Kind kind = Kind::Other;
    bool isReady = false;
    bool isRemoved = false;
    bool isUploading = false;

    /** Image or audio by the lower-cased extension; anything else is Other. */
    static Kind kindForFile (const juce::File& file);
};
