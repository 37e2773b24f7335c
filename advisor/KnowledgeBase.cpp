/*
 * Holds a fixed table of written mixing guidance and picks the entry that best fits a question.
 * Each entry carries a title, a comma-separated list of strong keywords, a list of plain keywords,
 * a one-line verdict and newline-separated points. find splits the question into words, scores
 * every entry on strong hits at three points each and plain hits at one, and returns the best
 * entry only if it reaches 2. entryText renders an entry as markdown, and answer joins the two or
 * falls back to cannotAnswer. AdviceWriter calls find and entryText for unjudged mixes and for
 * vocal or reverb questions with no finding.
 */
#include "advisor/KnowledgeBase.h"

#include "advisor/QuestionWords.h"

#include <utility>
#include <vector>

namespace Tonehaven
{
namespace
{
    using Entry = KnowledgeBase::Entry;

    // Our own guidance, in the words a mixing engineer would use with a client. Figures are the
    // common working ranges, not laws: each entry says what to listen for.
    const Entry entries[] = {
        { "loudness_targets", "Loudness for streaming",
          "lufs,loudness target*,how loud,streaming loudness,loudness normali*",
          "loud*,streaming,spotify,apple music,youtube,tidal,master*,target*,release,normali*",
          "Most streaming services play everything at about -14 LUFS integrated (Apple Music at -16), so a louder master is simply turned down.",
          "Aim for -14 to -10 LUFS integrated for most genres; go louder only if the genre and your ears demand it, and never at the cost of punch.\n"
          "A master at -8 LUFS plays 6 dB quieter on a -14 service, with all the damage of the limiting still in it.\n"
          "Services that do not turn quiet tracks up (Apple Music, YouTube) leave a -20 LUFS master 6 dB softer than its neighbours.\n"
          "Keep true peaks at -1 dBTP or below so the lossy encode does not clip.\n"
          "Judge by ear at matched loudness: level-match your master to a reference before comparing." },
        { "limiter_ceiling", "Limiter ceiling and true peak",
          "ceiling,true peak,dbtp,intersample*,inter sample",
          "limit*,peak*,clip*,encode*,mp3,aac,streaming",
          "Set the final limiter's ceiling to -1 dBTP with true-peak (oversampled) detection on.",
          "Lossy encoding (MP3, AAC, Ogg) adds up to about a dB of peak level; a ceiling of -1 dBTP keeps the encoded file from clipping.\n"
          "Very loud masters (above -9 LUFS) encode with more overshoot: -1.5 to -2 dBTP is safer there.\n"
          "A sample-peak ceiling of -0.1 dBFS is not enough: peaks between samples can still pass 0 dBFS after conversion.\n"
          "The last dB of ceiling costs no loudness anyone can hear after normalisation." },
        { "gain_staging", "Gain staging",
          "gain stag*,gain structure,input level*,recording level*,how hot",
          "gain,level*,headroom,fader*,dbfs,record*,plugin*,clip*,trim",
          "Record and mix with headroom: peaks around -10 to -6 dBFS on tracks, the mix bus peaking below -3 dBFS before the master chain.",
          "Record at 24 bit with peaks near -10 dBFS; there is no benefit to recording hot.\n"
          "Set each track's level with a trim (clip gain or a utility plug-in) before the plug-ins, so compressors and saturators see the level they were designed for (around -18 dBFS RMS for many analogue models).\n"
          "Keep faders near unity and balance with trims; it leaves fine control where the fader is most precise.\n"
          "If the mix bus clips, pull all the tracks down together (a VCA or selecting all faders), not the master fader." },
        { "mastering_headroom", "Headroom to leave for mastering",
          "headroom for mastering,send to mastering,mastering engineer,before mastering,premaster,pre master",
          "headroom,master*,peak*,limit*,deliver*,export*,bounce*",
          "Send the mix with peaks around -6 to -3 dBFS and nothing on the master bus that only makes it loud.",
          "Take any limiter off the mix bus before the bounce (or send both versions); a mix-bus compressor you mixed into can stay.\n"
          "Export at the session's sample rate, 24 or 32-bit float, no dither, no normalising.\n"
          "Leave a second of silence before and after the music so fades and tails are not cut.\n"
          "Tell the mastering engineer about anything intentional that measures strangely (a lo-fi section, a mono intro)." },
        { "eq_moves", "EQ moves",
          "eq,equaliz*,equalis*,cut or boost,boost or cut,q factor,bell filter,shelf",
          "cut*,boost*,frequenc*,band*,tone,sweep*,surgical,wide,narrow",
          "Cut narrow, boost wide, and fix problems on the track that causes them rather than on the master.",
          "To find a problem frequency, sweep a narrow boost (Q 6-10, +6 dB) until it sounds worst, then cut it 2-5 dB with a slightly wider Q.\n"
          "Boosts sound best broad (Q 0.5-1) and small (2-4 dB); more than that usually means the source or the arrangement needs changing.\n"
          "Shelves for tone (air above 10 kHz, weight below 100 Hz), bells for problems.\n"
          "Always compare at equal loudness: every boost sounds better at first only because it is louder." },
        { "high_pass", "High-pass filters",
          "high pass,highpass,hpf,low cut,lowcut,low cut filter",
          "filter*,rumble,low end,mud*,track*,vocal*,guitar*",
          "High-pass what does not need the low end, but set each filter by ear, not by habit.",
          "Vocals around 80-120 Hz, guitars 80-100 Hz, overheads 150-300 Hz, keys and pads wherever the bass starts to blur.\n"
          "Raise the filter until the track thins, then back it off a little; on its own in solo it should still sound full.\n"
          "Gentle slopes (12 dB/octave) sound more natural than steep ones; steep linear-phase filters can pre-ring on drums.\n"
          "Filtering every track by default can leave the mix thin: the low mids of many tracks together are part of its warmth." },
        { "mud", "Clearing mud in the low mids",
          "mud*,boxy,boxiness,murky,low mids,low mid,woolly",
          "250,300,400,500,clarity,clear*,cloudy,congest*",
          "Mud is build-up between about 200 and 500 Hz from many tracks at once; clear it track by track, not with one big cut on the master.",
          "Find the two or three tracks with the most energy there (pads, guitars, piano, vocal, reverb returns) and cut 2-4 dB around 250-400 Hz on them, a different spot on each.\n"
          "High-pass the reverb returns at 200-300 Hz: reverb tails are a common hidden source.\n"
          "Check the arrangement: parts playing in the same octave mask each other; move one up an octave.\n"
          "Leave the bass and the vocal's body alone first: they need that range." },
        { "harshness", "Taming harshness",
          "harsh*,shrill*,piercing,fatigu*,brittle,ear fatigue",
          "bright*,2k,3k,4k,5k,presence,resonan*,cymbal*,edgy,painful",
          "Harshness usually lives in narrow resonances between 2 and 5 kHz; find them on the sources and cut them narrowly, or dynamically.",
          "Sweep a narrow boost between 2 and 5 kHz on the brightest tracks; cut the ring you find 3-5 dB with a Q of 4-8.\n"
          "A dynamic EQ band that acts only when the resonance rings keeps the presence the rest of the time.\n"
          "Check distortion and saturation plug-ins and amp simulations: they add energy right there.\n"
          "Listen at a moderate level; at high volume everything sounds harsh, and the ear tires within minutes." },
        { "dull_mix", "Bringing life to a dull mix",
          "dull*,muffled,lifeless,no air,lacks air,not bright enough,dark mix",
          "dark*,air,sparkle,top end,highs,treble,clarity,crisp*",
          "A dull mix is usually masked rather than missing highs: clear the low mids first, then add air where it belongs.",
          "Cut the low-mid build-up (200-500 Hz) before boosting anything; the top often appears on its own.\n"
          "Add air with a wide high shelf (1-3 dB from 8-12 kHz) on the vocal, the overheads or the mix bus; shelves from smooth-sounding EQs cope best.\n"
          "Check for low-pass filters or tape and amp simulations darkening the bus.\n"
          "Brightness in the source (fresh strings, a brighter mic, open hats) beats any EQ." },
        { "compression_basics", "Compression settings",
          "compressor setting*,compression setting*,attack and release,attack time,release time,ratio and threshold",
          "compress*,attack,release,ratio,threshold,knee,gain reduction,makeup",
          "Set the attack and release by the instrument's rhythm, aim for a few dB of gain reduction, and compare at matched level.",
          "Ratio: 2:1-4:1 for control, 6:1 and up for obvious squash; the threshold sets how often it works.\n"
          "Attack: slower (10-30 ms) lets the transient through for punch; faster (under 5 ms) tames peaks and pushes the source back.\n"
          "Release: set it so the meter returns just before the next hit; too short distorts the low end, too long pumps.\n"
          "3-6 dB of gain reduction on peaks is plenty for most sources; use the make-up gain to match the bypassed level before judging." },
        { "parallel_compression", "Parallel compression",
          "parallel compress*,new york compress*,new york",
          "parallel,blend,dry wet,mix knob,drums,density",
          "Blend a heavily compressed copy under the dry signal: density and sustain without losing the transients.",
          "Send the drums (or the vocal) to a bus with a fast, hard compressor (ratio 8:1 or more, 10-20 dB of gain reduction).\n"
          "Bring that bus up under the dry tracks until the body and room appear, then back it off a touch.\n"
          "EQ the parallel bus (a low cut, a bit of top) to choose what it adds.\n"
          "A compressor's mix knob does the same on one track; watch the latency compensation if the bus has look-ahead plug-ins." },
        { "bus_compression", "Mix-bus compression",
          "bus compress*,glue,mix bus,master bus,buss compress*,stereo bus",
          "bus,buss,compress*,glue,cohesion,together",
          "Gentle glue: a low ratio, slow attack, auto or medium release and 1-2 dB of gain reduction, put on early and mixed into.",
          "Ratio 1.5:1-2:1, attack 10-30 ms, release auto or 100-300 ms.\n"
          "Aim for 1-2 dB of gain reduction on the loudest parts; more and the mix starts to pump and lose punch.\n"
          "A side-chain high-pass (60-120 Hz) stops the kick and bass from driving it.\n"
          "Put it on early and mix into it; adding it at the end changes a balance you already set." },
        { "drum_bus", "The drum bus",
          "drum bus,drum buss,drum group,drums bus",
          "drum*,kick*,snare*,punch*,transient*,overhead*,room",
          "Glue the kit with light compression and saturation, and keep the transients that give it punch.",
          "Compressor with a slow attack (20-30 ms) and a release timed to the groove, 2-4 dB of gain reduction.\n"
          "A transient shaper adds snap without level; saturation adds weight and density.\n"
          "Keep the kick's sub and the overheads' top intact: check the bus against the soloed kick and snare.\n"
          "Parallel compression on a second drum bus adds body without flattening the hits." },
        { "kick_bass", "Kick and bass together",
          "kick and bass,bass and kick,kick bass,sidechain,side chain,ducking",
          "kick*,bass*,808*,low end,sub,mask*,clash*,boom*",
          "Give the kick and the bass different homes in frequency and in time, so they take turns instead of fighting.",
          "Decide who owns the sub (below 60 Hz) and who owns the punch (80-120 Hz); cut the other a few dB there.\n"
          "Side-chain the bass to the kick: fast attack, short release (50-150 ms), 3-6 dB of ducking; or a dynamic EQ that dips only the kick's range.\n"
          "Tune the kick to the song's key, or the bass notes will beat against it.\n"
          "Check the pair in mono and on small speakers: the bass's harmonics (100-300 Hz) must carry it there." },
        { "low_end_mono", "Keeping the low end mono",
          "mono bass,bass in mono,low end mono,mono low end,mono maker,monomaker,stereo bass,wide bass",
          "mono,stereo,bass*,sub,phase,club,vinyl,width",
          "Keep everything below about 100-150 Hz in the centre: it plays the same on every system and keeps its weight in mono.",
          "Use a mid/side EQ cutting the side below 100-150 Hz on the bass bus, or a mono-maker with an adjustable crossover.\n"
          "Stereo bass patches, chorus and wideners are the usual causes; check the bass bus on a correlation meter.\n"
          "Club systems and vinyl cutting sum the low end to mono; wide bass loses level or skips.\n"
          "Width above 150 Hz is fine: layer a wider mid-bass over a mono sub if you want size." },
        { "stereo_width", "Stereo width",
          "stereo width,wider,widen*,stereo image,imaging",
          "wide,how wide,width,stereo,narrow*,image,haas,mid side,side*",
          "Width comes from contrast: a strong mono centre and different material on the two sides, not from widening the whole mix.",
          "Double-track parts (guitars, backing vocals) and pan the takes apart rather than widening one take.\n"
          "Keep the kick, bass, snare and lead vocal centred; width lives in the supporting parts and the reverbs.\n"
          "Mid/side EQ: a gentle side boost above 2-5 kHz widens with little risk; avoid the side below 150 Hz.\n"
          "Check mono after every width move: Haas delays and wideners can make parts vanish." },
        { "panning", "Panning",
          "panning,pan law,where to pan,how to pan,lcr",
          "pan*,left,right,centre,center,balance,hard",
          "Pan to give each part its own place: the low end and the lead in the middle, pairs and supporting parts apart.",
          "Kick, snare, bass and the lead vocal in the centre; double-tracked parts hard or nearly hard left and right.\n"
          "Overheads and pianos as the player or audience hears them; pick one view and keep it.\n"
          "Balance the two sides: a hard-panned shaker on one side wants something on the other.\n"
          "LCR panning (only left, centre, right) gives a clear, wide image and is worth trying on busy mixes." },
        { "reverb", "Reverb",
          "reverb*,room sound,plate,hall reverb,pre delay,predelay,decay time",
          "space,depth,ambien*,wet,hall,plate,room,tail*,send*",
          "Use reverb on sends, choose the space by the tempo and the part, and filter the returns so they add depth without mud.",
          "Set the decay so the tail fades before the next phrase (or with the tempo: a quarter note to a bar); long halls suit ballads, short rooms and plates busy mixes.\n"
          "Pre-delay of 20-80 ms keeps the dry sound in front and the words clear.\n"
          "High-pass the return at 200-400 Hz and low-pass it at 6-10 kHz; duck it under the vocal with a side-chain compressor if it clouds the words.\n"
          "Two or three shared reverbs (a short room, a plate, a long hall) glue a mix better than one per track." },
        { "delay", "Delay",
          "delay*,echo*,slapback,ping pong,dotted eighth,throw*",
          "tempo,feedback,repeat*,space,depth,send*",
          "Delays add depth with less wash than reverb: time them to the tempo and filter the repeats.",
          "Slapback (80-140 ms, one repeat) thickens vocals and guitars; quarter and dotted-eighth delays add rhythm and space.\n"
          "Filter the repeats (high-pass 300 Hz, low-pass 5 kHz) so they sit behind the source.\n"
          "Automate throws: send single words or the ends of phrases to a long delay instead of delaying everything.\n"
          "A little reverb on the delay return blends it into the mix." },
        { "vocal_chain", "A vocal chain",
          "vocal chain,vocal processing,vocal mix*,mix vocals,mixing vocals,vocal preset,process vocals",
          "vocal*,vox,voice,singer,eq,compress*,de ess*,chain",
          "Clean up, control, then colour: subtractive EQ, compression in two stages, a de-esser, tone EQ and saturation, with reverb and delay on sends.",
          "Clean: high-pass around 80-100 Hz, remove clicks and breaths that distract, cut a boxy or nasal spot if there is one.\n"
          "Control: a fast compressor catching the peaks (3-5 dB), then a slower one for evenness (2-3 dB); ride the fader for the rest.\n"
          "De-ess between 5 and 9 kHz after the compressors, which bring the esses up.\n"
          "Colour: a wide presence lift (2-5 kHz) and air (10-12 kHz shelf), gentle saturation for density.\n"
          "Space on sends: a plate or short room, a tempo delay, both filtered." },
        { "de_essing", "De-essing",
          "de ess*,deess*,de esser,sibilan*,esses,s sounds",
          "sibilan*,ess*,5k,6k,7k,8k,harsh*,vocal*",
          "Find the vocal's sibilance (usually 5-9 kHz) and reduce it 3-6 dB only when it happens.",
          "Solo the de-esser's listen mode to find the band where the 's' and 't' sounds peak, then set the threshold so only they trigger it.\n"
          "Split-band de-essing (only the band is reduced) sounds more natural than full-band.\n"
          "Put it after the compressors and after any brightening EQ; a second light de-esser at the end of the chain is common.\n"
          "Too much de-essing makes a lisp; clip-gain the worst esses by hand instead." },
        { "vocal_level", "Sitting the vocal in the mix",
          "vocal level,vocal too loud,vocal too quiet,vocal buried,vocal sits,vocal stick out,vocal on top",
          "vocal*,buried,sit*,level,loud,quiet,front,lost",
          "The vocal should be the loudest thing in most of the mix, steady enough that every word reads without riding the volume.",
          "Ride the vocal (automation or a rider plug-in) so every word sits at the same perceived level, before any compressor.\n"
          "If it is buried, cut the competing instruments around 1-4 kHz a couple of dB instead of pushing the vocal's level.\n"
          "Check on small speakers and in mono, where masking is worst.\n"
          "Reference: on a phone speaker the words should be clear without straining." },
        { "mastering_chain", "A mastering chain",
          "mastering chain,master chain,mastering order,how to master,master my track,master my song",
          "master*,chain,limiter,eq,compress*,order,final",
          "Keep it simple: corrective EQ, gentle compression if it helps, tone and saturation if needed, a true-peak limiter last.",
          "Listen first, against references, at matched loudness; decide what the mix needs before inserting anything.\n"
          "EQ moves of 0.5-2 dB; big moves belong back in the mix.\n"
          "Compression at 1.5-2:1 with 1-2 dB of gain reduction, only if it improves the groove.\n"
          "Limiter last: ceiling -1 dBTP, gain reduction of 1-3 dB on the loudest parts for most genres.\n"
          "Check the result in mono, on small speakers, and after encoding to AAC or MP3." },
        { "reference_tracks", "Using reference tracks",
          "reference track*,reference mix*,referencing,compare with,compare to",
          "reference*,compare*,comparison,genre,match*",
          "Pick two or three released tracks in the same genre and compare often, always at matched loudness.",
          "Level-match first (turn the reference down to your mix's loudness); louder always sounds better.\n"
          "Compare one thing at a time: low end, vocal level, brightness, width.\n"
          "Use the lossless release where you can; streaming versions are normalised and encoded.\n"
          "Switch quickly (a few seconds of each); the ear adapts within half a minute." },
        { "monitoring", "Monitoring and listening level",
          "monitoring,monitor level,listening level,studio monitors,room treatment,translation,translate",
          "monitor*,speaker*,headphone*,room,listen*,volume,car",
          "Mix at a moderate, steady level (around 75-80 dB SPL) and check on more than one system.",
          "Loud listening exaggerates bass and top; quiet listening shows the balance of the mids.\n"
          "Check on headphones, a phone speaker, in the car: a mix that translates sounds right on all of them.\n"
          "Treat the room's first reflections and corners before buying new speakers.\n"
          "Take breaks: after an hour the ears lose their sense of the top end." },
        { "mono_check", "Checking a mix in mono",
          "mono compatib*,mono check,check in mono,checking in mono,in mono,sum to mono,mono fold",
          "mono,phase,polarity,cancel*,correlation,phone,club",
          "Listen in mono often: the balance should hold and nothing important should vanish.",
          "Parts that disappear in mono are out of phase between the sides (wideners, Haas delays, stereo patches, a flipped mic).\n"
          "A correlation meter near +1 is mono, around +0.3 to +0.7 healthy stereo, below 0 a warning.\n"
          "Balance levels in mono too: masking shows more clearly there.\n"
          "Phones, smart speakers and many club systems play mono." },
        { "saturation", "Saturation",
          "saturat*,tape emulat*,harmonic distortion,tube,warmth",
          "warm*,analog*,analogue,tape,drive,distort*,harmonic*,color,colour",
          "Saturation adds harmonics: density and presence at low levels, grit when pushed. Use a little, on the sources that need it.",
          "On bass, it makes the notes audible on small speakers by adding harmonics above the fundamental.\n"
          "On vocals and drums, gentle drive adds density and brings them forward.\n"
          "Match the output level when comparing: a saturator adds loudness.\n"
          "Stacking several saturators on one path builds harshness fast; check the 2-5 kHz range." },
        { "dynamic_eq", "Dynamic EQ and multiband compression",
          "dynamic eq,multiband,multi band,multiband compress*",
          "dynamic,band*,resonan*,harsh*,boom*,sibilan*",
          "Use a dynamic EQ band where a problem comes and goes; use multiband compression when a whole range needs evening out.",
          "A dynamic EQ cuts a resonance or boom only when it exceeds the threshold, so the rest of the time the tone is untouched.\n"
          "Classic uses: a boomy note on the bass, harshness in loud choruses, sibilance, a kick masking the bass.\n"
          "Multiband compression evens a whole range (the low end of a mix, a vocal's low mids); keep ratios low and gain reduction to a couple of dB.\n"
          "If a band works all the time, a static EQ cut is simpler and more transparent." },
        { "automation", "Automation",
          "automation,automate,volume rides,fader rides,ride the",
          "automat*,fader*,rides,movement,sections,chorus",
          "Automation is what makes a mix move: ride levels, sends and effects through the song instead of setting and forgetting.",
          "Ride the lead vocal and the lead instruments phrase by phrase.\n"
          "Lift the chorus by thinning the verse (level, width, reverb) rather than pushing the chorus into the limiter.\n"
          "Automate effect throws (a delay on the last word) and filter sweeps into drops.\n"
          "Write automation after the static balance is good; it refines the balance, it does not replace it." },
        { "export_settings", "Export settings: sample rate, bit depth, dither",
          "bit depth,sample rate,dither*,export settings,bounce settings,24 bit,16 bit,32 bit float",
          "export*,bounce*,wav,mp3,khz,bit,format",
          "Bounce mixes at the session's sample rate in 24 bit or 32-bit float, with no dither and no normalising; dither only when reducing to 16 bit.",
          "32-bit float cannot clip in the file, which makes it the safest format for a mix sent to mastering.\n"
          "Dither once, at the very last step, when the word length is reduced (to 16 bit for CD).\n"
          "Upsampling a finished mix adds nothing; keep the rate the project was made at.\n"
          "Upload WAV or FLAC to distributors; they make their own lossy encodes." },
        { "clipping", "Clipping and clippers",
          "clipping,clipper,clipped,distortion on the master,crackl*",
          "clip*,distort*,peak*,0 dbfs,overs,red",
          "Unintended clipping (flat-topped peaks at full scale) sounds like crackle; a clipper used on purpose shaves peaks before the limiter.",
          "Find the stage that clips (a plug-in's output, the mix bus, the export) and lower the level there; the meters of each plug-in tell you.\n"
          "A soft clipper before the limiter can take 1-3 dB off drum peaks more cleanly than the limiter alone; listen for grit on the snare.\n"
          "Never let the final file clip: a true-peak limiter at -1 dBTP is the last process.\n"
          "In 32-bit float sessions internal overs are safe, but the exported fixed-point file is not." },
        { "broadcast_loudness", "Loudness for broadcast and podcasts",
          "broadcast,ebu r128,r128,atsc,podcast*,television,radio",
          "loud*,lufs,-23,-24,-16,dialogue,speech",
          "Broadcast in Europe asks for -23 LUFS (EBU R128) with peaks at -1 dBTP; the US (ATSC A/85) -24 LKFS; podcasts usually -16 LUFS (stereo).",
          "Measure the whole programme's integrated loudness and adjust the gain; do not limit up to the target.\n"
          "Keep the loudness range moderate for speech (around 5-10 LU) so listeners need not ride the volume.\n"
          "Music for broadcast keeps far more dynamics than a streaming master: no need to limit hard.\n"
          "Check the delivery requirements of each broadcaster: some cap the short-term loudness too." },
        { "dynamics_genre", "How much dynamic range a mix should have",
          "dynamic range,loudness range,lra,plr,crest factor,how dynamic",
          "dynamic*,range,squash*,crush*,punch*,genre",
          "Enough that the peaks still punch: a peak-to-loudness ratio of 9 dB or more for most genres, less only for deliberately dense styles.",
          "PLR (true peak minus integrated loudness) under about 8 dB means heavy limiting; 10-14 dB is open and punchy.\n"
          "Loudness range (LRA): 4-8 LU is typical for pop and rock, more for acoustic, jazz and classical.\n"
          "Dense electronic and metal masters sit at the low end of both; acoustic material at the high end.\n"
          "Normalisation makes extra loudness pointless on streaming; dynamics survive it." },
        { "phase_alignment", "Phase alignment of multi-mic recordings",
          "phase align*,time align*,multi mic*,overheads phase,snare top and bottom,mic phase",
          "phase,polarity,align*,overhead*,mic*,drums,snare",
          "When two mics hear the same source, align them in time and check polarity: the sound gets fuller and punchier at once.",
          "Flip the polarity of the bottom snare mic and of any mic facing the source from the other side; keep the setting that gives more low end.\n"
          "Nudge close mics to line up with the overheads (or the reverse) by a fraction of a millisecond; listen for the fullest low end.\n"
          "DI and amp on bass or guitar: align the DI to the mic, usually a few milliseconds late.\n"
          "Check in mono: comb filtering from misaligned mics is easiest to hear there." },
        { "headphone_mixing", "Mixing on headphones",
          "mixing on headphones,mix on headphones,headphone mix*,headphones only",
          "headphone*,speaker*,translate*,crossfeed,room",
          "Headphones mix well for detail but mislead on width, reverb and low end; compensate and check elsewhere.",
          "Use a crossfeed or a room-simulation plug-in so the width reads more like speakers.\n"
          "Reverbs and panning sound bigger on headphones: mixes made on them often come out dry and narrow on speakers.\n"
          "Judge the low end against references; open-back headphones are more trustworthy below 100 Hz than cheap closed ones.\n"
          "Check on speakers, a phone and a car before calling it done." },
        { "bass_heavy", "Mixing bass-heavy genres (hip-hop, trap, EDM)",
          "hip hop,hiphop,trap,edm,dubstep,drill,808 mix*",
          "808*,sub,bass*,low end,club,loud*",
          "The sub carries these genres: keep it mono, clean and steady, and give it the room the other parts would otherwise take.",
          "Tune the 808 or sub to the key, and check its long notes for a steady level (saturation or light compression evens them).\n"
          "High-pass everything else, pads and vocals included, so the sub is alone below 60-80 Hz.\n"
          "Add harmonics (saturation) so the bass line reads on phones.\n"
          "The balance sits bass-heavy by design: compare with genre references, not with pop mixes." },
        { "acoustic_mix", "Mixing acoustic material",
          "acoustic guitar,acoustic mix*,acoustic material,folk mix*,singer songwriter,unplugged,acoustic song",
          "acoustic,folk,guitar*,natural,room,dynamic*",
          "Keep it natural: gentle EQ and compression, the room as part of the sound, and dynamics left in.",
          "Acoustic guitar: high-pass around 80-100 Hz, tame the boom of the body around 150-250 Hz, and a little air above 10 kHz.\n"
          "Compress lightly (2-3 dB) so the performance still breathes; automation does the rest.\n"
          "A real room or a natural-sounding short reverb beats big effects.\n"
          "Master quieter than pop (-16 to -12 LUFS is common) with more loudness range." },
    };

    // Splits on commas only, with no quote characters, so spaces inside a keyword ("attack and
    // release") and a trailing '*' stay part of it. trim then drops the spaces around each token,
    // and removeEmptyStrings drops the empty tokens that a doubled or trailing comma would leave.
    // For example, "eq, cut ,," becomes {"eq", "cut"}.
    juce::StringArray listOf (const char* commaSeparated)
    {
        auto list = juce::StringArray::fromTokens (commaSeparated, ",", "");
        list.trim();
        list.removeEmptyStrings();
        return list;
    }
}

// The count comes from the array itself, so adding or removing an entry needs no other change
// here.
int KnowledgeBase::size() { return (int) std::size (entries); }

// The index must be in 0 to size() - 1. The reference points into the static table and stays valid
// for the life of the program.
const KnowledgeBase::Entry& KnowledgeBase::entry (int index) { return entries[index]; }

const KnowledgeBase::Entry* KnowledgeBase::find (const juce::String& question)
{
    const QuestionWords words (question);
    // A question with no words returns before any scoring and before the keyword lists are built.
    if (words.isEmpty())
        return nullptr;

    // The keyword lists are split once, on first use.
    static const auto keywords = []
    {
        // lists[i] is built from entries[i] in table order, and the scoring loop reads both with
        // the same index. The language makes the first-use initialisation of this local static run
        // once, even when several threads call find.
        std::vector<std::pair<juce::StringArray, juce::StringArray>> lists;
        for (auto& e : entries)
            lists.emplace_back (listOf (e.strongKeywords), listOf (e.keywords));
        return lists;
    }();

    // Starting from zero means an entry must score above 0 to be chosen. The strict comparison
    // below keeps the earliest of tied entries, so the table order breaks ties.
    const Entry* best = nullptr;
    int bestScore = 0;
    for (size_t i = 0; i < std::size (entries); ++i)
    {
        // A strong keyword counts three times a plain one. For example, one strong and one plain
        // hit score 3 + 1 = 4, two plain hits score 2, and a single plain hit scores 1.
        const int score = 3 * words.countOf (keywords[i].first) + words.countOf (keywords[i].second);
        if (score > bestScore)
        {
            bestScore = score;
            best = &entries[i];
        }
    }
    // Under 2 no entry is trusted. One strong keyword is enough to pass, but one plain keyword
    // alone is not, and a null result sends callers to their fallback.
    return bestScore >= 2 ? best : nullptr;
}

// Produces "**Title:** verdict", a blank line, then one markdown bullet per point, ending with a
// newline after the last bullet.
juce::String KnowledgeBase::entryText (const Entry& e)
{
    juce::String text;
    text << "**" << e.title << ":** " << e.verdict << "\n\n";
    // Points are separated by line breaks in the table. The empty check drops blank lines so no
    // bare "- " bullet is printed.
    for (auto& point : juce::StringArray::fromLines (e.points))
        if (point.isNotEmpty())
            text << "- " << point << "\n";
    return text;
}

// The fixed reply when no entry fits and there is no model to ask. It tells the user how to
// connect one and that an attached mix can still be judged without it.
juce::String KnowledgeBase::cannotAnswer()
{
    return "I can't answer that from the built-in mixing guidance: it needs a language model, and none is connected. "
           "Connect any OpenAI-compatible server (a local one such as llama.cpp's server or Ollama works) by starting the local service with "
           "`tonehaven-devservice --upstream URL`, or by setting `OPENAI_BASE_URL` (and `OPENAI_API_KEY` if it needs one). "
           "Attach a mix and I can judge it from its measurements without a model.\n";
}

juce::String KnowledgeBase::answer (const juce::String& question)
{
    const auto* e = find (question);
    // A question that matches no entry, including an empty one, gets the cannot-answer text
    // instead of a weak guess.
    if (e == nullptr)
        return cannotAnswer();
    // The closing note marks the reply as written guidance rather than a judgement of
    // measurements.
    return entryText (*e) + "\n*Written guidance from the local advisor (no model is connected). Attach a mix for advice from its measurements.*\n";
}
}
