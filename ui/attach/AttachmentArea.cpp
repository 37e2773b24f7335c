#include "ui/attach/AttachmentArea.h"

#include "service/ImageDecoding.h"
#include "ui/attach/MixPicture.h"

namespace
{
    constexpr int chipHeight = 64;

    juce::Image makeThumbnail (const juce::File& file)
    {
        const auto image = ImageDecoding::loadFile (file);
        if (! image.isValid())
            return {};
        return image.rescaled (chipHeight, chipHeight, juce::Graphics::highResamplingQuality);
    }
}

AttachmentArea::AttachmentArea (juce::Component& h, Hooks hk) : host (h), hooks (std::move (hk))
{
    viewport.setViewedComponent (&container, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (6);
    host.addAndMakeVisible (viewport);
}

AttachmentArea::~AttachmentArea()
{
    alive->store (false);
    container.removeAllChildren();
    for (auto& [id, chips] : uploadsByConversation)
        for (auto* chip : *chips)
            chip->cancelFlag->store (true);
}

//==============================================================================
AttachmentArea::Chips& AttachmentArea::getUploadsForConversation (const juce::String& id)
{
    auto& slot = uploadsByConversation[id];
    if (slot == nullptr)
        slot = std::make_unique<Chips>();
    return *slot;
}

void AttachmentArea::showUploadsForConversation (const juce::String& id)
{
    shownId = id;
    container.removeAllChildren();
    if (id.isNotEmpty())
        if (auto it = uploadsByConversation.find (id); it != uploadsByConversation.end())
            for (auto* chip : *it->second)
                if (! chip->isRemoved)
                    container.addAndMakeVisible (chip);
    layoutUploadChips();
}

void AttachmentArea::layoutUploadChips()
{
    viewport.setBounds (host.getLocalBounds());
    const auto s = hooks.scale != nullptr ? hooks.scale() : 1.0f;
    const int height = juce::roundToInt (chipHeight * s) + UploadItemComponent::removeMargin;

    int x = 0, right = 0;
    for (int i = 0; i < container.getNumChildComponents(); ++i)
        if (auto* chip = dynamic_cast<UploadItemComponent*> (container.getChildComponent (i)))
        {
            chip->setScale (s);
            const auto width = chip->getPreferredWidth (s);
            chip->setBounds (x, 0, width + UploadItemComponent::removeMargin, height);
            right = chip->getRight();
            x += width + juce::roundToInt (8.0f * s);
        }
    container.setSize (juce::jmax (host.getWidth(), right), height);
}

void AttachmentArea::removeUploadChip (UploadItemComponent& chip)
{
    chip.isRemoved = true;
    chip.cancelFlag->store (true);
    container.removeChildComponent (&chip);

    // The chip may be the one whose mouse handler got us here: it is deleted after that returns.
    for (auto& [id, chips] : uploadsByConversation)
        if (chips->contains (&chip))
        {
            std::shared_ptr<UploadItemComponent> owned (chips->removeAndReturn (chips->indexOf (&chip)));
            juce::MessageManager::callAsync ([owned] {});
            break;
        }
    layoutUploadChips();
    changed();
}

void AttachmentArea::clearSentChips (const juce::String& id)
{
    auto it = uploadsByConversation.find (id);
    if (it == uploadsByConversation.end())
        return;
    for (auto* chip : *it->second)
        container.removeChildComponent (chip);
    uploadsByConversation.erase (it);
    layoutUploadChips();
    changed();
}

void AttachmentArea::moveChips (const juce::String& from, const juce::String& to)
{
    if (from == to || from.isEmpty())
        return;
    auto& source = getUploadsForConversation (from);
    auto& target = getUploadsForConversation (to);
    while (! source.isEmpty())
        target.add (source.removeAndReturn (0));
}

int AttachmentArea::liveChipCount (const juce::String& id)
{
    int count = 0;
    for (auto* chip : getUploadsForConversation (id))
        count += chip->isRemoved ? 0 : 1;
    return count;
}

bool AttachmentArea::anyAudioChipPendingAnalysis (const juce::String& id)
{
    for (auto* chip : getUploadsForConversation (id))
        if (! chip->isRemoved && chip->isAnalysing())
            return true;
    return false;
}

bool AttachmentArea::anyChipPendingUpload (const juce::String& id)
{
    for (auto* chip : getUploadsForConversation (id))
        if (! chip->isRemoved && chip->isUploading)
            return true;
    return false;
}

void AttachmentArea::repaintChips()
{
    for (int i = 0; i < container.getNumChildComponents(); ++i)
        container.getChildComponent (i)->repaint();
}

void AttachmentArea::changed()
{
    if (hooks.chipsChanged != nullptr)
        hooks.chipsChanged();
}

//==============================================================================
AttachmentIntake::Current AttachmentArea::currentContents (const juce::String& id)
{
    AttachmentIntake::Current current;
    for (auto* chip : getUploadsForConversation (id))
    {
        if (chip->isRemoved)
            continue;
        current.images += chip->kind == UploadItemComponent::Kind::Image ? 1 : 0;
        current.hasAudio = current.hasAudio || chip->kind == UploadItemComponent::Kind::Audio;
    }
    return current;
}

void AttachmentArea::addFiles (const juce::StringArray& paths)
{
    if (! hooks.hasAudioConsent())
    {
        const auto kept = AttachmentIntake::withoutAudio (paths);
        if (kept.size() != paths.size())
        {
            addFiles (kept);
            return;
        }
    }
    if (paths.isEmpty())
        return;

    const auto id = hooks.conversationForNewChips();
    const auto outcome = AttachmentIntake::decide (paths, currentContents (id), hooks.durationOf);
    if (outcome.mixingRefused)
    {
        hooks.showMessage (AttachmentIntake::mixingTitle, AttachmentIntake::mixingText);
        return;
    }

    auto& chips = getUploadsForConversation (id);
    for (const auto& accepted : outcome.accepted)
        accepted.kind == AttachmentIntake::Kind::image ? makeImageChip (accepted.file, chips)
                                                       : makeAudioChip (accepted.file, chips);

    showUploadsForConversation (id);
    changed();

    const auto [title, text] = AttachmentIntake::rejectionDialog (outcome.rejections);
    if (title.isNotEmpty())
        hooks.showMessage (title, text);
}

UploadItemComponent* AttachmentArea::makeImageChip (const juce::File& dropped, Chips& chips)
{
    const auto cached = hooks.cacheImage != nullptr ? hooks.cacheImage (dropped) : dropped;
    auto* chip = chips.add (new UploadItemComponent (cached.existsAsFile() ? cached : dropped));
    chip->displayName = dropped.getFileName();
    chip->thumbnail = makeThumbnail (chip->file);
    chip->isReady = true;
    juce::Component::SafePointer<UploadItemComponent> safe (chip);
    chip->onClick = [this, safe]
    {
        if (safe != nullptr && hooks.showPreview != nullptr)
            if (const auto image = ImageDecoding::loadFile (safe->file); image.isValid())
                hooks.showPreview (image);
    };
    chip->onRemove = [this, safe] { if (safe != nullptr) removeUploadChip (*safe); };
    return chip;
}

UploadItemComponent* AttachmentArea::makeAudioChip (const juce::File& file, Chips& chips)
{
    auto* chip = chips.add (new UploadItemComponent (file));
    juce::Component::SafePointer<UploadItemComponent> safe (chip);
    chip->onRemove = [this, safe] { if (safe != nullptr) removeUploadChip (*safe); };
    chip->onAnalysisComplete = [this] { changed(); };
    chip->onClick = [this, safe]
    {
        if (safe != nullptr && safe->measurements != nullptr && safe->measurements->valid && hooks.showPreview != nullptr)
            hooks.showPreview (MixPicture::render (*safe->measurements, safe->displayName, 520, 300, 1.0f));
    };
    chip->setAnalyzerJob (Tonehaven::AsyncAudioAnalyzer::getInstance().analyzeAsync (file, {}));

    chip->isUploading = true;
    chip->isReady = false;
    chip->uploadProgress = 0.0;
    const auto format = file.getFileExtension().toLowerCase() == ".mp3" ? "mp3" : "wav";
    auto flag = alive;
    hooks.startUpload (file, format,
        [safe] (double fraction) { if (safe != nullptr) safe->setUploadProgress (fraction); },
        [this, safe, flag] (bool ok, const juce::String&, const juce::String&)
        {
            if (! flag->load() || safe == nullptr)
                return;
            safe->uploadFinished (ok);
            changed();
        },
        chip->cancelFlag);
    return chip;
}
