#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One pipe table of a message: header cells, body rows and the column alignments of the
    separator row. Shared between the token that found it and the table component showing it. */
struct TableData
{
    enum class Alignment : int
    {
        Left = 0,
        Center = 1,
        Right = 2
    };

    /** Header cells, trimmed, in column order. */
    juce::StringArray headers;
    /** Body rows in order; a row may hold fewer or more cells than there are headers. */
    std::vector<juce::StringArray> rows;
    /** One entry per non-empty cell of the separator row, in order. */
    std::vector<Alignment> alignments;

    bool operator== (const TableData& o) const { return headers == o.headers && rows == o.rows && alignments == o.alignments; }
    bool operator!= (const TableData& o) const { return ! operator== (o); }
};
