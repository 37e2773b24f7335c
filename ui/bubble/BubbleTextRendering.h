#pragma once

#include "ui/markdown/TextToken.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  Turning parsed runs into laid-out text for the message bubbles, and drawing it.

    Threading: may run on any thread that may use fonts; nothing here keeps state except the
    cached choice of the code face. */

/** The face of code runs: "Consolas" when installed, else the platform's monospaced face. */
juce::Font getBubbleCodeFont();
/** True when a run's font is the code face (code pills are drawn behind such runs). */
bool isBubbleCodeFont (const juce::Font& font);

/** Appends tokens [begin, end) to out: indents of list runs, fonts by style, script-aware faces,
    default colours for transparent tokens; table tokens are skipped. */
void appendTokensToAttributedString (const std::vector<TextToken>& tokens, size_t begin, size_t end,
                                     bool isUser, juce::AttributedString& out);

/** Line spacing and justification of a bubble's string. */
void finishBubbleAttributedString (juce::AttributedString& s, bool isUser, float scale);

/** Lays s out at width less the widest hanging indent, then moves each wrapped line of a list
    item right by its item's indent, never past width. tokens must be the runs s was built from. */
void createLayoutWithListHangingIndent (juce::TextLayout& layout, const juce::AttributedString& s,
                                        const std::vector<TextToken>& tokens, size_t begin, size_t end, float width);

/** Draws the layout in area with a rounded pill behind each code run, skipping lines outside
    visibleYRange (in the coordinates of area). */
void drawLayoutWithCodePills (juce::Graphics& g, const juce::TextLayout& layout, juce::Rectangle<float> area,
                              bool isUser, juce::Range<float> visibleYRange);
