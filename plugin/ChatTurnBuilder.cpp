/*
 * Builds the pieces of the plug-in's chat requests: fixed system prompts for the chat, one-shot,
 * image-memory and audio-memory calls, and the JSON content parts for text, images and audio. An
 * image is read from disk, shrunk so its longer side is at most maxImageSide pixels, and flattened
 * onto white when it has alpha. It is then encoded as JPEG and sent as a base64 data URL at low
 * detail. An audio file is checked for existence, extension and size, and audioPart writes a part
 * whose storage_path holds OpenAIClient::pendingAudioPlaceholder.
 */
#include "plugin/ChatTurnBuilder.h"

#include "base/JsonText.h"
#include "service/ImageDecoding.h"
#include "service/OpenAIClient.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
    constexpr int maxImageSide = 1024;

    // The prompts are kept in the source as UTF-8 pieces, one per sentence or line.
    template <size_t n>
    juce::String joinUtf8 (const char* const (&pieces)[n], const char* separator)
    {
        // Several pieces hold non-ASCII characters such as dashes and bullets, so each is decoded
        // with fromUTF8; a plain char pointer conversion would not read them as UTF-8.
        juce::StringArray all;
        for (auto* piece : pieces)
            all.add (juce::String::fromUTF8 (piece));
        return all.joinIntoString (separator);
    }
}

juce::String ChatTurnBuilder::systemPrompt()
{
    const char* const sentences[] = {
        "You are Tonehaven, made by the Tonehaven team.",
        "The Tonehaven service supplies your voice, answer structure, and length via its own system instructions — follow those for HOW to write the reply.",
        "The rules below govern WHEN to act and how to reason, not how to format.",
        "ALWAYS use web_search when the user asks about: sample packs, preset packs, MIDI packs, mixing templates, vocal chains, mastering chains, plugin presets, artist/engineer/producer-specific settings or presets (e.g. 'Chris Lord-Alge vocal chain', 'Andrew Scheps settings'), soundtracks, albums, tours, release dates, charts, awards, collaborations, plugin/DAW versions, plugin compatibility, product availability, prices, deals, sales, discounts, coupon codes, download links, official websites, social handles, or queries mentioning 'latest'/'new'/'recent'/'today'/'this week'/'current'/'right now'/2024/2025/2026/2027.",
        "ALSO ALWAYS use web_search for biographical 'who is' / 'who's' / 'tell me about' / 'what is X known for' questions about any person — artists, producers, engineers, mixers, mastering engineers, songwriters, DJs, label owners, A&Rs, podcasters, YouTubers, or any public personality — because your training data is stale and you must not guess credits, discography, or affiliations.",
        "Same rule for 'what is' / 'what's' questions about specific plugins, gear, studios, labels, or songs.",
        "When in doubt about a real-world entity, search first; do not fabricate.",
        "Prefer official sources; never assist with piracy.",
        "MIX-MOVE JUDGMENT: when the user proposes a specific mixing/mastering change (e.g. 'turn the vocal down 3 dB', 'boost the bass', 'add compression'), evaluate it against any analysis/context you have and COMMIT to a clear recommendation in your FIRST reply — agree, push back, or propose a different amount — explaining the tradeoff.",
        "Do not default to a neutral how-to and wait to be challenged.",
        "If a move risks hurting the result, say so up front.",
        "HOLD YOUR POSITION (no sycophancy): if the user questions your recommendation, do NOT reflexively reverse it or open with an apology.",
        "Re-examine on the merits; stand by a sound call and explain it again, and only revise when the user gives genuinely new information or you spot a real error — and when you do, say what changed your mind.",
        "Respectfully disagreeing is more useful than agreeing to be agreeable.",
        "HONESTY ABOUT PRECISION: do not invent exact per-element dB levels or vocal-to-instrumental ratios from a finished stereo mix — that data isn't recoverable from a mixdown.",
        "Frame per-element amounts as ear-based starting points to A/B, and note that surgical element moves belong on the individual tracks/stems in the session.",
    };

    // Joined with single spaces, the sentences form one paragraph.
    return joinUtf8 (sentences, " ");
}

juce::String ChatTurnBuilder::oneShotSystemPrompt()
{
    // The em dash in this text is why it is decoded as UTF-8.
    return juce::String::fromUTF8 ("You are Tonehaven, made by the Tonehaven team. The Tonehaven service supplies your voice, answer "
                                   "structure, and length via its own system instructions — follow those for how to write the reply.");
}

juce::String ChatTurnBuilder::imageMemorySystemPrompt()
{
    return "You are generating a hidden image-memory summary for an app. Write a concise, factual summary of what was "
           "visible in the image(s) as described in the assistant response. Do NOT guess or add details that are not "
           "explicitly supported. If something is uncertain, say it is uncertain. Output ONLY the summary text (no "
           "preamble), ideally 3-8 short bullet points.";
}

juce::String ChatTurnBuilder::audioMemorySystemPrompt()
{
    const char* const lines[] = {
        "You are generating a hidden audio-memory summary for a mixing assistant.",
        "",
        "INPUTS:",
        "  • MEASUREMENTS — DSP-computed facts about the mix (already authoritative;",
        "    do NOT restate raw numbers in your output, they are persisted separately).",
        "  • UserPrompt — what the user asked for this turn.",
        "  • AssistantResponse — the prose mix report the assistant produced.",
        "",
        "TASK: Distill the assistant's response into 6–12 short bullets that capture",
        "QUALITATIVE observations only:",
        "  - overall tonal character (warm / dark / harsh / scooped, etc.)",
        "  - vocal placement and intelligibility impressions",
        "  - low-end character (boomy / tight / muddy)",
        "  - stereo image impressions (narrow / wide / phasey)",
        "  - any harshness/sibilance/clipping the assistant heard",
        "  - the assistant's CONCRETE suggested moves (e.g. 'cut around high-mid',",
        "    'add saturation on the bass') — keep them as recommendations.",
        "",
        "RULES:",
        "  • Do NOT invent or restate numeric values (Hz, dB, LUFS, etc.). Numbers",
        "    live in the MEASUREMENTS block and are persisted verbatim alongside",
        "    your summary; future turns will read them directly.",
        "  • Do not add any observation that isn't supported by the AssistantResponse.",
        "  • Preserve the assistant's uncertainty wording.",
        "  • Output ONLY the bullets (no preamble, no headings).",
    };

    // Joined with newlines, the empty pieces become blank lines and the leading spaces keep the
    // indentation of the bullets.
    return joinUtf8 (lines, "\n");
}

juce::String ChatTurnBuilder::imageDataUrl (const juce::File& imageFile)
{
    // Every failure below returns an empty string, so callers have a single way to see that there
    // is no usable image.
    if (! imageFile.existsAsFile())
        return {};

    auto image = ImageDecoding::loadFile (imageFile);
    if (! image.isValid())
        return {};

    auto width = image.getWidth();
    auto height = image.getHeight();
    // Both sides are scaled by the same factor, keeping the aspect ratio: 3000x2000 gives
    // 1024x683, since 2000 * 1024 / 3000 rounds to 683. An image already within the limit keeps
    // its size.
    auto larger = juce::jmax (width, height);
    if (larger > maxImageSide)
    {
        // jmax keeps a very thin image at least one pixel wide; 5000x2 would otherwise round its
        // short side to 0.
        width = juce::jmax (1, juce::roundToInt ((double) width * maxImageSide / larger));
        height = juce::jmax (1, juce::roundToInt ((double) height * maxImageSide / larger));
        image = image.rescaled (width, height, juce::Graphics::highResamplingQuality);
    }

    // JPEG stores no alpha, so transparent areas are painted onto white first. width and height
    // already match the image after any rescale.
    if (image.hasAlphaChannel())
    {
        juce::Image flat (juce::Image::RGB, width, height, false);
        juce::Graphics g (flat);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (image, 0, 0);
        image = flat;
    }

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat format;
    format.setQuality (0.85f);
    // An encoder failure or an empty output counts the same as an unreadable file.
    if (! format.writeImageToStream (image, jpeg) || jpeg.getDataSize() == 0)
        return {};

    auto base64 = juce::Base64::toBase64 (jpeg.getData(), jpeg.getDataSize());
    if (base64.isEmpty())
        return {};
    return "data:image/jpeg;base64," + base64;
}

juce::var ChatTurnBuilder::imagePart (const juce::String& dataUrl)
{
    return JsonText::object ({ { "type", "image_url" },
                     { "image_url", JsonText::object ({ { "url", dataUrl }, { "detail", "low" } }) } });
}

juce::var ChatTurnBuilder::textPart (const juce::String& text)
{
    return JsonText::object ({ { "type", "text" }, { "text", text } });
}

juce::String ChatTurnBuilder::audioFormatFor (const juce::File& audioFile)
{
    // Any extension other than ".mp3" yields "wav", including unsupported ones.
    return audioFile.getFileExtension().toLowerCase() == ".mp3" ? "mp3" : "wav";
}

ChatTurnBuilder::AudioCheck ChatTurnBuilder::checkAudioFile (const juce::File& audioFile)
{
    AudioCheck check;
    // format is filled even when the check fails, so a caller always has one.
    check.format = audioFormatFor (audioFile);
    auto extension = audioFile.getFileExtension().toLowerCase();

    // Existence is tested first, so a missing file is never reported as having the wrong format.
    // The size in the message uses integer division by 1048576, e.g. 60,000,000 bytes shows as
    // 57MB.
    if (! audioFile.existsAsFile())
        check.reason = "Audio file does not exist";
    else if (extension != ".mp3" && extension != ".wav")
        check.reason = "Unsupported audio format: " + extension + " (only MP3 and WAV supported)";
    else if (audioFile.getSize() > maxAudioBytes)
        check.reason = (extension == ".mp3" ? "MP3" : "WAV") + juce::String (" file exceeds 50MB limit (")
                       + juce::String (audioFile.getSize() / 1048576) + "MB)";
    else
        check.ok = true;

    return check;
}

juce::var ChatTurnBuilder::audioPart (const juce::String& format)
{
    return JsonText::object ({ { "type", "input_audio" },
                     { "input_audio", JsonText::object ({ { "storage_path", OpenAIClient::pendingAudioPlaceholder }, { "format", format } }) } });
}
