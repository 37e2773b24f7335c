/*
 * Turns the text a chat request carries back into an AudioMeasurements record. read starts from
 * blank(), where every figure is NaN and every count is -1, and handles the "unavailable" marker
 * itself. Otherwise it reads the text as JSON when it parses to an object, and as the line-based
 * prompt block when it does not. Both readers take their float figures from one table that gives
 * each member its JSON key and its prompt-block tag and key, and their per-section figures from a
 * second table. Each reader reports whether it found any figure, and read turns a text with none
 * into an invalid record with an error.
 */
#include "advisor/MeasurementReader.h"

#include "base/JsonText.h"

#include <cmath>
#include <cstdlib>

namespace Tonehaven
{
namespace
{
    using M = AudioMeasurements;

    /** Where one float figure sits in each text form: its JSON key, and its prompt block line tag
        and key. */
    struct FloatField
    {
        const char* jsonKey;
        const char* tag;
        const char* promptKey;
        // A pointer to member, so both readers and blank() write any row's figure the same way, as
        // m.*(field.member).
        float M::*member;
    };

    // Every float figure both forms carry. blank() sets exactly these to NaN, so a member left out
    // of the table keeps its AudioMeasurements default. Rows that share a prompt key, such as
    // "sample_peak", are told apart by their tag: [levels_L] or [levels_R].
    const FloatField floatFields[] = {
        { "sample_peak_db_l", "[levels_L]", "sample_peak", &M::samplePeakDbL },
        { "sample_peak_db_r", "[levels_R]", "sample_peak", &M::samplePeakDbR },
        { "true_peak_db_l", "[levels_L]", "true_peak", &M::truePeakDbL },
        { "true_peak_db_r", "[levels_R]", "true_peak", &M::truePeakDbR },
        { "rms_db_l", "[levels_L]", "rms", &M::rmsDbL },
        { "rms_db_r", "[levels_R]", "rms", &M::rmsDbR },
        { "crest_db_l", "[levels_L]", "crest", &M::crestDbL },
        { "crest_db_r", "[levels_R]", "crest", &M::crestDbR },
        { "dc_offset_l", "[levels_L]", "dc", &M::dcOffsetL },
        { "dc_offset_r", "[levels_R]", "dc", &M::dcOffsetR },
        { "lr_correlation", "[stereo]", "correlation", &M::lrCorrelation },
        { "mid_side_ratio_db", "[stereo]", "mid/side_ratio", &M::midSideRatioDb },
        { "mono_sum_loss_db", "[stereo]", "mono_sum_loss", &M::monoSumLossDb },
        { "lr_balance_db", "[stereo]", "lr_balance", &M::lrBalanceDb },
        { "integrated_lufs", "[loudness]", "integrated", &M::integratedLufs },
        { "short_term_max_lufs", "[loudness]", "short_term_max", &M::shortTermMaxLufs },
        { "momentary_max_lufs", "[loudness]", "momentary_max", &M::momentaryMaxLufs },
        { "loudness_range_lu", "[loudness]", "LRA", &M::loudnessRangeLu },
        { "band_sub_db", "[spectrum_rel_dB_to_broadband_20_20k]", "sub_20_60", &M::bandSubDb },
        { "band_bass_db", "[spectrum_rel_dB_to_broadband_20_20k]", "bass_60_250", &M::bandBassDb },
        { "band_low_mid_db", "[spectrum_rel_dB_to_broadband_20_20k]", "low_mid_250_500", &M::bandLowMidDb },
        { "band_mid_db", "[spectrum_rel_dB_to_broadband_20_20k]", "mid_500_2k", &M::bandMidDb },
        { "band_high_mid_db", "[spectrum_rel_dB_to_broadband_20_20k]", "high_mid_2k_6k", &M::bandHighMidDb },
        { "band_air_db", "[spectrum_rel_dB_to_broadband_20_20k]", "air_6k_20k", &M::bandAirDb },
        { "spectral_centroid_hz", "[spectral]", "centroid", &M::spectralCentroidHz },
        { "cor_sub", "[banded_correlation_pearson]", "sub", &M::corSub },
        { "cor_bass", "[banded_correlation_pearson]", "bass", &M::corBass },
        { "cor_low_mid", "[banded_correlation_pearson]", "low_mid", &M::corLowMid },
        { "cor_mid", "[banded_correlation_pearson]", "mid", &M::corMid },
        { "cor_high_mid", "[banded_correlation_pearson]", "high_mid", &M::corHighMid },
        { "cor_air", "[banded_correlation_pearson]", "air", &M::corAir },
        { "harshness_db", "[harshness]", "presence_2k_5k", &M::harshnessDb },
        { "sibilance_db", "[harshness]", "sibilance_5k_9k", &M::sibilanceDb },
        { "presence_resonance_db", "[harshness]", "presence_resonance_peak", &M::presenceResonanceDb },
        { "plr_db", "[dynamics]", "PLR", &M::plrDb },
        { "avg_short_term_crest_db", "[dynamics]", "avg_short_term_crest", &M::avgShortTermCrestDb },
    };

    // One per-section figure. JSON uses the key as written; the prompt block uses it with its
    // trailing "_db" removed, so "low_mid_db" becomes "low_mid" while "lufs" stays "lufs".
    struct SectionField
    {
        const char* key;
        float M::Section::*member;
    };

    const SectionField sectionFields[] = {
        { "lufs", &M::Section::lufs },       { "sub_db", &M::Section::subDb },   { "bass_db", &M::Section::bassDb },
        { "low_mid_db", &M::Section::lowMidDb }, { "mid_db", &M::Section::midDb }, { "high_mid_db", &M::Section::highMidDb },
        { "air_db", &M::Section::airDb },
    };

    // A quiet NaN marks a figure the text did not carry; the readers and hasFigures test for it
    // with std::isnan.
    constexpr float missing = std::numeric_limits<float>::quiet_NaN();
    // The prompt-block line whose key=value pairs are the fine bands, keyed by the names in
    // kFineBands.
    const char* const fineTag = "[tonal_balance_fine_rel_dB_to_broadband]";

    /** A JSON value as a figure: numbers as they are, the strings "-inf" and "inf" as the
        infinities they stand for, anything else (null, absent) missing. */
    double jsonFigure (const juce::var& value)
    {
        // Booleans are accepted too and convert to 1 or 0.
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;
        // Any other string, even a numeric one such as "12", falls through to NaN.
        if (value.isString())
        {
            auto text = value.toString().trim();
            if (text == "-inf") return -INFINITY;
            if (text == "inf") return INFINITY;
        }
        return NAN;
    }

    /** The leading number of a prompt block value ("-14.2LUFS", "-inf", "44100Hz"); NaN when it
        does not start with one ("n/a"). */
    double promptFigure (const juce::String& value)
    {
        // strtod needs a NUL-terminated buffer, so the UTF-8 copy is kept alive while it parses.
        // It skips leading blanks, reads "-inf" as negative infinity and stops at the first
        // character that cannot continue a number, so "-14.2LUFS" gives -14.2. When it converts
        // nothing, end stays at start and the figure is NaN.
        auto utf8 = value.toStdString();
        const char* start = utf8.c_str();
        char* end = nullptr;
        const double parsed = std::strtod (start, &end);
        return end == start ? NAN : parsed;
    }

    // Reads a "minutes:seconds" clock, so "1:30.5" gives 1 * 60 + 30.5 = 90.5 seconds.
    double clockSeconds (const juce::String& clock)
    {
        return clock.upToFirstOccurrenceOf (":", false, false).getIntValue() * 60.0
               + clock.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    }

    /** The key=value pairs of one prompt block line, after its tag. */
    juce::StringPairArray pairsOf (const juce::String& line)
    {
        // Splits the line on spaces and keeps only the tokens that hold '=' and do not start with
        // '('. Each token is cut at its first '=', so "integrated=-14.2LUFS LRA=6.1LU" gives
        // integrated → "-14.2LUFS" and LRA → "6.1LU". A key that appears twice keeps its later
        // value.
        juce::StringPairArray pairs;
        for (auto& token : juce::StringArray::fromTokens (line, " ", ""))
            if (token.containsChar ('=') && ! token.startsWithChar ('('))
                pairs.set (token.upToFirstOccurrenceOf ("=", false, false), token.fromFirstOccurrenceOf ("=", false, false));
        return pairs;
    }

    // Leaves the field untouched when the key is absent, so it keeps its blank NaN. A key that is
    // present counts as a figure even if its value, such as "n/a", parses to NaN.
    void setIfPresent (float& field, const juce::StringPairArray& pairs, const char* key, bool& any)
    {
        if (pairs.containsKey (key))
        {
            field = (float) promptFigure (pairs[key]);
            any = true;
        }
    }
}

AudioMeasurements MeasurementReader::blank()
{
    AudioMeasurements m;
    for (auto& field : floatFields)
        m.*(field.member) = missing;
    m.fineBandDb.fill (missing);
    // -1 means not counted, which keeps it apart from a count of zero clipped samples.
    m.clippedSamplesL = m.clippedSamplesR = -1;
    m.sampleRate = m.durationSec = NAN;
    return m;
}

// Assigns every table figure, so a key the record lacks overwrites the blank value with NaN. "any"
// turns true for the first non-NaN figure, and infinities count as figures.
bool MeasurementReader::readJson (const juce::var& record, AudioMeasurements& m)
{
    bool any = false;
    auto figure = [&] (const char* key)
    {
        auto value = jsonFigure (record[key]);
        any = any || ! std::isnan (value);
        return value;
    };

    for (auto& field : floatFields)
        m.*(field.member) = (float) figure (field.jsonKey);
    for (size_t i = 0; i < kFineBands.size(); ++i)
        m.fineBandDb[i] = (float) figure ((juce::String ("fine_") + kFineBands[i].name).toRawUTF8());

    for (auto [key, count] : { std::pair<const char*, int*> { "clipped_samples_l", &m.clippedSamplesL },
                               std::pair<const char*, int*> { "clipped_samples_r", &m.clippedSamplesR } })
    {
        // An absent, null or infinite count becomes -1; a finite one is truncated to an int.
        const auto value = figure (key);
        *count = std::isfinite (value) ? (int) value : -1;
    }
    m.sampleRate = figure ("sample_rate");
    m.durationSec = figure ("duration_sec");
    // Channels, bit depth, codec and the mono flag do not count towards "any", so a record holding
    // only file details still reads as having no figures.
    m.channels = std::isfinite (figure ("channels")) ? (int) record["channels"] : 0;
    m.bitDepth = (int) record["bit_depth"];
    m.codec = record["codec"].toString();
    m.isMono = (bool) record["is_mono"];

    if (auto* sections = record["sections"].getArray())
    {
        for (auto& item : *sections)
        {
            // At most maxSections items are read and later ones are dropped. Each item counts as a
            // figure even when all of its fields are missing.
            if (m.sections.size() >= maxSections)
                break;
            M::Section s;
            s.startSec = jsonFigure (item["start_sec"]);
            s.endSec = jsonFigure (item["end_sec"]);
            for (auto& field : sectionFields)
                s.*(field.member) = (float) jsonFigure (item[field.key]);
            m.sections.push_back (s);
            any = true;
        }
    }

    // An explicit "valid" flag wins over whether figures were found, so "valid": false marks a
    // record invalid even when it has figures.
    m.valid = record.hasProperty ("valid") ? (bool) record["valid"] : any;
    m.error = record["error"].toString();
    return any;
}

// Reads line by line. Tagged lines such as "[loudness] integrated=..." fill the figures for that
// tag. Lines indented by two spaces that contain " lufs=" are section rows, but only while
// inSections is set by a preceding "[sections]" line.
bool MeasurementReader::readPromptBlock (const juce::String& text, AudioMeasurements& m)
{
    bool any = false;
    bool inSections = false;
    bool sawRight = false;

    for (auto& line : juce::StringArray::fromLines (text))
    {
        if (inSections && line.startsWith ("  ") && line.contains (" lufs="))
        {
            // continue rather than break, because tagged lines after the section list must still
            // be read.
            if (m.sections.size() >= maxSections)
                continue;
            // For "  0:00-0:32.5 lufs=-12.1LUFS sub=-3.2dB", the span is "0:00-0:32.5", which
            // gives start 0 and end 32.5. The pairs give lufs -12.1 and sub -3.2, and any section
            // figure the row lacks is NaN.
            const auto span = line.trim().upToFirstOccurrenceOf (" ", false, false);
            const auto pairs = pairsOf (line.trim().fromFirstOccurrenceOf (" ", false, false));
            M::Section s;
            s.startSec = clockSeconds (span.upToFirstOccurrenceOf ("-", false, false));
            s.endSec = clockSeconds (span.fromFirstOccurrenceOf ("-", false, false));
            for (auto& field : sectionFields)
            {
                const auto key = juce::String (field.key).upToLastOccurrenceOf ("_db", false, false);
                s.*(field.member) = pairs.containsKey (key) ? (float) promptFigure (pairs[key]) : missing;
            }
            m.sections.push_back (s);
            any = true;
            continue;
        }

        // Reset on every line that is not a section row, so the first such line, even a blank one,
        // ends the section list.
        inSections = line.startsWith ("[sections]");
        if (! line.startsWithChar ('['))
            continue;

        // The tag keeps its closing bracket, for example "[levels_L]", to match the tags in the
        // table.
        const auto tag = line.upToFirstOccurrenceOf ("]", true, false);
        const auto pairs = pairsOf (line.fromFirstOccurrenceOf ("]", false, false));
        if (tag == "[file]")
        {
            // Taken as the raw text between "codec=" and " sr=" rather than from the pairs, so a
            // codec name can hold spaces that the token split would cut.
            m.codec = line.fromFirstOccurrenceOf ("codec=", false, false).upToFirstOccurrenceOf (" sr=", false, false);
            // An absent "sr" or "dur" gives an empty value and so NaN; absent "bits" or "ch" read
            // as 0.
            m.sampleRate = promptFigure (pairs["sr"]);
            m.bitDepth = pairs["bits"].getIntValue();
            m.channels = pairs["ch"].getIntValue();
            m.durationSec = promptFigure (pairs["dur"]);
            any = true;
        }
        if (tag == "[stereo]" && line.contains ("effectively mono"))
            m.isMono = true;
        if (tag == "[levels_R]")
            sawRight = true;
        // The count goes to the left channel only for "[levels_L]"; any other "[levels_" tag
        // writes the right.
        if (tag.startsWith ("[levels_") && pairs.containsKey ("clipped_samples"))
            (tag == "[levels_L]" ? m.clippedSamplesL : m.clippedSamplesR) = pairs["clipped_samples"].getIntValue();

        // A figure is set only when both its tag and its key match, so one key under two tags
        // fills two members.
        for (auto& field : floatFields)
            if (tag == field.tag)
                setIfPresent (m.*(field.member), pairs, field.promptKey, any);
        if (tag == fineTag)
            for (size_t i = 0; i < kFineBands.size(); ++i)
                setIfPresent (m.fineBandDb[i], pairs, kFineBands[i].name, any);
    }

    // A mono record's block names its one channel once; the other side is the same.
    if (m.isMono && ! sawRight)
    {
        m.samplePeakDbR = m.samplePeakDbL;
        m.truePeakDbR = m.truePeakDbL;
        m.rmsDbR = m.rmsDbL;
        m.crestDbR = m.crestDbL;
        m.dcOffsetR = m.dcOffsetL;
        m.clippedSamplesR = m.clippedSamplesL;
        // The stereo figures those of two identical channels must have: full correlation, no
        // mono-sum loss and no balance offset. All of this is skipped when a [levels_R] line was
        // seen.
        m.lrCorrelation = 1.0f;
        m.monoSumLossDb = 0.0f;
        m.lrBalanceDb = 0.0f;
    }
    // The prompt block carries no explicit valid flag, so validity follows only from whether any
    // figure was found.
    m.valid = any;
    return any;
}

AudioMeasurements MeasurementReader::read (const juce::String& text)
{
    auto m = blank();
    const auto trimmed = text.trim();

    // The error is the text from the first "(" to the last ")", so "MEASUREMENTS: unavailable
    // (decoder failed)" gives "decoder failed". Without parentheses it is empty and the generic
    // reason is used.
    if (trimmed.startsWith ("MEASUREMENTS: unavailable"))
    {
        m.valid = false;
        m.error = trimmed.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        if (m.error.isEmpty())
            m.error = "the analysis did not finish";
        return m;
    }

    bool any = false;
    // JSON is tried only for text starting with '{'. A failed parse, or JSON that is not an
    // object, falls back to the prompt-block reader, which is given the untrimmed text.
    const auto parsed = trimmed.startsWithChar ('{') ? JsonText::parse (trimmed) : juce::var();
    if (parsed.getDynamicObject() != nullptr)
        any = readJson (parsed, m);
    else
        any = readPromptBlock (text, m);

    // An error already set, such as a JSON record's own "error", is kept. Otherwise an empty text
    // and a text without figures get different errors, which MixAdvisor tells apart by comparing
    // them.
    if (! any && m.error.isEmpty())
    {
        m.valid = false;
        m.error = trimmed.isEmpty() ? nothingArrived : noFigures;
    }
    return m;
}
}
