#pragma once
// Text measuring shared by the layout and the painters. Fonts are sized in units of
// 1/100 mm, so a line is broken in the layout exactly where it is painted, on any device.

#include "ReportTemplate.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>

#include <memory>

namespace report {

inline constexpr double UnitsPerMm = 100.0;

QFont makeFont(const FontSpec& spec);

// A line shaped once, as it is painted: its text (numbers isolated where painting
// isolates them) in one unwrapped line of the object's direction. The painter draws
// these glyphs instead of shaping the text again.
struct ShapedLine {
    QList<QGlyphRun> runs;   // positions in 1/100 mm from the line's top-left corner
    double width = 0;        // natural width, 1/100 mm
    double advance = 0;      // horizontal advance, 1/100 mm
    double height = 0;       // ascent and descent, 1/100 mm
    double roundedHeight = 0;  // the height a line takes in a block, 1/100 mm
};

struct TextLine {
    QString text;      // logical order, without the trailing blank of a wrapped line
    double top = 0;    // mm from the top of the text
    double height = 0; // mm
    // The glyphs of `text` when the text is one line; null otherwise (painted from text).
    std::shared_ptr<const ShapedLine> shaped;
};

struct TextBlock {
    QList<TextLine> lines;
    double height = 0;   // mm
};

// While one lives (on this thread), layoutText writes down every text it lays out with
// its layout, in order, so that the second pass of a report (the one that prints the
// total of pages) reads them back and shapes nothing again; past a few hundred kilobytes they go
// to a temporary file, so a long report's memory does not grow with its length. They are
// let go when the last scope ends. In and out of one, the texts asked for lately are kept.
class TextLayoutScope {
public:
    TextLayoutScope();
    ~TextLayoutScope();
    TextLayoutScope(const TextLayoutScope&) = delete;
    TextLayoutScope& operator=(const TextLayoutScope&) = delete;

    // The next pass asks for the texts of the first in the same order: each is taken from
    // the first pass's list while it matches, without a look-up.
    void replay();
};

// What this thread holds of laid-out texts: the layouts kept for texts asked for again,
// and what a pass wrote down for the next one in memory and in its temporary file.
struct TextLayoutsHeld {
    size_t layouts = 0;
    size_t logBytesInMemory = 0;
    qint64 logBytesInFile = 0;
};
TextLayoutsHeld heldTextLayouts();

// What a thread holds of laid-out texts at most: the bytes of a pass's written-down texts
// that stay in memory before the rest goes to a temporary file, and the layouts of each of
// the cache's two generations. A test sets them small to take a small report through the
// file and past the cache.
struct TextLayoutLimits {
    size_t logMemoryBytes = size_t(256) << 10;
    size_t layoutsPerGeneration = 512;
};
void setTextLayoutLimits(const TextLayoutLimits& limits);

// Breaks the text into lines no wider than width (mm) when wrap is on; "\n" starts a new
// line. The result is cached, since table cells repeat the same texts.
TextBlock layoutText(const QString& text, const FontSpec& font, double width, bool wrap, bool rightToLeft);

// For painting a line with right-to-left letters, or a right-to-left line without letters:
// every number written with separators (a date "01-03-2024", a phone "011-4567890", a
// negative amount "-12.50", a rate "2.5%") is isolated as a left-to-right run, so it reads in the order it was written wherever it stands. Without
// this the bidirectional algorithm turns "01-03-2024" after Arabic letters into
// "2024-03-01". The isolating marks take no room, so measuring needs no such care.
QString isolateNumbers(const QString& text);

// The text as a line of the given direction is painted: numbers isolated where letters or the
// line's direction would turn them, and a Latin text in a right-to-left line isolated as a
// whole so the punctuation at its ends stays where it was written.
QString paintedText(const QString& text, bool rightToLeft);

} // namespace report
