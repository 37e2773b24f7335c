// The send pipeline's decisions, without a window or a network: rate limit, memory-marker
// filter, history windows, retry policy, continuation, attachment recovery and memory records.
#include "base/JsonText.h"
#include "plugin/chat/AttachmentRecovery.h"
#include "plugin/chat/AutoRetryPolicy.h"
#include "plugin/chat/ChatHistoryWindow.h"
#include "plugin/chat/MemoryMarkerFilter.h"
#include "plugin/chat/MemoryRecords.h"
#include "plugin/chat/SendRateLimiter.h"
#include "plugin/chat/TurnRequestAssembler.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

using Message = ConversationManager::Message;
using Origin = Message::Origin;

namespace
{
    // Origin defaults to typed, which the tests below treat as text the user wrote. Only
    // Origin::program, and for old user files Origin::unknown, make a message count as a record.
    Message msg (const juce::String& role, const juce::String& content, Origin origin = Origin::typed)
    {
        Message m;
        m.role = role;
        m.content = content;
        m.origin = origin;
        return m;
    }

    juce::File writeFile (const testsupport::TempDir& dir, const juce::String& name, const juce::String& bytes)
    {
        auto f = dir.file (name);
        f.replaceWithText (bytes);
        return f;
    }
}

//==============================================================================
TEST (SendRateLimit, OnePerSecondAndFewerThanTwentyPerMinute)
{
    // The clock is a 32-bit millisecond counter read through the lambda, so the test moves time
    // just by changing now.
    juce::uint32 now = 100000;
    SendRateLimiter limiter ([&] { return now; });

    EXPECT_TRUE (limiter.tryAccept());
    now += 999;
    EXPECT_FALSE (limiter.tryAccept()) << "second send within 1000 ms";
    now += 1;
    EXPECT_TRUE (limiter.tryAccept()) << "exactly 1000 ms later";

    // 18 more sends 1 s apart: 20 within the minute, so the 21st is refused.
    for (int i = 0; i < 18; ++i)
    {
        now += 1000;
        EXPECT_TRUE (limiter.tryAccept()) << i;
    }
    now += 1000;
    EXPECT_FALSE (limiter.tryAccept()) << "21st send within 60 s";

    // Once the first sends are older than a minute there is room again.
    now = 100000 + 60001 + 1000;
    EXPECT_TRUE (limiter.tryAccept());
}

TEST (SendRateLimit, CounterWrapDoesNotLockSendsOut)
{
    juce::uint32 now = 0xffffffffu - 200;
    SendRateLimiter limiter ([&] { return now; });
    EXPECT_TRUE (limiter.tryAccept());
    // now becomes 1299 after wrapping, which a plain comparison would place before the first send.
    // The test expects it to count as 1500 ms later, past the one-second gap.
    now += 1500; // wraps past zero
    EXPECT_TRUE (limiter.tryAccept());
}

//==============================================================================
namespace
{
    // The visible part ends with "\n\n" before the marker. Everything from
    // "<<<TONEHAVEN_MEMORY>>>" to "<<<END_MEMORY>>>" must never reach the screen.
    const juce::String answerWithMemory = juce::String::fromUTF8 (
        "Your low end is muddy around 200 Hz — cut gently.\n\n<<<TONEHAVEN_MEMORY>>>\nvoice: female, English\n"
        "lyrics: (instrumental)\n<<<END_MEMORY>>>");
    const juce::String visibleAnswer = juce::String::fromUTF8 ("Your low end is muddy around 200 Hz — cut gently.\n\n");
}

TEST (MemoryMarkerFilter, NoPartOfTheMarkerIsShownAtAnySplitPoint)
{
    // Every cut from 0 to the full length is tried, so the marker's opening falls in either chunk
    // or is split between them. The filter must hold back a possible marker start until it can
    // tell.
    for (int split = 0; split <= answerWithMemory.length(); ++split)
    {
        MemoryMarkerFilter filter;
        filter.reset (true);
        juce::String shown;
        shown << filter.filter (answerWithMemory.substring (0, split));
        shown << filter.filter (answerWithMemory.substring (split));
        // flush releases any text still held back when the stream ends.
        shown << filter.flush();

        EXPECT_EQ (shown, visibleAnswer) << "split at " << split;
        EXPECT_TRUE (filter.hasSeenMarker()) << split;
    }
}

TEST (MemoryMarkerFilter, OneCharacterAtATimeAndWithoutAMarker)
{
    MemoryMarkerFilter filter;
    filter.reset (true);
    juce::String shown;
    for (int i = 0; i < answerWithMemory.length(); ++i)
    {
        shown << filter.filter (answerWithMemory.substring (i, i + 1));
        // The check runs after every single character, so not even the "<<<" of a marker still
        // being assembled may leak out mid-stream.
        EXPECT_FALSE (shown.contains ("<<<")) << i;
    }
    EXPECT_EQ (shown + filter.flush(), visibleAnswer);

    // An answer without the marker is shown whole once the stream ends, "<<<" in it included.
    const juce::String plain ("Compare a << b and <<<not a marker>>> here.");
    filter.reset (true);
    auto all = filter.filter (plain.substring (0, 20));
    all << filter.filter (plain.substring (20));
    all << filter.flush();
    EXPECT_EQ (all, plain);

    // Without audio the filter passes everything at once.
    filter.reset (false);
    EXPECT_EQ (filter.filter (answerWithMemory), answerWithMemory);
}

TEST (MemoryMarkerFilter, ExtractSplitsVisibleTextAndMemory)
{
    struct Case { const char* text; bool found; const char* visible; const char* memory; };
    // The first row shows the visible text and the memory trimmed of surrounding whitespace, and
    // anything after the end marker ("tail") dropped. A marker without an end takes the rest of
    // the text as memory. Without a marker, the text stays visible and memory comes back empty.
    const Case cases[] = {
        { "Answer.  \n<<<TONEHAVEN_MEMORY>>> notes <<<END_MEMORY>>> tail", true, "Answer.", "notes" },
        { "Answer.<<<TONEHAVEN_MEMORY>>>\n unterminated notes \n", true, "Answer.", "unterminated notes" },
        { "No memory here.", false, "No memory here.", "" },
    };
    for (const auto& c : cases)
    {
        juce::String visible, memory;
        EXPECT_EQ (MemoryMarkerFilter::extract (c.text, visible, memory), c.found) << c.text;
        EXPECT_EQ (visible, c.visible) << c.text;
        EXPECT_EQ (memory, c.memory) << c.text;
    }
}

//==============================================================================
TEST (ChatHistoryWindow, RequestHistorySkipsInternalMessagesAndKeepsTheNewest400)
{
    juce::Array<Message> messages;
    // The first five messages make up everything before index 5. Only the typed user text among
    // them is expected in the history; the program records, the unknown-origin audio record and
    // the assistant's "thinking" are all left out.
    messages.add (msg ("user", "image:///tmp/a.png", Origin::program));
    messages.add (msg ("user", "image:///typed/by/user is just text"));
    messages.add (msg ("assistant", "thinking"));
    messages.add (msg ("system", "imagememory://{}", Origin::program));
    messages.add (msg ("user", "audio:///old/file.wav", Origin::unknown)); // older file: still a record
    for (int i = 0; i < 450; ++i)
        messages.add (msg (i % 2 == 0 ? "user" : "assistant", "m" + juce::String (i)));
    messages.add (msg ("user", "the turn itself"));

    // The second argument is the index of the turn being sent, which is itself excluded. Of the
    // 450 numbered messages, the newest 400 are m50 to m449.
    const auto history = ChatHistoryWindow::buildRequestHistory (messages, messages.size() - 1);
    ASSERT_EQ (history.size(), 400);
    EXPECT_EQ (history.getFirst().second, "m50");
    EXPECT_EQ (history.getLast().second, "m449");

    const auto early = ChatHistoryWindow::buildRequestHistory (messages, 5);
    ASSERT_EQ (early.size(), 1);
    EXPECT_EQ (early[0].second, "image:///typed/by/user is just text");
}

TEST (ChatHistoryWindow, RequestHistoryStopsAtOnePointFiveMegabytes)
{
    juce::Array<Message> messages;
    // "é" is two UTF-8 bytes padded to 400,000 characters. The leading digit makes each message
    // 400,002 bytes, so three come to 1,200,006 and four to 1,600,008.
    const auto big = juce::String::fromUTF8 ("\xc3\xa9").paddedRight ('x', 400000); // 400,001 bytes
    for (int i = 0; i < 5; ++i)
        messages.add (msg ("user", juce::String (i) + big));

    // Passing the size as the index leaves every message a candidate. The limit then keeps the
    // newest three, 2 to 4.
    const auto history = ChatHistoryWindow::buildRequestHistory (messages, messages.size());
    ASSERT_EQ (history.size(), 3) << "3 × 400 KB fit under 1,500,000 bytes, 4 do not";
    EXPECT_TRUE (history.getFirst().second.startsWith ("2"));
    EXPECT_TRUE (history.getLast().second.startsWith ("4"));
}

TEST (ChatHistoryWindow, DisplayWindowShowsAtLeast1500CharactersAndPagesBack)
{
    juce::Array<ChatDisplayMessage> all;
    for (int i = 0; i < 40; ++i)
        all.add ({ juce::String::repeatedString ("a", 100), i % 2 == 0, i, false });

    // 100 characters each: 15 messages reach 1500.
    EXPECT_EQ (ChatHistoryWindow::initialHiddenCount (all), 25);
    // Show more: at most 15 at a time even though 2000 characters need 20.
    EXPECT_EQ (ChatHistoryWindow::hiddenCountAfterShowingMore (all, 25), 10);
    // Ten hidden messages are fewer than the fifteen a page may show, so all of them come into
    // view.
    EXPECT_EQ (ChatHistoryWindow::hiddenCountAfterShowingMore (all, 10), 0);

    // Long messages: still at least two are shown.
    juce::Array<ChatDisplayMessage> longOnes;
    for (int i = 0; i < 5; ++i)
        longOnes.add ({ juce::String::repeatedString ("b", 5000), false, i, false });
    EXPECT_EQ (ChatHistoryWindow::initialHiddenCount (longOnes), 3);
}

TEST (ChatHistoryWindow, OnlyProgramRecordsOfTheUserShowFiles)
{
    juce::Array<Message> messages;
    // Five messages in, four out: the audiomemory record isn't shown at all. Of the rest, only
    // user messages of program or unknown origin show as files, and the typed path and the
    // assistant's line stay plain text.
    messages.add (msg ("user", "image:///tmp/a.png", Origin::program));
    messages.add (msg ("user", "image:///etc/passwd"));
    messages.add (msg ("assistant", "image:///etc/shadow", Origin::unknown));
    messages.add (msg ("user", "image:///legacy.png", Origin::unknown));
    messages.add (msg ("system", "audiomemory://{}", Origin::program));

    const auto shown = ChatHistoryWindow::displayMessages (messages);
    ASSERT_EQ (shown.size(), 4);
    EXPECT_TRUE (shown[0].isAttachmentRecord);
    EXPECT_FALSE (shown[1].isAttachmentRecord);
    EXPECT_FALSE (shown[2].isAttachmentRecord);
    EXPECT_TRUE (shown[3].isAttachmentRecord) << "files written before the flag existed read as before";
}

TEST (ChatHistoryWindow, AFinishedAnswerSaysWhoWroteItAndAStreamingOneWaits)
{
    struct Case { const char* answeredBy; bool streaming; const char* shown; };
    // "Local advisor" reads as "the local advisor", and "model: llama3" drops the colon. Square
    // brackets, parentheses and asterisks are removed from the name. An empty name, or an answer
    // with hasDisplayContent set, gets no footer.
    const Case cases[] = {
        { "Local advisor", false, "Mono the sub.\n\n*\xe2\x80\x94 answered by the local advisor*" },
        { "model: llama3", false, "Mono the sub.\n\n*\xe2\x80\x94 answered by model llama3*" },
        // Markdown in a name cannot make a link or end the emphasis early.
        { "model: [x](http://example.com)*", false, "Mono the sub.\n\n*\xe2\x80\x94 answered by model xhttp://example.com*" },
        { "", false, "Mono the sub." },
        { "Local advisor", true, "Mono the sub." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answeredBy);
        juce::Array<Message> messages;
        messages.add (msg ("user", "Is my sub too wide?"));
        auto answer = msg ("assistant", "Mono the sub.");
        answer.answeredBy = c.answeredBy;
        answer.hasDisplayContent = c.streaming;
        answer.displayContent = answer.content;
        messages.add (answer);
        EXPECT_EQ (ChatHistoryWindow::displayMessages (messages)[1].text, juce::String::fromUTF8 (c.shown));
    }
}

//==============================================================================
TEST (AutoRetryPolicy, OnlyNetworkTroubleIsRetriedAfterOnePointFiveThenThreePointFiveSeconds)
{
    struct Case { const char* message; bool network; };
    // Trouble reaching the service, being busy and server trouble are retried. Sign-in errors,
    // cancellation and size errors are not, since sending again wouldn't change them.
    const Case cases[] = {
        { "Couldn't reach Tonehaven. Please check your internet connection and try again.", true },
        { "Tonehaven is busy right now. Please wait a moment and try again.", true },
        { "Tonehaven is having trouble right now. Please try again in a moment.", true },
        { "Error: You are not signed in. Please sign in to Tonehaven to continue.", false },
        { "Request canceled", false },
        { "WAV file exceeds 50MB limit (51MB)", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AutoRetryPolicy::isNetworkError (c.message), c.network) << c.message;

    EXPECT_EQ (AutoRetryPolicy::delayMsForAttempt (1), 1500);
    EXPECT_EQ (AutoRetryPolicy::delayMsForAttempt (2), 3500);
    EXPECT_EQ (AutoRetryPolicy::maxAutomaticRetries, 2);
}

TEST (TurnRequestAssembler, ContinuationSendsTheTurnThePartialAnswerAndTheFixedPrompt)
{
    PendingChatRequest r;
    r.conversationId = "c";
    r.messageText = "How do I fix the vocal?";
    r.history.add ({ "user", "earlier" });
    r.imagePaths.add ("/tmp/x.png");
    r.audioPaths.add ("/tmp/x.wav");
    r.measurementsPrompt = "MEASUREMENTS: ...";
    r.partialResponse = "Start with a gentle high-pass";
    r.isContinuation = true;

    // A continuation replaces the message with the fixed prompt. The history gains the original
    // question and the partial answer after the existing entries, giving three. Images, audio and
    // measurements are left off so they aren't sent a second time.
    const auto d = TurnRequestAssembler::dispatchFor (r);
    EXPECT_EQ (d.messageText, juce::String::fromUTF8 (
        "Continue your previous response from exactly where you stopped — your last sentence was cut off mid-stream "
        "by a network drop, not by you finishing. Do NOT restart, do NOT greet, do NOT summarize, and do NOT repeat any "
        "text you have already written. Pick up at the next character / word / sentence that would have come next, and "
        "continue until the response is complete."));
    ASSERT_EQ (d.history.size(), 3);
    EXPECT_EQ (d.history[1], std::make_pair (juce::String ("user"), juce::String ("How do I fix the vocal?")));
    EXPECT_EQ (d.history[2], std::make_pair (juce::String ("assistant"), juce::String ("Start with a gentle high-pass")));
    EXPECT_TRUE (d.imagePaths.isEmpty());
    EXPECT_TRUE (d.audioPaths.isEmpty());
    EXPECT_TRUE (d.measurementsPrompt.isEmpty());

    // The same request without continuation keeps its own text, files and measurements.
    r.isContinuation = false;
    const auto plain = TurnRequestAssembler::dispatchFor (r);
    EXPECT_EQ (plain.messageText, "How do I fix the vocal?");
    EXPECT_EQ (plain.audioPaths, r.audioPaths);
    EXPECT_EQ (plain.measurementsPrompt, r.measurementsPrompt);
}

TEST (TurnRequestAssembler, AttachmentOnlyTurnsGetTheFixedRequestImagesWinning)
{
    TurnRequestAssembler::Turn t;
    // Images outrank audio when choosing the fixed request. Typed text, once present, outranks
    // both.
    t.imagePaths.add ("/a.png");
    t.audioPath = "/b.wav";
    EXPECT_EQ (TurnRequestAssembler::messageTextFor (t), "Analyze the attached image(s).");
    t.imagePaths.clear();
    EXPECT_EQ (TurnRequestAssembler::messageTextFor (t), "Please analyze this audio mix and provide detailed mixing feedback.");
    t.typedText = "what about the kick?";
    EXPECT_EQ (TurnRequestAssembler::messageTextFor (t), "what about the kick?");
}

//==============================================================================
TEST (AttachmentRecovery, KeywordRules)
{
    struct Case { const char* text; bool image, pixel, namesOne, audio; };
    // Each row lists what the four keyword checks are expected to return, and one text may trigger
    // several. "what is in this image?" and "what genre is this song" count for both image and
    // audio.
    const Case cases[] = {
        { "what is in this image?",              true,  false, false, true  },
        { "describe the screenshot",             true,  false, false, false },
        { "can you see the threshold on it",     true,  true,  false, false },
        { "what's the attack value on the knob", false, true,  false, false },
        { "compare the first and second",        false, false, true,  false },
        { "what genre is this song",             true,  false, false, true  },
        { "what do you hear in the vocal",       false, false, false, true  },
        { "thanks!",                             false, false, false, false },
        { "hello there",                         false, false, false, false },
        { "make it louder",                      false, false, false, false },
    };
    for (const auto& c : cases)
    {
        const juce::String t (c.text);
        EXPECT_EQ (AttachmentRecovery::refersToImage (t), c.image) << c.text;
        EXPECT_EQ (AttachmentRecovery::needsPixelDetail (t), c.pixel) << c.text;
        EXPECT_EQ (AttachmentRecovery::namesOneImage (t), c.namesOne) << c.text;
        EXPECT_EQ (AttachmentRecovery::refersToAudio (t), c.audio) << c.text;
    }
}

TEST (AttachmentRecovery, ImagesFromMemoryOrTheLastAttachmentOrANote)
{
    testsupport::TempDir dir;
    const auto a = writeFile (dir, "a.png", "png-a").getFullPathName();
    const auto b = writeFile (dir, "b.png", "png-b").getFullPathName();

    MemoryRecords::ImageMemory memory;
    memory.imageHash = "h";
    memory.summary = "Two EQ screenshots.";
    // /gone.png doesn't exist, so only a and b can be attached again.
    memory.imagePaths = juce::StringArray (a, b, "/gone.png");

    juce::Array<Message> withMemory;
    withMemory.add (msg ("user", "images://" + a + ";" + b, Origin::program));
    withMemory.add (msg ("system", MemoryRecords::toRecordText (memory), Origin::program));

    // Pixel detail, or two images and none named: the remembered files that still exist.
    auto p = AttachmentRecovery::plan ("what's the gain in db?", withMemory, false, false);
    EXPECT_EQ (p.reattachedImages, juce::StringArray (a, b));
    // The text names one image out of two, so nothing is attached again and no note is made. The
    // plan still carries the memory, which systemTurns turns into the summary plus the safety
    // line.
    p = AttachmentRecovery::plan ("and the first one?", withMemory, false, false);
    EXPECT_TRUE (p.reattachedImages.isEmpty());
    EXPECT_TRUE (p.note.isEmpty());

    const auto turns = AttachmentRecovery::systemTurns (p, false);
    ASSERT_EQ (turns.size(), 1);
    EXPECT_EQ (turns[0].second, "Image memory summary (from earlier image analysis):\nTwo EQ screenshots.\n\n"
                                "Safety: Do not invent visual details. If the question requires pixel-level certainty and "
                                "the image is not attached, ask for the image again.");

    // No memory: the newest image message; none left: the note.
    juce::Array<Message> noMemory;
    // Without a memory record, the newest program image message supplies the file.
    noMemory.add (msg ("user", "image://" + a, Origin::program));
    p = AttachmentRecovery::plan ("what do you see in this picture", noMemory, false, false);
    EXPECT_EQ (p.reattachedImages, juce::StringArray (a));
    EXPECT_EQ (AttachmentRecovery::systemTurns (p, false)[0].second,
               "Attachment recovery: The user is asking about a previously attached image. The image bytes are attached "
               "to this current turn; answer from the attached image, not as a greeting and not as a text-only chat.");

    juce::Array<Message> gone;
    gone.add (msg ("user", "image://" + dir.file ("deleted.png").getFullPathName(), Origin::program));
    // Only the deleted file's program record is eligible, so nothing can be attached again and the
    // note asks about the earlier image instead.
    gone.add (msg ("user", "image://" + a)); // typed by the user: never a file to send
    p = AttachmentRecovery::plan ("what do you see in this picture", gone, false, false);
    EXPECT_TRUE (p.reattachedImages.isEmpty());
    EXPECT_TRUE (p.note.startsWith ("The user is referring to a previous image attachment"));

    // A conversation that never had an image gets no note about one (nor about a mix).
    juce::Array<Message> textOnly;
    textOnly.add (msg ("user", "what is this compressor doing?"));
    p = AttachmentRecovery::plan ("what do you see in this picture", textOnly, false, false);
    EXPECT_TRUE (p.note.isEmpty());
    EXPECT_TRUE (AttachmentRecovery::systemTurns (p, false).isEmpty());

    // A turn with files of its own recovers nothing.
    p = AttachmentRecovery::plan ("what do you see in this picture", noMemory, true, false);
    EXPECT_TRUE (p.reattachedImages.isEmpty());
    EXPECT_TRUE (p.note.isEmpty());
}

TEST (AttachmentRecovery, AudioIsReattachedOnlyAsWavOrMp3)
{
    testsupport::TempDir dir;
    const auto wav = writeFile (dir, "mix.WAV", "RIFF").getFullPathName();
    const auto flac = writeFile (dir, "mix.flac", "fLaC").getFullPathName();

    struct Case { juce::String stored; bool reattached; };
    // mix.WAV shows the extension is matched without case. FLAC isn't sent again even though it
    // exists, and a missing WAV isn't either; both get the note asking for the audio instead.
    const Case cases[] = { { wav, true }, { flac, false }, { dir.file ("gone.wav").getFullPathName(), false } };
    // (A conversation without any mix gets no note: see the image case.)
    for (const auto& c : cases)
    {
        juce::Array<Message> messages;
        messages.add (msg ("user", "audio://" + c.stored, Origin::program));
        const auto p = AttachmentRecovery::plan ("what language is the singer using?", messages, false, false);
        EXPECT_EQ (p.reattachedAudio.isNotEmpty(), c.reattached) << c.stored;
        EXPECT_EQ (p.note.isNotEmpty(), ! c.reattached) << c.stored;
        if (! c.reattached)
        {
            EXPECT_TRUE (p.note.endsWith ("ask them to attach the audio again so you can analyze it.")) << c.stored;
        }
    }
}

TEST (AttachmentRecovery, AudioMemoryTurnCarriesTheBlocksAndTheRules)
{
    MemoryRecords::AudioMemory memory;
    memory.audioHash = "abc";
    memory.filename = "song.wav";
    memory.measurementsBlock = "MEASUREMENTS:\nintegrated_lufs=-9.1";
    memory.structuredMemory = "voice: male\nlyrics: (instrumental)";
    memory.summary = "Bright mix.";
    memory.measurementsJson = "{\"valid\": true, \"peak\": -0.3}";

    juce::Array<Message> messages;
    messages.add (msg ("system", MemoryRecords::toRecordText (memory), Origin::program));
    // With an audio memory record present, the mix is described from memory and the file isn't
    // attached again.
    const auto p = AttachmentRecovery::plan ("is it too loud?", messages, false, false);
    ASSERT_TRUE (p.audioMemory.has_value());
    EXPECT_TRUE (p.reattachedAudio.isEmpty());

    const auto turns = AttachmentRecovery::systemTurns (p, false);
    ASSERT_EQ (turns.size(), 1);
    // The block order is fixed: header with the file name, then measurements, fingerprint from
    // structuredMemory and prior observations. The follow-up rules text comes last.
    EXPECT_TRUE (turns[0].second.startsWith (
        "Audio memory (from earlier mix analysis of \"song.wav\"):\nMEASUREMENTS:\nintegrated_lufs=-9.1\n"
        "Audio fingerprint (captured by listening on the original turn):\nvoice: male\nlyrics: (instrumental)\n\n"
        "Prior assistant observations:\nBright mix.\n\nRules for follow-up turns about the previously-analyzed audio:"));
}

//==============================================================================
TEST (MemoryRecords, RecordsRoundTripAndOnlyProgramRecordsCount)
{
    MemoryRecords::AudioMemory a;
    a.audioHash = "d41d8cd98f00b204e9800998ecf8427e";
    a.createdTime = 1765600000000;
    a.audioMessageTimestamp = 1765599999000;
    a.userPrompt = "Check my mix";
    a.summary = "Wide and bright.";
    a.audioPath = "/music/song.wav";
    a.filename = "song.wav";
    a.measurementsBlock = "MEASUREMENTS: x";
    a.measurementsJson = "{\"valid\": true}";
    a.structuredMemory = "voice: female";

    const auto text = MemoryRecords::toRecordText (a);
    ASSERT_TRUE (text.startsWith ("audiomemory://{"));
    auto object = JsonText::parse (text.fromFirstOccurrenceOf ("audiomemory://", false, false));
    EXPECT_EQ (object["type"].toString(), "audio_memory");
    EXPECT_TRUE ((bool) object["measurements"]["valid"]) << "measurements are stored parsed, not as text";
    const juce::StringArray expectedKeys { "type", "audio_hash", "created_time", "audio_message_timestamp", "user_prompt",
                                           "summary", "audio_path", "filename", "measurements_block", "measurements",
                                           "structured_memory" };
    juce::StringArray keys;
    for (auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, expectedKeys);

    juce::Array<Message> messages;
    messages.add (msg ("system", text, Origin::program));
    EXPECT_TRUE (MemoryRecords::hasAudioMemory (messages, a.audioHash));
    EXPECT_FALSE (MemoryRecords::hasAudioMemory (messages, "other"));
    auto read = MemoryRecords::newestAudioMemory (messages);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->summary, "Wide and bright.");
    EXPECT_EQ (read->audioMessageTimestamp, 1765599999000);

    // The same text typed by a user is not a record.
    juce::Array<Message> typed;
    typed.add (msg ("user", text));
    typed.add (msg ("system", text, Origin::typed));
    EXPECT_FALSE (MemoryRecords::newestAudioMemory (typed).has_value());
    EXPECT_FALSE (MemoryRecords::hasAudioMemory (typed, a.audioHash));
}

TEST (MemoryRecords, ImageSetHashCoversEachExistingFileInOrder)
{
    testsupport::TempDir dir;
    const auto a = writeFile (dir, "a.png", "first");
    const auto b = writeFile (dir, "b.png", "second");
    // The set hash is the MD5 of each file's hex MD5 followed by "\n", in list order. The missing
    // file in the middle adds nothing.
    const auto expected = juce::MD5 ((juce::MD5 (a).toHexString() + "\n" + juce::MD5 (b).toHexString() + "\n").toUTF8()).toHexString();
    EXPECT_EQ (MemoryRecords::imageSetHash ({ a.getFullPathName(), dir.file ("missing.png").getFullPathName(), b.getFullPathName() }),
               expected);
    // Swapping the two files changes the hash, so order counts.
    EXPECT_NE (MemoryRecords::imageSetHash ({ b.getFullPathName(), a.getFullPathName() }), expected);
}
