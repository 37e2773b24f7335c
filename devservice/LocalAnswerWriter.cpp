/*
 * Builds the local service's chat answers and search results without any model. write() reads a
 * chat-completions request body through summarise() and picks the first case that applies, in this
 * order: a title, a hidden summary, the advisor's mix report, a web_search tool call, or written
 * guidance that quotes any tool result and notes attached audio. The text is then wrapped whole by
 * completionObject() or cut into event-stream payloads by streamEvents(). Both stamp every object
 * with one Identity, so the answer and all its chunks share id, created and model. Tool calls take
 * the same two shapes through toolCallCompletion() and toolCallEvents(), and searchAnswer() scores
 * a fixed page list by keyword to serve the search round.
 */
#include "devservice/LocalAnswerWriter.h"

#include "advisor/KnowledgeBase.h"
#include "advisor/MeasurementReader.h"
#include "advisor/MixAdvisor.h"
#include "base/JsonText.h"
#include "devservice/JsonBuild.h"

#include <vector>

namespace
{
    using JsonBuild::array;
    using JsonBuild::object;

    // What write() needs from the messages array, gathered in one pass; when there is no messages
    // array, every field keeps its default.
    struct RequestSummary
    {
        // Holds only the first system message's content; later system messages fail the isEmpty
        // test and are ignored.
        juce::String systemPrompt;
        // Text of the latest user message; for part arrays, its text parts joined with newlines.
        juce::String lastUserText;
        // Counts user messages only; system, assistant and tool messages leave it unchanged.
        int historyMessages = 0;
        // Image parts are counted across all user messages, not just the last one.
        int images = 0;
        // The storage_path of every input_audio part in any user message, in order; a part without
        // one adds an empty string.
        juce::StringArray audioPaths;
        // Content of the last tool message, since each later one overwrites it.
        juce::String toolResult;
    };

    RequestSummary summarise (const juce::var& body)
    {
        RequestSummary s;
        // getArray() is null when messages is missing or not an array, so a body like {} yields an
        // empty summary.
        auto* messages = body["messages"].getArray();
        if (messages == nullptr)
            return s;

        for (auto& m : *messages)
        {
            auto role = m["role"].toString();
            auto content = m["content"];

            if (role == "system" && s.systemPrompt.isEmpty())
                s.systemPrompt = content.toString();
            // Checked before the role filter below, because that filter skips every non-user
            // message.
            if (role == "tool")
                s.toolResult = content.toString();
            if (role != "user")
                continue;

            ++s.historyMessages;
            // Content given as an array of typed parts, as multimodal clients send it; part types
            // other than the three below are ignored.
            if (auto* parts = content.getArray())
            {
                juce::String text;
                for (auto& part : *parts)
                {
                    auto type = part["type"].toString();
                    if (type == "text")
                        text << (text.isEmpty() ? "" : "\n") << part["text"].toString();
                    else if (type == "image_url")
                        ++s.images;
                    else if (type == "input_audio")
                        s.audioPaths.add (part["input_audio"]["storage_path"].toString());
                }
                // Each user message overwrites lastUserText, so after the loop it holds the latest
                // one; a message with only image or audio parts leaves it empty.
                s.lastUserText = text;
            }
            else
            {
                // Plain string content; a missing content gives an empty string.
                s.lastUserText = content.toString();
            }
        }
        return s;
    }

    juce::String titleFrom (const juce::String& text)
    {
        // Keeps only ASCII letters, digits and spaces before splitting, so "how loud, should it
        // be?!" gives the words how, loud, should, it, be.
        auto words = juce::StringArray::fromTokens (text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "), false);
        words.removeEmptyStrings();
        juce::StringArray title;
        // Takes at most five words, each with its first letter upper-cased and the rest
        // lower-cased: "what REVERB for vocals in my track" gives "What Reverb For Vocals In".
        for (int i = 0; i < juce::jmin (5, words.size()); ++i)
            title.add (words[i].substring (0, 1).toUpperCase() + words[i].substring (1).toLowerCase());
        // Empty text, or text made only of dropped characters, falls back to a fixed title.
        return title.isEmpty() ? juce::String ("New Conversation") : title.joinIntoString (" ");
    }

    bool offersWebSearch (const juce::var& body)
    {
        // True when any offered tool's function is named web_search; a missing or non-array tools
        // field gives false.
        if (auto* tools = body["tools"].getArray())
            for (auto& tool : *tools)
                if (tool["function"]["name"].toString() == "web_search")
                    return true;
        return false;
    }

    juce::var usageObject (LocalAnswerWriter::Usage usage)
    {
        // total_tokens is the sum of the two counts, e.g. 120 prompt and 30 completion tokens give
        // 150.
        return object ({ { "prompt_tokens", usage.promptTokens }, { "completion_tokens", usage.completionTokens },
                         { "total_tokens", usage.promptTokens + usage.completionTokens } });
    }

    /** One chunk of a stream, identity first as chat-completions servers write it. */
    juce::var chunkObject (const LocalAnswerWriter::Identity& identity, const juce::var& choices)
    {
        return object ({ { "id", identity.id }, { "object", "chat.completion.chunk" }, { "created", identity.created },
                         { "model", identity.model }, { "choices", choices } });
    }

    juce::String choiceChunk (const LocalAnswerWriter::Identity& identity, const juce::var& delta, const juce::var& finishReason)
    {
        // Index 0 because these answers carry one choice; callers pass a default var as the finish
        // reason for every chunk except the closing one.
        auto choice = object ({ { "index", 0 }, { "delta", delta }, { "finish_reason", finishReason } });
        return JsonText::toString (chunkObject (identity, array ({ choice })), true);
    }

    /** The last chunk of a stream whose client asked for usage: no choices, usage and cost. */
    juce::String usageChunk (const LocalAnswerWriter::Identity& identity, LocalAnswerWriter::Usage usage)
    {
        // An empty choices array: the usage chunk carries no delta.
        auto payload = chunkObject (identity, juce::Array<juce::var>());
        payload.getDynamicObject()->setProperty ("usage", usageObject (usage));
        // Local answers cost nothing, so the cost field is written as zero.
        payload.getDynamicObject()->setProperty ("x_tonehaven_cost_usd", 0);
        return JsonText::toString (payload, true);
    }

    juce::var completion (const LocalAnswerWriter::Identity& identity, const juce::var& message,
                          const char* finishReason, LocalAnswerWriter::Usage usage)
    {
        auto choice = object ({ { "index", 0 }, { "message", message }, { "finish_reason", finishReason } });
        return object ({ { "id", identity.id }, { "object", "chat.completion" }, { "created", identity.created },
                         { "model", identity.model }, { "choices", array ({ choice }) }, { "usage", usageObject (usage) },
                         { "x_tonehaven_cost_usd", 0 } });
    }

    // arguments is the query object serialised to a string, not a nested object, because the
    // function-calling format carries arguments as text.
    juce::var toolCallsArray (const juce::String& query, bool withIndex)
    {
        auto arguments = JsonText::toString (object ({ { "query", query } }), true);
        // Every tool call from this writer carries the same fixed id.
        auto call = object ({ { "id", "call_local_search" }, { "type", "function" },
                              { "function", object ({ { "name", "web_search" }, { "arguments", arguments } }) } });
        // Streamed tool-call deltas carry an index so clients can merge pieces of a call; the
        // whole-answer form leaves it out.
        if (withIndex)
            call.getDynamicObject()->setProperty ("index", 0);
        return array ({ call });
    }
}

//==============================================================================
bool LocalAnswerWriter::asksForSomethingCurrent (const juce::String& question)
{
    // Matching is by substring on the lower-cased question, so markers also match inside longer
    // words, e.g. "ideal" contains "deal".
    static const char* const markers[] = { "latest", "newest", "new ", "recent", "today", "this week", "current",
                                           "right now", "2024", "2025", "2026", "2027", "price", "release date",
                                           "on sale", "deal" };
    auto q = question.toLowerCase();
    for (auto* m : markers)
        if (q.contains (m))
            return true;
    return false;
}

LocalAnswerWriter::Identity LocalAnswerWriter::Identity::make (const juce::String& model)
{
    // created is seconds since the epoch, from integer division of milliseconds; the id's hex
    // comes from a fresh random Uuid each call.
    return { "chatcmpl-" + juce::Uuid().toString(), juce::Time::currentTimeMillis() / 1000, model };
}

juce::StringArray LocalAnswerWriter::toolCallEvents (const juce::String& query, const Identity& identity, std::optional<Usage> usage)
{
    // Two chunks: the first carries the role, a null content and the indexed call; the second
    // carries an empty delta with finish_reason tool_calls.
    juce::StringArray events {
        choiceChunk (identity, object ({ { "role", "assistant" }, { "content", juce::var() }, { "tool_calls", toolCallsArray (query, true) } }), {}),
        choiceChunk (identity, object ({}), "tool_calls")
    };
    // Usage is appended only when the client asked for it, the same rule streamEvents follows.
    if (usage.has_value())
        events.add (usageChunk (identity, *usage));
    return events;
}

juce::var LocalAnswerWriter::toolCallCompletion (const juce::String& query, const Identity& identity, Usage usage)
{
    auto message = object ({ { "role", "assistant" }, { "content", juce::var() }, { "tool_calls", toolCallsArray (query, false) } });
    return completion (identity, message, "tool_calls", usage);
}

//==============================================================================
juce::String LocalAnswerWriter::mixReport (const juce::String& measurements, const juce::String& question)
{
    // Parses the measurement text into the advisor's input and lets the advisor phrase the answer
    // to the question.
    return Tonehaven::MixAdvisor::answer (Tonehaven::MeasurementReader::read (measurements), question);
}

LocalAnswerWriter::Answer LocalAnswerWriter::write (const juce::var& body, const juce::StringPairArray& headers,
                                                    const UploadSizeLookup& uploadSize)
{
    const auto s = summarise (body);
    // Internal requests are recognised by this header, not by their messages.
    const auto internal = headers.getValue ("X-Tonehaven-Internal", {});

    // Title requests are recognised by the start of their system prompt, and the title is taken
    // from the last user text.
    if (s.systemPrompt.startsWith ("Generate a short, descriptive title"))
        return { titleFrom (s.lastUserText), "local" };

    // Summary requests get fixed text, whatever the messages contain.
    if (internal == "image_memory_summary")
        return { "- An image was shared earlier in this conversation.\n- No further visual details were recorded locally.", "local" };
    if (internal == "audio_memory_summary")
        return { "- A mix was analysed earlier in this conversation.\n- The local service did not listen to it; rely on the stored measurements.", "local" };

    // Measurements arrive in a top-level audio_measurements field; when it is present, the mix
    // report takes precedence over the search and guidance paths and is tagged local-audio.
    const auto measurements = body["audio_measurements"].toString();
    if (measurements.isNotEmpty())
        return { mixReport (measurements, s.lastUserText), "local-audio" };

    // Like a model would: look current things up first, when the tool is offered.
    if (s.toolResult.isEmpty() && offersWebSearch (body) && asksForSomethingCurrent (s.lastUserText))
        return { {}, "local", s.lastUserText.trim().substring (0, 200) };

    juce::String text;
    // Once a tool result is present the search round is over: the result's text after its first
    // blank line, trimmed and cut to 2000 characters, opens the answer.
    if (s.toolResult.isNotEmpty())
        text << "Here is what the web search found:\n\n"
             << s.toolResult.fromFirstOccurrenceOf ("\n\n", false, false).trim().substring (0, 2000) << "\n\n";

    // A mix that came without its figures cannot be judged; say so rather than guess.
    for (auto& path : s.audioPaths)
    {
        // Without a lookup function, every attached mix reads as not found in storage; -1 is the
        // lookup's not-found value.
        const auto size = uploadSize != nullptr ? uploadSize (path) : (juce::int64) -1;
        // A stored size is written in readable units by descriptionOfSizeInBytes, so a 2048-byte
        // upload reads as "2 KB stored".
        text << "A mix is attached (`" << path << "`, "
             << (size >= 0 ? juce::File::descriptionOfSizeInBytes (size) + " stored" : juce::String ("not found in storage"))
             << ") but its measurements did not come with it, so I have no figures to judge it by.\n\n";
    }

    // Knowledge-base guidance is always appended, so it closes the answer even after search
    // results or notes about mixes.
    text << Tonehaven::KnowledgeBase::answer (s.lastUserText);
    return { text, "local" };
}

juce::var LocalAnswerWriter::completionObject (const juce::String& text, const Identity& identity, Usage usage)
{
    return completion (identity, object ({ { "role", "assistant" }, { "content", text } }), "stop", usage);
}

juce::StringArray LocalAnswerWriter::streamEvents (const juce::String& text, const Identity& identity, std::optional<Usage> usage)
{
    juce::StringArray events;
    // The first event announces the assistant role with empty content, as model servers open a
    // stream.
    events.add (choiceChunk (identity, object ({ { "role", "assistant" }, { "content", "" } }), {}));

    // Pieces of about three words, cut after spaces so markdown arrives as it would from a model.
    juce::String piece;
    // Counts spaces and newlines since the last cut, and the third one ends a piece: "a b c d"
    // streams as "a b c " and then "d".
    int spaces = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Works per Unicode code point, so a multi-byte character is never split across two
        // events.
        auto c = p.getAndAdvance();
        piece += juce::String::charToString (c);
        if ((c == ' ' || c == '\n') && ++spaces >= 3)
        {
            events.add (choiceChunk (identity, object ({ { "content", piece } }), {}));
            piece.clear();
            spaces = 0;
        }
    }
    // Sends any trailing text that did not end with a third break.
    if (piece.isNotEmpty())
        events.add (choiceChunk (identity, object ({ { "content", piece } }), {}));

    // The closing chunk has an empty delta and finish_reason stop, before the optional usage
    // chunk.
    events.add (choiceChunk (identity, object ({}), "stop"));
    if (usage.has_value())
        events.add (usageChunk (identity, *usage));
    return events;
}

juce::var LocalAnswerWriter::searchAnswer (const juce::String& query, int maxResults, bool includeAnswer)
{
    // A small built-in library stands in for the web, so a whole search round works offline.
    struct Page { const char* title; const char* url; const char* keywords; const char* content; };
    // A fixed library of pages; only the keywords field is used for scoring, and the content field
    // feeds both the results and the short answer.
    static const Page pages[] = {
        { "Loudness targets for streaming platforms in 2026", "https://example.org/guides/streaming-loudness-2026",
          "loudness lufs streaming master mastering target spotify apple normalisation 2026 latest current",
          "Most streaming platforms normalise playback to around -14 LUFS integrated, some to -16. A master louder than the target is turned down, so extra limiting buys nothing but lost transients. Keep true peaks at or below -1 dBTP to survive lossy encoding." },
        { "New plate and hall reverb plugins this year", "https://example.org/reviews/new-reverbs",
          "reverb plate hall plugin new latest release recent 2026 vocal",
          "This year's reverb releases focus on modulated plates and algorithmic halls with tempo-synced pre-delay. Reviewers praise low CPU modes and ducking built into the tail, which keeps vocals clear without automation." },
        { "Building a modern vocal chain", "https://example.org/tutorials/vocal-chain",
          "vocal chain compression eq de-esser saturation preset settings",
          "A common order is subtractive EQ, a fast compressor for peaks, a slower one for level, a de-esser between 5 and 9 kHz, gentle saturation and a final tone EQ. Send reverb and delay on buses rather than inserts." },
        { "Mid/side EQ for wider mixes without phase problems", "https://example.org/tutorials/mid-side",
          "stereo width mid side correlation mono phase wide",
          "Boosting the side channel above 200 Hz widens a mix while keeping the low end mono. Check the correlation meter and a mono fold-down after every change; values near zero or below signal trouble on club systems." },
        { "Taming harshness between 2 and 5 kHz", "https://example.org/tutorials/harshness",
          "harsh harshness presence 2k 5k resonance dynamic eq sibilance",
          "Harshness usually lives in narrow resonances between 2 and 5 kHz. A dynamic EQ band that only reacts when the resonance rings removes it without dulling the whole mix." },
        { "DAW updates released this month", "https://example.org/news/daw-updates",
          "daw update version release new latest this week month compatibility",
          "Several DAWs shipped maintenance releases this month with faster plug-in scanning and fixes for high-DPI displays. Check plug-in compatibility notes before updating in the middle of a project." },
        { "Plugin deals and sales this week", "https://example.org/deals/this-week",
          "deal deals sale sales discount coupon price prices this week",
          "This week's discounts include several channel-strip and mastering bundles at up to 70% off. Prices change daily; check the developer's own store for the current offer." },
        { "Low-end management: kick and bass", "https://example.org/tutorials/low-end",
          "bass kick low end sub mud 60 250 sidechain",
          "Give the kick and the bass separate homes: let one own the sub below 60 Hz and the other the punch around 80-120 Hz. Sidechain compression or dynamic EQ keeps them from masking each other." },
    };

    auto q = query.toLowerCase();
    // Splits on spaces and common punctuation, so "lufs?" still matches the keyword lufs.
    auto words = juce::StringArray::fromTokens (q, " ,.?!'\"", "");
    std::vector<std::pair<int, int>> scored; // (score, index)
    for (int i = 0; i < (int) std::size (pages); ++i)
    {
        auto keywords = juce::StringArray::fromTokens (pages[i].keywords, " ", "");
        int score = 0;
        // One point per query word longer than two characters that appears among the page's
        // keywords; a word repeated in the query scores again.
        for (auto& w : words)
            if (w.length() > 2 && keywords.contains (w))
                ++score;
        scored.push_back ({ score, i });
    }
    // stable_sort keeps library order among equal scores, so ties go to the earlier page.
    std::stable_sort (scored.begin(), scored.end(), [] (auto& a, auto& b) { return a.first > b.first; });

    // Pages that share no word with the query are only a fallback.
    int relevant = 0;
    // relevant counts the leading pages with a positive score; the descending sort puts all of
    // them first.
    while (relevant < (int) scored.size() && scored[(size_t) relevant].first > 0)
        ++relevant;

    juce::Array<juce::var> results;
    // Returns at most min(maxResults, 5) pages: from the relevant ones when any exist, otherwise
    // from all pages in library order. For example, maxResults 3 with one relevant page gives one
    // result, and a maxResults of 0 or less gives none.
    for (int n = 0; n < juce::jmin (maxResults, relevant > 0 ? relevant : (int) scored.size(), 5); ++n)
    {
        auto& page = pages[scored[(size_t) n].second];
        // Each result's score drops by 0.1 per rank from 0.95, with a floor of 0.1: 0.95, 0.85,
        // 0.75 and so on.
        results.add (object ({ { "title", page.title },
                               { "url", page.url },
                               { "content", page.content },
                               { "score", juce::jmax (0.1, 0.95 - 0.1 * n) } }));
    }

    juce::var answer;
    // The short answer is the top page's first sentence, up to and including the first ". "; it
    // stays null when there are no results.
    if (includeAnswer && ! results.isEmpty())
        answer = juce::String (pages[scored[0].second].content).upToFirstOccurrenceOf (". ", true, false).trim();

    // answer is null both when it was not asked for and when no results came back.
    return object ({ { "query", query },
                     { "answer", includeAnswer ? answer : juce::var() },
                     { "results", results },
                     { "response_time", 0.01 } });
}
