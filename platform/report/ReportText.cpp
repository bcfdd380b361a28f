#include "ReportText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <unordered_map>
#include <vector>

namespace report {

namespace detail_text {

QString fontKey(const FontSpec& spec)
{
    // A report asks for a handful of fonts, one text after another: the last key is kept.
    thread_local FontSpec last;
    thread_local QString lastKey;
    if (!lastKey.isEmpty() && spec.families == last.families && spec.size == last.size && spec.bold == last.bold
        && spec.italic == last.italic && spec.underline == last.underline) {
        return lastKey;
    }
    last = spec;
    lastKey = spec.families.join(u',') + u'|' + QString::number(spec.size) + u'|' + QChar(spec.bold ? u'b' : u'-')
        + QChar(spec.italic ? u'i' : u'-') + QChar(spec.underline ? u'u' : u'-');
    return lastKey;
}

bool decorated(const QGlyphRun& run)
{
    return run.overline() || run.underline() || run.strikeOut();
}

// A run that takes no room and paints nothing: the marks that isolate a number among
// letters come as a run of their own, a blank glyph without advance. Painted, each is a
// glyph more in a PDF, which a reader takes for a blank at the number's end.
bool invisible(const QGlyphRun& run)
{
    if (run.boundingRect().width() != 0 || decorated(run)) {
        return false;
    }
    const QRawFont font = run.rawFont();
    for (const quint32 glyph : run.glyphIndexes()) {
        if (!font.boundingRect(glyph).isEmpty()) {
            return false;
        }
    }
    return true;
}

// Joins neighbouring runs of one font into one: a number isolated among letters comes as
// three runs (the isolating marks and the digits), and each run painted becomes an object
// of its own in a PDF. The glyphs and their positions stay as they are, in their order.
// Decorated runs are kept apart, since a decoration is drawn along each run.
QList<QGlyphRun> joinRuns(const QList<QGlyphRun>& runs)
{
    QList<QGlyphRun> joined;
    joined.reserve(runs.size());
    for (const QGlyphRun& run : runs) {
        if (invisible(run)) {
            continue;
        }
        if (!joined.isEmpty()) {
            QGlyphRun& last = joined.last();
            if (last.rawFont() == run.rawFont() && !decorated(last) && !decorated(run)) {
                last.setGlyphIndexes(last.glyphIndexes() + run.glyphIndexes());
                last.setPositions(last.positions() + run.positions());
                last.setBoundingRect(last.boundingRect().united(run.boundingRect()));
                continue;
            }
        }
        joined.append(run);
    }
    return joined;
}

// Shapes a line as the painter lays out a text in a rectangle: one unbounded line,
// aligned left inside it, trailing blanks included; the rectangle's alignment is
// applied when the line is painted.
std::shared_ptr<const ShapedLine> shapeLine(const QString& painted, const QFont& font, bool rightToLeft)
{
    QTextLayout layout(painted, font);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);   // the glyphs are read after the layout ends
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return nullptr;
    }
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    const bool single = !layout.createLine().isValid();
    layout.endLayout();
    if (!single) {
        return nullptr;
    }
    auto shaped = std::make_shared<ShapedLine>();
    shaped->runs = joinRuns(line.glyphRuns());
    shaped->width = line.naturalTextWidth();
    shaped->advance = line.horizontalAdvance();
    // Unrounded, as the painter measures a line against its rectangle.
    shaped->height = line.ascent() + line.descent();
    shaped->roundedHeight = line.height();
    return shaped;
}

// A text that is surely one line: shaped once, for measuring and painting alike. Null
// when the text has breaks or tabs, or comes near the width, where the line breaker's
// own measure (which counts a last glyph's overhang) decides.
std::shared_ptr<const ShapedLine> shapeSingleLine(const QString& text, const QFont& font, double width, bool wrap,
                                                  bool rightToLeft)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return nullptr;
        }
    }
    if (text.isEmpty() || text.back().isSpace()) {
        return nullptr;
    }
    auto shaped = shapeLine(paintedText(text, rightToLeft), font, rightToLeft);
    if (shaped && wrap && shaped->width + font.pixelSize() / 4.0 + 1 > qMax(1.0, width * UnitsPerMm)) {
        return nullptr;
    }
    return shaped;
}

} // namespace detail_text

QFont makeFont(const FontSpec& spec)
{
    thread_local QHash<QString, QFont> cache;
    const QString key = detail_text::fontKey(spec);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) {
        return *it;
    }
    QFont font;
    font.setFamilies(spec.families.isEmpty() ? FontSpec::defaultFamilies() : spec.families);
    font.setPixelSize(qMax(1, qRound(spec.size * 25.4 / 72.0 * UnitsPerMm)));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    cache.insert(key, font);
    return font;
}

// Numbers turn around next to right-to-left letters whatever the line's own direction. In a
// right-to-left line without letters (an amount on its own) the line's direction takes the
// sign of a number to the far end, "12,000.50-". A Latin text in a right-to-left line keeps
// its own order: without an isolate the punctuation at its ends takes the line's direction,
// and "Ahmed Co." reads ".Ahmed Co".
QString paintedText(const QString& text, bool rightToLeft)
{
    bool latin = false;
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL) {
            return isolateNumbers(text);
        }
        latin = latin || d == QChar::DirL;
    }
    if (!rightToLeft) {
        return text;
    }
    if (!latin) {
        return isolateNumbers(text);
    }
    return QChar(0x2066) + text + QChar(0x2069);   // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
}

QString isolateNumbers(const QString& text)
{
    auto isSeparator = [](QChar c) {
        return c == u'-' || c == u'/' || c == u':' || c == u'.' || c == u',';
    };
    QString out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const bool minus = text[i] == u'-' && i + 1 < n && text[i + 1].isDigit()
            && (i == 0 || !text[i - 1].isLetterOrNumber());
        if (!text[i].isDigit() && !minus) {
            out += text[i++];
            continue;
        }
        int end = minus ? i + 1 : i;
        bool separated = minus;
        for (;;) {
            while (end < n && text[end].isDigit()) {
                ++end;
            }
            if (end + 1 < n && isSeparator(text[end]) && text[end + 1].isDigit()) {
                separated = true;
                ++end;
                continue;
            }
            break;
        }
        if (separated) {
            // A percent sign belongs to its number; left outside, it would stand at the
            // number's other side in a right-to-left line.
            while (end < n && (text[end] == u'%' || text[end] == QChar(0x066A) || text[end] == QChar(0x2030))) {
                ++end;
            }
            out += QChar(0x2066);   // LEFT-TO-RIGHT ISOLATE
            out += QStringView(text).mid(i, end - i);
            out += QChar(0x2069);   // POP DIRECTIONAL ISOLATE
        } else {
            out += QStringView(text).mid(i, end - i);
        }
        i = end;
    }
    return out;
}

namespace detail_text {

// What a laid-out text depends on. The font is its key's number on this thread, so that a
// look-up neither builds nor compares more than the text itself.
struct LayoutKey {
    QString text;
    int font = 0;
    qint64 width = 0;   // 1/1000 mm
    bool wrap = false;
    bool rightToLeft = false;

    bool operator==(const LayoutKey& o) const
    {
        return font == o.font && width == o.width && wrap == o.wrap && rightToLeft == o.rightToLeft && text == o.text;
    }
};

size_t qHash(const LayoutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.wrap, key.rightToLeft);
}

int fontNumber(const FontSpec& spec)
{
    thread_local QHash<QString, int> numbers;
    thread_local QString lastKey;
    thread_local int last = -1;
    const QString key = fontKey(spec);   // the same string as long as the font does not change
    if (last >= 0 && key.constData() == lastKey.constData()) {
        return last;
    }
    lastKey = key;
    auto it = numbers.constFind(key);
    if (it == numbers.constEnd()) {
        it = numbers.insert(key, int(numbers.size()));
    }
    last = *it;
    return last;
}

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& key) const { return qHash(key); }
};

// Its entries stay where they are while others are added: the replay below points at them.
using LayoutCache = std::unordered_map<LayoutKey, TextBlock, LayoutKeyHash>;

LayoutCache& layoutCache()
{
    thread_local LayoutCache cache;
    return cache;
}

thread_local int scopes = 0;

// The texts a pass asked for, in its order: the next pass asks for the same ones in the
// same order (but for the total of pages), and takes each from here without a look-up.
struct Replay {
    std::vector<const LayoutCache::value_type*> asked;
    size_t next = 0;
    bool replaying = false;   // else the texts asked for are written down
};

Replay& replay()
{
    thread_local Replay r;
    return r;
}

const LayoutCache::value_type& lookUpOrLayOut(const LayoutKey& key, const FontSpec& spec, double width);

} // namespace detail_text

TextLayoutScope::TextLayoutScope()
{
    if (detail_text::scopes++ == 0) {
        // A long report lays out tens of thousands of texts: room for them from the start
        // spares the cache growing step by step.
        detail_text::layoutCache().reserve(1 << 15);
    }
}

TextLayoutScope::~TextLayoutScope()
{
    if (--detail_text::scopes == 0) {
        detail_text::layoutCache().clear();
        detail_text::replay() = detail_text::Replay();
    }
}

void TextLayoutScope::replay()
{
    detail_text::replay().next = 0;
    detail_text::replay().replaying = true;
}

TextBlock layoutText(const QString& text, const FontSpec& spec, double width, bool wrap, bool rightToLeft)
{
    const detail_text::LayoutKey key{text, detail_text::fontNumber(spec), qRound64(width * 1000), wrap, rightToLeft};
    if (detail_text::scopes == 0) {
        return detail_text::lookUpOrLayOut(key, spec, width).second;
    }
    detail_text::Replay& r = detail_text::replay();
    if (r.replaying) {
        if (r.next < r.asked.size()) {
            const auto* asked = r.asked[r.next++];
            if (asked->first == key) {
                return asked->second;
            }
        }
        return detail_text::lookUpOrLayOut(key, spec, width).second;
    }
    const auto& entry = detail_text::lookUpOrLayOut(key, spec, width);
    r.asked.push_back(&entry);
    return entry.second;
}

namespace detail_text {

TextBlock layOut(const LayoutKey& key, const FontSpec& spec, double width)
{
    const QString& text = key.text;
    const bool wrap = key.wrap;
    const bool rightToLeft = key.rightToLeft;
    TextBlock block;
    const QFont font = makeFont(spec);
    if (auto shaped = detail_text::shapeSingleLine(text, font, width, wrap, rightToLeft)) {
        TextLine line;
        line.text = text;
        line.height = shaped->roundedHeight / UnitsPerMm;
        line.shaped = std::move(shaped);
        block.lines.append(line);
        block.height = line.height;
        return block;
    }
    QString laid = text;
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    double y = 0;
    const double lineWidth = qMax(1.0, width * UnitsPerMm);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        if (wrap) {
            line.setLineWidth(lineWidth);
        } else {
            line.setLineWidth(1e9);
        }
        line.setPosition(QPointF(0, y));
        TextLine out;
        out.text = laid.mid(line.textStart(), line.textLength());
        while (!out.text.isEmpty() && (out.text.back().isSpace() || out.text.back() == QChar::LineSeparator)) {
            out.text.chop(1);
        }
        out.top = y / UnitsPerMm;
        out.height = line.height() / UnitsPerMm;
        y += line.height();
        block.lines.append(out);
    }
    layout.endLayout();
    if (block.lines.isEmpty()) {
        TextLine empty;
        empty.height = QFontMetricsF(font).height() / UnitsPerMm;
        block.lines.append(empty);
        y = empty.height * UnitsPerMm;
    }
    block.height = y / UnitsPerMm;
    return block;
}

// The text's layout from the cache, or laid out and kept there.
const LayoutCache::value_type& lookUpOrLayOut(const LayoutKey& key, const FontSpec& spec, double width)
{
    LayoutCache& cache = layoutCache();
    const auto cached = cache.find(key);
    if (cached != cache.end()) {
        return *cached;
    }
    if (scopes == 0 && cache.size() > 20000) {
        cache.clear();
    }
    return *cache.emplace(key, layOut(key, spec, width)).first;
}

} // namespace detail_text

} // namespace report
