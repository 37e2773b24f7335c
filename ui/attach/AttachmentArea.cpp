/*
 * Shows a conversation's attachments as chips in a horizontally scrolling strip, with the
 * SessionAttachments model as the only source of truth. Each conversation has a cached chip array
 * that is reconciled against the model whenever it is read. Showing a conversation detaches every
 * child of the container, re-adds that conversation's chips and lays them out left to right at the
 * scale the hook gives. Files, removals, sent chips and moves all go to the model. Each model
 * change comes back through attachmentsChanged, which re-shows the current conversation and calls
 * the chipsChanged hook.
 */
#include "ui/attach/AttachmentArea.h"

#include "service/ImageDecoding.h"
#include "ui/attach/MixPicture.h"

namespace
{
    // Unscaled chip height in pixels. Thumbnails are made this square, and the layout multiplies
    // it by the scale.
    constexpr int chipHeight = 64;

    // Returns an invalid image when decoding fails, so the chip has no thumbnail. The result is
    // always 64 by 64, whatever the source's shape.
    juce::Image makeThumbnail (const juce::File& file)
    {
        const auto image = ImageDecoding::loadFile (file);
        if (! image.isValid())
            return {};
        return image.rescaled (chipHeight, chipHeight, juce::Graphics::highResamplingQuality);
    }
}

// The container is not owned by the viewport, because it is a member. Only the horizontal bar is
// shown. Listening starts last, once the strip exists.
AttachmentArea::AttachmentArea (juce::Component& h, SessionAttachments& m, Hooks hk) : host (h), model (m), hooks (std::move (hk))
{
    viewport.setViewedComponent (&container, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (6);
    host.addAndMakeVisible (viewport);
    model.addListener (this);
}

// Listening stops first, so no model change reaches an area being torn down. The chips leave the
// container here, and the arrays in uploadsByConversation delete them when the members are
// destroyed.
AttachmentArea::~AttachmentArea()
{
    // The attachments, their analyses and uploads stay with the session.
    model.removeListener (this);
    alive->store (false);
    container.removeAllChildren();
}

//==============================================================================
AttachmentArea::Chips& AttachmentArea::getUploadsForConversation (const juce::String& id)
{
    // operator[] inserts an empty slot for a new id, and that slot is filled here.
    auto& slot = uploadsByConversation[id];
    if (slot == nullptr)
        slot = std::make_unique<Chips>();
    auto& chips = *slot;

    // One chip per attachment, in the attachments' order; chips of attachments gone are retired.
    const auto& items = model.of (id);
    // Example: the chips are for A, B and C and the model now holds B and D. Then kept gets B's
    // chip and a new chip for D, and the chips of A and C are retired.
    Chips kept;
    for (auto& item : items)
    {
        UploadItemComponent* chip = nullptr;
        // A matched chip is taken out of chips, so it can match only one item. Whatever is left
        // afterwards belongs to attachments that have gone.
        for (int i = 0; i < chips.size() && chip == nullptr; ++i)
            if (chips[i]->attachment == item)
                chip = chips.removeAndReturn (i);
        kept.add (chip != nullptr ? chip : makeChip (item));
    }
    while (! chips.isEmpty())
    {
        // The chip is deleted later, not here, because its own click handler may be on the stack.
        std::unique_ptr<UploadItemComponent> gone (chips.removeAndReturn (0));
        container.removeChildComponent (gone.get());
        retire (std::move (gone));
    }
    // Swapping keeps the same array object in the map, so earlier references stay valid. It now
    // holds the chips in the model's order, and kept is left empty.
    chips.swapWith (kept);
    return chips;
}

void AttachmentArea::retire (std::unique_ptr<UploadItemComponent> chip)
{
    // The empty lambda holds the only owner, so the chip is deleted when the posted message is
    // released after it has been handled.
    std::shared_ptr<UploadItemComponent> owned (chip.release());
    juce::MessageManager::callAsync ([owned] {});
}

void AttachmentArea::showUploadsForConversation (const juce::String& id)
{
    shownId = id;
    // Detaching everything first means chips of other conversations never stay visible. An empty
    // id leaves the strip empty but still lays it out.
    container.removeAllChildren();
    if (id.isNotEmpty())
        for (auto* chip : getUploadsForConversation (id))
            if (! chip->isRemoved)
                container.addAndMakeVisible (chip);
    layoutUploadChips();
}

void AttachmentArea::attachmentsChanged()
{
    // Any model change, even one for another conversation, rebuilds the shown strip.
    showUploadsForConversation (shownId);
    changed();
}

void AttachmentArea::layoutUploadChips()
{
    viewport.setBounds (host.getLocalBounds());
    const auto s = hooks.scale != nullptr ? hooks.scale() : 1.0f;
    // Example: at scale 1.5 a chip is roundToInt(96) plus removeMargin tall, and the next chip
    // starts 12 px after this chip's preferred width.
    const int height = juce::roundToInt (chipHeight * s) + UploadItemComponent::removeMargin;

    int x = 0, right = 0;
    for (int i = 0; i < container.getNumChildComponents(); ++i)
        if (auto* chip = dynamic_cast<UploadItemComponent*> (container.getChildComponent (i)))
        {
            chip->setScale (s);
            const auto width = chip->getPreferredWidth (s);
            // The margin widens the bounds but is not part of the step to the next x, so it eats
            // into the gap after the chip.
            chip->setBounds (x, 0, width + UploadItemComponent::removeMargin, height);
            right = chip->getRight();
            x += width + juce::roundToInt (8.0f * s);
        }
    // The container is never narrower than the host. It grows wider only when the chips overflow,
    // which lets the viewport scroll sideways.
    container.setSize (juce::jmax (host.getWidth(), right), height);
}

void AttachmentArea::removeUploadChip (UploadItemComponent& chip)
{
    // The chip may be the one whose mouse handler got us here: the model's change retires it,
    // and it is deleted after that handler returns.
    const auto keep = chip.attachment;
    model.remove (*keep);
}

void AttachmentArea::clearSentChips (const juce::String& id)
{
    model.clearSent (id);
}

void AttachmentArea::moveChips (const juce::String& from, const juce::String& to)
{
    model.move (from, to);
}

int AttachmentArea::liveChipCount (const juce::String& id)                 { return model.liveCount (id); }
bool AttachmentArea::anyAudioChipPendingAnalysis (const juce::String& id)  { return model.anyPendingAnalysis (id); }
bool AttachmentArea::anyChipPendingUpload (const juce::String& id)         { return model.anyPendingUpload (id); }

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
    // Returning before the hook is asked means an empty drop never creates a conversation.
    if (paths.isEmpty())
        return;

    const auto id = hooks.conversationForNewChips();
    // The outcome depends on what the conversation already holds as well as on the new paths.
    const auto outcome = AttachmentIntake::decide (paths, model.currentContents (id), hooks.durationOf);
    if (outcome.mixingRefused)
    {
        hooks.showMessage (AttachmentIntake::mixingTitle, AttachmentIntake::mixingText);
        return;
    }

    for (const auto& accepted : outcome.accepted)
    {
        if (accepted.kind == AttachmentIntake::Kind::image)
        {
            // The cached copy is used only if it exists as a file. The chip's name always comes
            // from the original file.
            const auto cached = hooks.cacheImage != nullptr ? hooks.cacheImage (accepted.file) : accepted.file;
            model.addImage (id, cached.existsAsFile() ? cached : accepted.file, accepted.file.getFileName());
        }
        else
        {
            model.addAudio (id, accepted.file);
        }
    }

    // The conversation the chips went into may not be the one shown before, so it is shown now.
    showUploadsForConversation (id);
    changed();

    // Rejections are reported after the accepted chips are on screen. No dialog shows when the
    // title is empty.
    const auto [title, text] = AttachmentIntake::rejectionDialog (outcome.rejections);
    if (title.isNotEmpty())
        hooks.showMessage (title, text);
}

UploadItemComponent* AttachmentArea::makeChip (const SessionAttachments::Item& item)
{
    // Returns a raw chip that the caller stores in an owning Chips array. The callbacks check a
    // SafePointer, so a call that comes after deletion does nothing.
    auto* chip = new UploadItemComponent (item);
    juce::Component::SafePointer<UploadItemComponent> safe (chip);
    chip->onRemove = [this, safe] { if (safe != nullptr) removeUploadChip (*safe); };

    if (chip->kind == UploadItemComponent::Kind::Image)
    {
        // Images decode their file again on each click to preview it at full size. Every other
        // kind continues below.
        chip->thumbnail = makeThumbnail (chip->file);
        chip->onClick = [this, safe]
        {
            if (safe != nullptr && hooks.showPreview != nullptr)
                if (const auto image = ImageDecoding::loadFile (safe->file); image.isValid())
                    hooks.showPreview (image);
        };
        return chip;
    }

    // Finishing analysis reaches the window as a chip change.
    chip->onAnalysisComplete = [this] { changed(); };
    chip->onClick = [this, safe]
    {
        // The mix picture shows only once measurements exist and are valid. It is rendered afresh
        // at 520 by 300, scale 1, on each click.
        if (safe != nullptr && safe->measurements != nullptr && safe->measurements->valid && hooks.showPreview != nullptr)
            hooks.showPreview (MixPicture::render (*safe->measurements, safe->displayName, 520, 300, 1.0f));
    };
    return chip;
}
