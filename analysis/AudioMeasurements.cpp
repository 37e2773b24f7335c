/*
 * Turns an AudioMeasurements record into its two text forms: a multi-line JSON object and the
 * plain-text MEASUREMENTS block. toJsonString collects each field as a key paired with its already
 * formatted JSON value, in a fixed order. objectText and block then lay these out with two-space
 * indents, and sections become nested objects inside an array. toPromptBlock instead builds tagged
 * lines with printf-style fixed decimals, and leaves out the right-channel and correlation lines
 * for a mono record. Both forms keep non-finite values apart from ordinary numbers, so a failed or
 * overflowed figure cannot be read as silence.
 */
#include "analysis/AudioMeasurements.h"

#include "base/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace Tonehaven
{
namespace
{
    //==============================================================================
    // JSON form. The record is written member by member rather than through a juce::var so that
    // each number keeps its shortest decimal form ("-14.3", not the widened float's
    // "-14.300000190734863" or the double's "75.400000000000006"): the text then parses back to
    // exactly the value that was stored.

    constexpr int maxJsonDecimals = 15;

    // std::to_chars in fixed form without a precision yields the fewest digits that read back to
    // the same value of Number's own type. For example, -14.3f gives "-14.3", not the extra
    // decimals of its widened double.
    template <typename Number>
    std::string shortestNumber (Number value)
    {
        if (! std::isfinite (value))
            return "null";

        // Catches both zeros, so -0.0 is written as "0.0" too.
        if (value == 0)
            return "0.0";

        // Leaves room for the longest fixed form of any double, whose exponent can put over 300
        // digits before or after the point. Should to_chars still fail, the value goes through
        // JsonText's formatter instead.
        char buf[400];
        auto [end, ec] = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed);
        if (ec != std::errc())
            return JsonText::formatDouble ((double) value).toStdString();

        std::string text (buf, end);
        auto dot = text.find ('.');
        // A whole number such as 48000 comes back from to_chars without a point; adding ".0" gives
        // it the same look as the zero case above.
        if (dot == std::string::npos)
            return text + ".0";

        // beyond 15 decimals the value is rounded, like every other number we write
        if (text.size() - dot - 1 > (size_t) maxJsonDecimals)
            return JsonText::formatDouble ((double) value).toStdString();

        return text;
    }

    // Unlike dbValue, this has no "-inf" string. Any non-finite crest, offset, correlation or
    // ratio written through it becomes null.
    std::string floatNumber (float value) { return shortestNumber (value); }

    /** Only a missing level is "-inf"; a level that overflowed is "inf", and one that is not a
        number at all is null, so that neither can be read as silence. */
    std::string dbValue (float value)
    {
        if (std::isnan (value))
            return "null";
        if (std::isinf (value))
            return value < 0.0f ? "\"-inf\"" : "\"inf\"";
        return floatNumber (value);
    }

    std::string doubleNumber (double value)  { return shortestNumber (value); }
    // Counts and flags need no shortest-form logic and are printed directly.
    std::string intNumber (int value)        { return std::to_string (value); }
    std::string boolValue (bool value)       { return value ? "true" : "false"; }
    std::string stringValue (const juce::String& s) { return JsonText::quoted (s).toStdString(); }

    /** Members of one JSON object, each value already in its JSON form. */
    using Members = std::vector<std::pair<std::string, std::string>>;

    // Same layout as JsonText's multi-line form: two-space indent, LF line ends.
    std::string block (char open, const std::vector<std::string>& items, char close, int indent)
    {
        // With items a and b at indent 0, this gives the open bracket, then a and b on their own
        // lines two spaces in with a comma after a, then the close bracket at indent 0. Every item
        // but the last takes a comma. An empty list still gives the open bracket, a newline and
        // the indented close bracket.
        std::string out (1, open);
        for (size_t i = 0; i < items.size(); ++i)
        {
            out += '\n';
            out.append ((size_t) indent + 2, ' ');
            out += items[i];
            if (i + 1 < items.size())
                out += ',';
        }
        out += '\n';
        out.append ((size_t) indent, ' ');
        out += close;
        return out;
    }

    // Members keep the order they were added in. Keys are quoted through JsonText, and nothing
    // checks for a duplicate key.
    std::string objectText (const Members& members, int indent)
    {
        std::vector<std::string> items;
        items.reserve (members.size());
        for (auto& [key, value] : members)
            items.push_back (stringValue (juce::String (key)) + ": " + value);
        return block ('{', items, '}', indent);
    }

    std::string arrayText (const std::vector<std::string>& items, int indent)
    {
        return block ('[', items, ']', indent);
    }

    std::string sectionText (const AudioMeasurements::Section& s, int indent)
    {
        return objectText ({ { "start_sec", doubleNumber (s.startSec) },
                             { "end_sec", doubleNumber (s.endSec) },
                             { "lufs", dbValue (s.lufs) },
                             { "sub_db", dbValue (s.subDb) },
                             { "bass_db", dbValue (s.bassDb) },
                             { "low_mid_db", dbValue (s.lowMidDb) },
                             { "mid_db", dbValue (s.midDb) },
                             { "high_mid_db", dbValue (s.highMidDb) },
                             { "air_db", dbValue (s.airDb) } },
                           indent);
    }

    //==============================================================================
    // Prompt block number formats.

    std::string fixedOrText (double value, int decimals, const char* notFinite)
    {
        // Non-finite values take the caller's placeholder text instead of printf's own spelling.
        if (! std::isfinite (value))
            return notFinite;
        char buf[64];
        std::snprintf (buf, sizeof (buf), "%.*f", decimals, value);
        return buf;
    }

    /** One decimal, or "-inf" for a missing level; +inf and NaN are named for what they are
        rather than passed off as a missing level. */
    std::string f1 (double value)
    {
        // NaN is caught first because the value > 0 test below is false for it, which would label
        // it -inf.
        if (std::isnan (value))
            return "nan";
        return fixedOrText (value, 1, value > 0.0 ? "inf" : "-inf");
    }

    /** n decimals, or "n/a". */
    std::string fn (double value, int decimals) { return fixedOrText (value, decimals, "n/a"); }

    /** Six significant digits, the shorter of fixed and exponent form. */
    std::string g6 (double value)
    {
        // With %g, 44100 prints as 44100 and 1234567 as 1.23457e+06.
        if (! std::isfinite (value))
            return "n/a";
        char buf[64];
        std::snprintf (buf, sizeof (buf), "%g", value);
        return buf;
    }

    std::string clock (double seconds)
    {
        // Rounds to the nearest whole second and never wraps into hours: 3725.4 s becomes 3725,
        // printed as 62:05.
        auto s = (long long) std::floor (seconds + 0.5);
        char buf[64];
        std::snprintf (buf, sizeof (buf), "%lld:%02lld", s / 60, s % 60);
        return buf;
    }

    std::string levelsLine (const char* label, float samplePeak, float truePeak, float rms,
                            float crest, float dc, int clipped)
    {
        // The DC offset is a linear value, so it takes five plain decimals and "n/a" rather than
        // the dB spellings that f1 uses.
        return std::string (label) + " sample_peak=" + f1 (samplePeak) + "dBFS"
               + " true_peak=" + f1 (truePeak) + "dBTP"
               + " rms=" + f1 (rms) + "dBFS"
               + " crest=" + f1 (crest) + "dB"
               + " dc=" + fn (dc, 5)
               + " clipped_samples=" + std::to_string (clipped) + "\n";
    }

    const char* const emDash = "\xe2\x80\x94";
}

//==============================================================================
AudioMeasurements AudioMeasurements::failure (const juce::String& errorText)
{
    // Only the error is set and valid stays false, so toPromptBlock prints the unavailable line
    // and toJsonString writes every figure at its default.
    AudioMeasurements m;
    m.error = errorText;
    return m;
}

juce::String AudioMeasurements::toJsonString() const
{
    Members m;
    // "valid" always comes first, and "error" appears only when it is set, so a valid record has
    // no error key.
    m.emplace_back ("valid", boolValue (valid));
    if (error.isNotEmpty())
        m.emplace_back ("error", stringValue (error));

    m.emplace_back ("codec", stringValue (codec));
    m.emplace_back ("sample_rate", doubleNumber (sampleRate));
    m.emplace_back ("bit_depth", intNumber (bitDepth));
    m.emplace_back ("channels", intNumber (channels));
    m.emplace_back ("duration_sec", doubleNumber (durationSec));

    m.emplace_back ("sample_peak_db_l", dbValue (samplePeakDbL));
    m.emplace_back ("sample_peak_db_r", dbValue (samplePeakDbR));
    m.emplace_back ("true_peak_db_l", dbValue (truePeakDbL));
    m.emplace_back ("true_peak_db_r", dbValue (truePeakDbR));
    m.emplace_back ("rms_db_l", dbValue (rmsDbL));
    m.emplace_back ("rms_db_r", dbValue (rmsDbR));

    // These go through floatNumber, not dbValue, so a non-finite crest or offset appears as null
    // and never as "-inf".
    m.emplace_back ("crest_db_l", floatNumber (crestDbL));
    m.emplace_back ("crest_db_r", floatNumber (crestDbR));
    m.emplace_back ("dc_offset_l", floatNumber (dcOffsetL));
    m.emplace_back ("dc_offset_r", floatNumber (dcOffsetR));
    m.emplace_back ("clipped_samples_l", intNumber (clippedSamplesL));
    m.emplace_back ("clipped_samples_r", intNumber (clippedSamplesR));

    m.emplace_back ("lr_correlation", floatNumber (lrCorrelation));
    m.emplace_back ("mid_side_ratio_db", floatNumber (midSideRatioDb));
    m.emplace_back ("mono_sum_loss_db", floatNumber (monoSumLossDb));
    m.emplace_back ("lr_balance_db", floatNumber (lrBalanceDb));
    m.emplace_back ("is_mono", boolValue (isMono));

    m.emplace_back ("integrated_lufs", dbValue (integratedLufs));
    m.emplace_back ("short_term_max_lufs", dbValue (shortTermMaxLufs));
    m.emplace_back ("momentary_max_lufs", dbValue (momentaryMaxLufs));
    m.emplace_back ("loudness_range_lu", floatNumber (loudnessRangeLu));

    m.emplace_back ("band_sub_db", dbValue (bandSubDb));
    m.emplace_back ("band_bass_db", dbValue (bandBassDb));
    m.emplace_back ("band_low_mid_db", dbValue (bandLowMidDb));
    m.emplace_back ("band_mid_db", dbValue (bandMidDb));
    m.emplace_back ("band_high_mid_db", dbValue (bandHighMidDb));
    m.emplace_back ("band_air_db", dbValue (bandAirDb));
    m.emplace_back ("spectral_centroid_hz", floatNumber (spectralCentroidHz));

    m.emplace_back ("cor_sub", floatNumber (corSub));
    m.emplace_back ("cor_bass", floatNumber (corBass));
    m.emplace_back ("cor_low_mid", floatNumber (corLowMid));
    m.emplace_back ("cor_mid", floatNumber (corMid));
    m.emplace_back ("cor_high_mid", floatNumber (corHighMid));
    m.emplace_back ("cor_air", floatNumber (corAir));

    m.emplace_back ("harshness_db", dbValue (harshnessDb));
    m.emplace_back ("sibilance_db", dbValue (sibilanceDb));
    m.emplace_back ("presence_resonance_db", floatNumber (presenceResonanceDb));
    m.emplace_back ("plr_db", floatNumber (plrDb));
    m.emplace_back ("avg_short_term_crest_db", floatNumber (avgShortTermCrestDb));

    // Adds one key per kFineBands row, built from the row's name. fineBandDb is sized from the
    // same table, so a new row adds both a JSON key and a prompt field.
    for (size_t i = 0; i < kFineBands.size(); ++i)
        m.emplace_back (std::string ("fine_") + kFineBands[i].name, dbValue (fineBandDb[i]));

    // When there are no sections, the key is left out rather than written as an empty array.
    if (! sections.empty())
    {
        std::vector<std::string> items;
        items.reserve (sections.size());
        for (auto& s : sections)
            items.push_back (sectionText (s, 4));
        m.emplace_back ("sections", arrayText (items, 2));
    }

    // toStdString gives UTF-8 bytes, so the assembled text is read back as UTF-8.
    return juce::String::fromUTF8 (objectText (m, 0).c_str());
}

juce::String AudioMeasurements::toPromptBlock() const
{
    // An invalid record prints one line and none of its figures, since those are only defaults.
    if (! valid)
    {
        auto line = juce::String ("MEASUREMENTS: unavailable");
        if (error.isNotEmpty())
            line << " (" << error << ")";
        return line + "\n";
    }

    std::string t;
    t += std::string ("MEASUREMENTS (computed locally before sending ") + emDash
         + " these are the ONLY numeric facts; do not invent others):\n";

    // A bitDepth below 1, as the decoder reports for MPEG, prints "n/a" instead of 0.
    t += "[file] codec=" + codec.toStdString() + " sr=" + g6 (sampleRate) + "Hz"
         + " bits=" + (bitDepth < 1 ? std::string ("n/a") : std::to_string (bitDepth))
         + " ch=" + std::to_string (channels) + " dur=" + fn (durationSec, 2) + "s\n";

    // For a mono record this single line replaces the correlation figures. The levels_R and banded
    // correlation lines below are also skipped under the same flag.
    if (isMono)
        t += "[stereo] file is effectively mono (L=R)\n";
    else
        t += "[stereo] correlation=" + fn (lrCorrelation, 3)
             + " mid/side_ratio=" + f1 (midSideRatioDb) + "dB"
             + " mono_sum_loss=" + f1 (monoSumLossDb) + "dB"
             + " lr_balance=" + f1 (lrBalanceDb) + "dB (positive=R louder)\n";

    t += levelsLine ("[levels_L]", samplePeakDbL, truePeakDbL, rmsDbL, crestDbL, dcOffsetL, clippedSamplesL);
    if (! isMono)
        t += levelsLine ("[levels_R]", samplePeakDbR, truePeakDbR, rmsDbR, crestDbR, dcOffsetR, clippedSamplesR);

    // LRA uses fn, so a non-finite range prints "n/a", while the LUFS figures keep the "-inf"
    // spelling for a missing level.
    t += "[loudness] integrated=" + f1 (integratedLufs) + "LUFS"
         + " short_term_max=" + f1 (shortTermMaxLufs) + "LUFS"
         + " momentary_max=" + f1 (momentaryMaxLufs) + "LUFS"
         + " LRA=" + fn (loudnessRangeLu, 1) + "LU (BS.1770-4 K-weighted, gated)\n";

    t += "[dynamics] PLR=" + f1 (plrDb) + "dB avg_short_term_crest=" + f1 (avgShortTermCrestDb)
         + "dB (PLR=truepeak-integrated; low PLR ~<8 => heavily limited/squashed; crest is mean per-100ms peak-RMS)\n";

    t += "[spectrum_rel_dB_to_broadband_20_20k] sub_20_60=" + f1 (bandSubDb)
         + " bass_60_250=" + f1 (bandBassDb)
         + " low_mid_250_500=" + f1 (bandLowMidDb)
         + " mid_500_2k=" + f1 (bandMidDb)
         + " high_mid_2k_6k=" + f1 (bandHighMidDb)
         + " air_6k_20k=" + f1 (bandAirDb) + "\n";

    t += "[spectral] centroid=" + g6 (spectralCentroidHz) + "Hz\n";

    t += "[tonal_balance_fine_rel_dB_to_broadband]";
    for (size_t i = 0; i < kFineBands.size(); ++i)
        t += std::string (" ") + kFineBands[i].name + "=" + f1 (fineBandDb[i]);
    t += "\n";

    t += "[harshness] presence_2k_5k=" + f1 (harshnessDb) + "dB"
         + " sibilance_5k_9k=" + f1 (sibilanceDb) + "dB"
         + " presence_resonance_peak=" + f1 (presenceResonanceDb) + "dB"
         + " (first two rel broadband; resonance_peak = hottest 1.5-5k bin above its local envelope, high => narrow harsh resonance)\n";

    if (! isMono)
        t += "[banded_correlation_pearson] sub=" + fn (corSub, 2)
             + " bass=" + fn (corBass, 2)
             + " low_mid=" + fn (corLowMid, 2)
             + " mid=" + fn (corMid, 2)
             + " high_mid=" + fn (corHighMid, 2)
             + " air=" + fn (corAir, 2) + "\n";

    if (! sections.empty())
    {
        // The count in this header is sections.size(), so it always matches the number of rows
        // printed after it.
        t += "[sections] " + std::to_string (sections.size())
             + " contiguous time-sections (real measured timestamps). lufs=gated mean loudness; band values are dB rel to EACH section's OWN broadband, same convention as [spectrum_*]. Compare rows to localise issues that move in TIME (e.g. a chorus that turns harsher or denser than the verse) "
             + emDash + " a whole-file average hides these:\n";

        for (auto& s : sections)
            t += "  " + clock (s.startSec) + "-" + clock (s.endSec)
                 + " lufs=" + f1 (s.lufs)
                 + " sub=" + f1 (s.subDb)
                 + " bass=" + f1 (s.bassDb)
                 + " low_mid=" + f1 (s.lowMidDb)
                 + " mid=" + f1 (s.midDb)
                 + " high_mid=" + f1 (s.highMidDb)
                 + " air=" + f1 (s.airDb) + "\n";
    }

    // The explicit byte length covers the whole string, including the multi-byte characters
    // inserted through emDash.
    return juce::String::fromUTF8 (t.c_str(), (int) t.size());
}
}
