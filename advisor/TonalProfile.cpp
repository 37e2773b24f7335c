#include "advisor/TonalProfile.h"

#include "advisor/QuestionWords.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tonehaven
{
namespace
{
    // Band power relative to the mix, per fine band (the bands are an octave wide up to 2.6 kHz
    // and narrower above, so the figures fall faster up top than the music's slope alone):
    //
    //   band        balanced      bass-heavy    acoustic     why
    //   20-40       -8 (-16/+5)   -3 (-10/+5)   -22 (-16/+6) sub: felt more than heard; genre decides it
    //   40-80       +3 (-7/+4.5)  +6.5 (-7/+4)  -10 (-20/+5) kick and bass fundamentals; none in acoustic
    //   80-160      +4 (-6/+4.5)  +6 (-6/+4)    -2 (-8/+4)   bass body, guitar and voice lows
    //   160-320     +2 (-5/+4)    +2.5 (-5/+4)  +2 (-5/+4)   warmth; where mud builds up
    //   320-640     0 (-5/+4)     -0.5 (-5/+4)  +1.5 (-5/+4) boxiness
    //   640-1.3k    -1 (-5/+4)    -1.5 (-5/+4)  +0.5 (-5/+4) body of most instruments; honk
    //   1.3-2.6k    -4 (-5/+4)    -4.5 (-5/+4)  -2.5 (-5/+4) intelligibility, attack
    //   2.6-4k      -8 (-6/+4)    -8.5 (-6/+4)  -6 (-6/+4)   presence; the ear is most sensitive
    //   4-6k        -11 (-7/+4.5) -11.5 (-7/+4.5) -9 (-7/+4.5) edge, sibilance starts
    //   6-10k       -13 (-8/+5)   -13.5 (-8/+5) -11.5 (-8/+5) brilliance, cymbals, consonants
    //   10-15k      -18 (-10/+6)  -18.5 (-10/+6) -15.5 (-10/+6) air
    //   15-20k      -28 (-14/+8)  -28.5 (-14/+8) -24.5 (-14/+8) top air: varies most, lossy files cut it
    //
    // The tolerances are wider at the ends of the range, where mixes of the same kind differ most
    // and where ears are least sure; they are tight enough that a 10 dB shelf or bell over an
    // octave falls outside them.
    const TonalProfile balanced { TonalProfile::Kind::balanced, "balanced modern mix",
        "pop, rock and most mixed genres", { {
        { -8.0f, 16.0f, 5.0f }, { 3.0f, 7.0f, 4.5f }, { 4.0f, 6.0f, 4.5f }, { 2.0f, 5.0f, 4.0f },
        { 0.0f, 5.0f, 4.0f }, { -1.0f, 5.0f, 4.0f }, { -4.0f, 5.0f, 4.0f }, { -8.0f, 6.0f, 4.0f },
        { -11.0f, 7.0f, 4.5f }, { -13.0f, 8.0f, 5.0f }, { -18.0f, 10.0f, 6.0f }, { -28.0f, 14.0f, 8.0f } } } };

    const TonalProfile bassHeavy { TonalProfile::Kind::bassHeavy, "bass-heavy electronic / hip-hop mix",
        "hip-hop, trap, EDM and other club genres", { {
        { -3.0f, 10.0f, 5.0f }, { 6.5f, 7.0f, 4.0f }, { 6.0f, 6.0f, 4.0f }, { 2.5f, 5.0f, 4.0f },
        { -0.5f, 5.0f, 4.0f }, { -1.5f, 5.0f, 4.0f }, { -4.5f, 5.0f, 4.0f }, { -8.5f, 6.0f, 4.0f },
        { -11.5f, 7.0f, 4.5f }, { -13.5f, 8.0f, 5.0f }, { -18.5f, 10.0f, 6.0f }, { -28.5f, 14.0f, 8.0f } } } };

    const TonalProfile acoustic { TonalProfile::Kind::acoustic, "lighter acoustic mix",
        "acoustic, folk, jazz and other unplugged material", { {
        { -22.0f, 16.0f, 6.0f }, { -10.0f, 20.0f, 5.0f }, { -2.0f, 8.0f, 4.0f }, { 2.0f, 5.0f, 4.0f },
        { 1.5f, 5.0f, 4.0f }, { 0.5f, 5.0f, 4.0f }, { -2.5f, 5.0f, 4.0f }, { -6.0f, 6.0f, 4.0f },
        { -9.0f, 7.0f, 4.5f }, { -11.5f, 8.0f, 5.0f }, { -15.5f, 10.0f, 6.0f }, { -24.5f, 14.0f, 8.0f } } } };

    // The offset is matched on the body of the mix, 80 Hz - 2.6 kHz: the ends vary too much
    // between mixes to anchor it, and the faults that matter most (boom, harshness, dullness)
    // sit at or beyond its edges, so they cannot drag it.
    constexpr size_t firstAnchorBand = 2, lastAnchorBand = 6;

    const juce::StringArray bassHeavyWords { "hip hop", "hiphop", "trap", "rap", "edm", "dubstep", "drum and bass",
                                             "dnb", "techno", "house", "reggaeton", "808*", "club", "grime", "drill",
                                             "electronic", "bass music", "dance" };
    const juce::StringArray acousticWords { "acoustic", "folk", "singer songwriter", "jazz", "classical", "orchestra*",
                                            "piano", "unplugged", "bluegrass", "country", "string quartet" };
}

const TonalProfile& TonalProfile::of (Kind kind)
{
    switch (kind)
    {
        case Kind::bassHeavy: return bassHeavy;
        case Kind::acoustic:  return acoustic;
        case Kind::balanced:  break;
    }
    return balanced;
}

const TonalProfile& TonalProfile::choose (const juce::String& question, const AudioMeasurements& m, juce::String& reason)
{
    const QuestionWords words (question);
    const auto bassAt = words.firstOf (bassHeavyWords), acousticAt = words.firstOf (acousticWords);
    if (bassAt >= 0 && (acousticAt < 0 || bassAt < acousticAt))
    {
        reason = "your question names a bass-heavy genre";
        return bassHeavy;
    }
    if (acousticAt >= 0)
    {
        reason = "your question names acoustic material";
        return acoustic;
    }

    // Acoustic material: hardly anything below 80 Hz against the balanced curve. The acoustic
    // curve still expects body from 80 Hz up, so a mix that is merely thin is told so there.
    const auto d = balanced.deviations (m);
    const bool littleLowEnd = std::isfinite (d[0]) && std::isfinite (d[1])
                              && d[0] < -balanced.targets[0].below && d[1] < -balanced.targets[1].below;
    if (littleLowEnd)
    {
        reason = "the mix has little below 80 Hz, like acoustic material";
        return acoustic;
    }
    reason = "the default; name the genre in your question (hip-hop, EDM, acoustic...) for another";
    return balanced;
}

double TonalProfile::offset (const AudioMeasurements& m) const
{
    std::vector<double> differences;
    for (size_t i = firstAnchorBand; i <= lastAnchorBand; ++i)
        if (std::isfinite (m.fineBandDb[i]))
            differences.push_back ((double) m.fineBandDb[i] - targets[i].centre);
    if (differences.size() < 3)
        return NAN;
    std::sort (differences.begin(), differences.end());
    const auto n = differences.size();
    return n % 2 == 1 ? differences[n / 2] : 0.5 * (differences[n / 2 - 1] + differences[n / 2]);
}

std::array<double, kFineBands.size()> TonalProfile::deviations (const AudioMeasurements& m) const
{
    std::array<double, kFineBands.size()> result;
    const auto shift = offset (m);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = std::isfinite (shift) && std::isfinite (m.fineBandDb[i])
                        ? (double) m.fineBandDb[i] - targets[i].centre - shift
                        : NAN;
    return result;
}
}
