/*
 * Turns a stored user message into what its bubble shows. MessageKind decides whether the text is
 * an audio, single-image or multi-image record; bind checks or decodes the named files and keeps
 * the result, and the layout functions place the decoded images. A single image is scaled to fit a
 * box, while several share a grid of square cells whose side depends on their count. release drops
 * the decoded images and takeRelease reports that once, so the owner knows to bind again.
 */
#include "ui/bubble/BubbleAttachments.h"

#include "service/ImageDecoding.h"
#include "store/MessageKind.h"

namespace
{
    juce::String missingText (const juce::String& path)
    {
        // Only the file name is shown; a path with no name gives "File is missing".
        const auto name = juce::File::createFileWithoutCheckingPath (path.trim()).getFileName();
        return (name.isEmpty() ? juce::String ("File") : name) + " is missing";
    }

    juce::Image loadImage (const juce::String& path)
    {
        const auto trimmed = path.trim();
        // Relative paths are refused with an invalid image, which bind reports as missing.
        if (! juce::File::isAbsolutePath (trimmed))
            return {};
        const juce::File file (trimmed);
        return ImageDecoding::loadFile (file);
    }

    /** Cells of an image grid: side and columns by the number of images. */
    void gridShape (int count, float& cell, int& columns, int& rows)
    {
        // E.g. 2 images take two 160-unit cells in one row; 5 or 6 take 100-unit cells in 2 rows
        // of 3 columns, filled row by row.
        if (count <= 2)      { cell = 160.0f; columns = count; rows = 1; }
        else if (count == 3) { cell = 140.0f; columns = 3; rows = 1; }
        else if (count == 4) { cell = 120.0f; columns = 4; rows = 1; }
        else                 { cell = 100.0f; columns = (count + 1) / 2; rows = 2; }
    }

    constexpr float gridGap = 4.0f;

    /** A single image at most 420 by 320 units and 1.5 times its pixels, before any narrowing. */
    juce::Point<float> fitSingleImage (juce::Point<float> pixels, float scale)
    {
        // The factor is the smallest of the two box limits and 1.5. At scale 1, an 840 × 640 image
        // gets 0.5 and shrinks to 420 × 320, while a 100 × 100 image gets 1.5 and grows to 150 ×
        // 150.
        const float fit = juce::jmin (420.0f * scale / pixels.x, 320.0f * scale / pixels.y, 1.5f);
        return { juce::jmax (1.0f, pixels.x * fit), juce::jmax (1.0f, pixels.y * fit) };
    }

    juce::Point<float> narrowTo (juce::Point<float> size, float width)
    {
        // Keeps the aspect ratio: 420 × 320 narrowed to 210 becomes 210 × 160, and the height
        // never drops below 1.
        return { width, juce::jmax (1.0f, size.y * width / size.x) };
    }
}

juce::String BubbleAttachments::bind (const juce::String& text)
{
    const auto kind = MessageKind::of (text, true);
    if (kind == MessageKind::audioRecord)
    {
        const auto path = MessageKind::payload (text, kind).trim();
        // A relative path becomes a default File, which fails the existence check and so is
        // reported as missing.
        const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        if (! file.existsAsFile())
            return missingText (path);
        audioChip = true;
        audioName = file.getFileName();
    }
    else if (kind == MessageKind::imagesRecord)
    {
        const auto paths = MessageKind::imagePaths (text, kind);
        // Unreadable images are skipped; the bubble reports missing, named after the first path,
        // only when none loads.
        for (const auto& path : paths)
            if (auto image = loadImage (path); image.isValid())
                images.push_back (image);
        if (images.empty())
            return missingText (paths.isEmpty() ? juce::String() : paths[0]);
        // The pixel size is recorded only for a lone image, for getImagesHeight.
        if (images.size() == 1)
            singleImageSize = { images[0].getWidth(), images[0].getHeight() };
    }
    else if (kind == MessageKind::imageRecord)
    {
        const auto path = MessageKind::payload (text, kind);
        auto image = loadImage (path);
        if (! image.isValid())
            return missingText (path);
        images.push_back (image);
        singleImageSize = { image.getWidth(), image.getHeight() };
    }
    return {};
}

void BubbleAttachments::clear()
{
    audioChip = false;
    images.clear();
    singleImageSize = {};
    audioName.clear();
    // A new binding loads its own pictures; a release before it has nothing left to restore.
    released = false;
}

void BubbleAttachments::release()
{
    // Only a release that actually dropped images asks for a rebind.
    released = ! images.empty();
    images.clear();
}

bool BubbleAttachments::takeRelease() noexcept
{
    const bool wasReleased = released;
    released = false;
    return wasReleased;
}

juce::String BubbleAttachments::getAudioDisplayName() const
{
    // Names of 18 characters or fewer stay whole. Longer ones keep the first 16 characters of the
    // stem, trimmed, then the separator and the extension without its dot.
    if (audioName.length() <= 18)
        return audioName;
    const bool hasExtension = audioName.containsChar ('.');
    const auto stem = hasExtension ? audioName.upToLastOccurrenceOf (".", false, false) : audioName;
    const auto extension = hasExtension ? audioName.fromLastOccurrenceOf (".", false, false) : juce::String();
    return stem.substring (0, 16).trim() + juce::String::fromUTF8 ("\xe2\x80\xa6 ") + extension;
}

float BubbleAttachments::gridHeight (int count, float scale)
{
    float cell = 0.0f;
    int columns = 0, rows = 0;
    gridShape (count, cell, columns, rows);
    // E.g. 5 images at scale 1: 2 rows of 100 plus one 4-unit gap make 204.
    return ((float) rows * cell + (float) (rows - 1) * gridGap) * scale;
}

float BubbleAttachments::getImagesHeight (float scale, float contentWidth) const
{
    if (images.size() > 1)
        return gridHeight ((int) images.size(), scale);
    if (images.size() != 1)
        return 0.0f;
    // Without a recorded size, the full 420 × 320 box is assumed.
    const auto size = singleImageSize.x <= 0 || singleImageSize.y <= 0
                        ? juce::Point<float> (420.0f * scale, 320.0f * scale)
                        : fitSingleImage (singleImageSize.toFloat(), scale);
    // A single image wider than the content is narrowed with its aspect kept; a contentWidth of 0
    // or less means no narrowing.
    return contentWidth > 0.0f && size.x > contentWidth ? narrowTo (size, contentWidth).y : size.y;
}

std::vector<juce::Rectangle<float>> BubbleAttachments::getImageCells (juce::Rectangle<float> area, bool isUser, float scale) const
{
    std::vector<juce::Rectangle<float>> cells;
    if (images.size() == 1)
    {
        auto size = fitSingleImage ({ (float) images[0].getWidth(), (float) images[0].getHeight() }, scale);
        if (size.x > area.getWidth())
            size = narrowTo (size, area.getWidth());
        cells.emplace_back (isUser ? area.getRight() - size.x : area.getX(), area.getY(), size.x, size.y);
        return cells;
    }

    const int count = (int) images.size();
    float cellUnits = 0.0f;
    int columns = 0, rows = 0;
    gridShape (count, cellUnits, columns, rows);
    const float cell = cellUnits * scale, gap = gridGap * scale;
    // E.g. 3 images at scale 1: 3 cells of 140 and 2 gaps of 4 make 428 units, so a user's grid
    // starts 428 units left of the area's right edge.
    const float gridWidth = (float) columns * cell + (float) (columns - 1) * gap;
    const float left = isUser ? area.getRight() - gridWidth : area.getX();
    for (int i = 0; i < count; ++i)
        cells.emplace_back (left + (float) (i % columns) * (cell + gap), area.getY() + (float) (i / columns) * (cell + gap), cell, cell);
    return cells;
}
