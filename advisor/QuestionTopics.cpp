/*
 * Maps a free-text question to topic bits by looking for each topic's keywords with QuestionWords.
 * The table gives each topic its bit, a display name, a plain-words description of the areas that
 * answer it, and its keywords. detect sets the bit of every topic with at least one hit, and makes
 * primary the topic whose earliest hit comes first in the question. nameOf and areasFor look up
 * one exact topic bit in the same table and fall back to a general answer otherwise.
 */
#include "advisor/QuestionTopics.h"

#include "advisor/QuestionWords.h"

#include <vector>

namespace Tonehaven
{
namespace
{
    struct TopicWords
    {
        unsigned topic;
        const char* name;
        // A plain-words description of what the advisor judges for this topic, returned by
        // areasFor.
        const char* areas;
        const char* keywords;   // comma-separated; see QuestionWords for the forms
    };

    // In table order where two topics start at the same word.
    const TopicWords table[] = {
        { topicMud, "mud", "tonal balance (160-640 Hz)",
          "mud*,boxy,boxiness,murky,cloudy,low mid*,lower mid*,congested,woolly,wooly" },
        { topicLowEnd, "low end", "tonal balance below 160 Hz and the stereo low end",
          "low end,bottom end,bass*,boom*,sub,subs,sub bass,kick*,808*,rumbl*,lows,weight,thump*,low frequenc*" },
        { topicHarsh, "harshness", "tonal balance 1.3-15 kHz and resonances",
          "harsh*,bright*,shrill*,piercing,sibilan*,esses,fatigu*,brittle,tinny,presence,sharp,edgy,ear piercing,painful,resonan*,whistl*" },
        { topicDull, "dullness", "tonal balance above 6 kHz",
          "dull*,dark*,muffled,lifeless,air,airy,sparkle,closed,veiled,blanket" },
        { topicLoudness, "loudness", "loudness, true peak and normalisation",
          "loud*,quiet*,lufs,limit*,streaming,spotify,apple music,youtube,tidal,mastering,mastered,ceiling,true peak,"
          "volume,level,levels,broadcast,normali*,headroom,gain,soft,competitive" },
        { topicStereo, "stereo image", "correlation, mono compatibility, width and balance",
          "wide,width,widen*,stereo,mono,phase,phasing,phasey,polarity,pan,panning,panned,narrow*,image,imaging,correlation,"
          "sides,spread" },
        { topicDynamics, "dynamics", "PLR, crest and loudness range",
          "punch*,compress*,dynamic*,squash*,transient*,crush*,flat,pump*,glue,smash*,limp" },
        { topicVocal, "vocal", "the vocal range of the tonal balance",
          "vocal*,vox,voice*,singer*,singing,sing,rap,rapper,de ess*,deess*,lyric*,lead vocal" },
        { topicReverb, "reverb and space", "stereo width and side level (reverb is not measured directly)",
          "reverb*,delay*,echo*,space,spacious,ambien*,room,wet,depth,hall,plate" },
        { topicTechnical, "technical problems", "DC offset, clipping and peaks over full scale",
          "clip,clips,clipping,clipped,distort*,dc,offset,crackl*,click*,popping,glitch*,overs" },
        { topicSections, "sections", "the time sections",
          "section*,chorus*,drop,drops,verse*,intro,outro,build*,bridge,breakdown,arrangement" },
    };
}

QuestionTopics::Detected QuestionTopics::detect (const juce::String& question)
{
    // The keyword lists are split once, on first use.
    static const auto keywords = []
    {
        std::vector<juce::StringArray> lists;
        for (auto& t : table)
            lists.push_back (juce::StringArray::fromTokens (t.keywords, ",", ""));
        return lists;
    }();

    const QuestionWords words (question);
    Detected d;
    int primaryAt = -1;
    for (size_t i = 0; i < std::size (table); ++i)
    {
        const auto& t = table[i];
        // The position of the topic's earliest keyword in the question, negative when none of its
        // keywords occurs.
        const auto at = words.firstOf (keywords[i]);
        if (at < 0)
            continue;
        d.all |= t.topic;
        // Strict "<" keeps the earlier table entry when two topics first hit at the same position.
        // Otherwise the earliest hit wins: mud first hit at 3 and low end at 1 makes low end
        // primary. With no hits at all, d is returned as constructed.
        if (primaryAt < 0 || at < primaryAt)
        {
            primaryAt = at;
            d.primary = t.topic;
        }
    }
    return d;
}

juce::String QuestionTopics::nameOf (unsigned topic)
{
    // Only an exact single-topic match is found, so topicNone or a combination of bits reads
    // "general".
    for (auto& t : table)
        if (t.topic == topic)
            return t.name;
    return "general";
}

juce::String QuestionTopics::areasFor (unsigned topic)
{
    // The same exact-match lookup; an unknown or combined value gives "every area".
    for (auto& t : table)
        if (t.topic == topic)
            return t.areas;
    return "every area";
}
}
