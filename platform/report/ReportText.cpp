#include "ReportText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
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

using LayoutMap = std::unordered_map<LayoutKey, TextBlock, LayoutKeyHash>;

// The texts laid out lately, in two generations: a text asked for again is found in
// either, and one found in the older generation moves up into the newer. When the newer
// is full it becomes the older and the older goes, so the texts a report repeats (names,
// dates, a table's heads) stay while the ones it prints once (numbers, amounts) fall out:
// a long report holds a bounded number of layouts, however many texts it prints.
struct LayoutCache {
    LayoutMap recent;
    LayoutMap older;
};

LayoutCache& layoutCache()
{
    thread_local LayoutCache cache;
    return cache;
}

thread_local int scopes = 0;

// What a pass's log keeps in memory before it goes to its file, and the layouts a
// generation of the cache holds (setTextLayoutLimits).
std::atomic<size_t> logMemoryBytes{TextLayoutLimits().logMemoryBytes};
std::atomic<size_t> generationSize{TextLayoutLimits().layoutsPerGeneration};

size_t memoryBytes()
{
    return logMemoryBytes.load(std::memory_order_relaxed);
}

// Bytes that a resize leaves as they are: the log's buffer is written before it is read,
// and pages of it never written are never taken from the system.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<char, UninitialisedAllocator<char>>;

// The texts a pass asked for, in its order, with their layouts: the next pass asks for
// the same ones in the same order (but for the total of pages) and reads each back from
// here, without a look-up and without shaping it again. They are written down one after
// another, and past a few hundred kilobytes into an unnamed temporary file, so that what a long
// report holds while it is written does not grow with its length. Without a temporary
// file they stay in memory.
class ReplayLog {
public:

    ~ReplayLog() { clear(); }

    void clear()
    {
        if (m_file) {
            std::fclose(m_file);
        }
        m_file = nullptr;
        m_noFile = false;
        m_broken = false;
        m_inFile = 0;
        m_buffer = Bytes();
        m_used = 0;
        m_read = 0;
        m_fileRead = 0;
        m_fonts.clear();
        replaying = false;
    }

    // Writes down the next text of the pass.
    void record(const LayoutKey& key, const TextBlock& block)
    {
        if (m_broken) {
            return;
        }
        const size_t at = m_used;
        put(quint32(0));   // the record's length, filled in below
        put(qint32(key.font));
        put(key.width);
        put(quint8((key.wrap ? 1 : 0) | (key.rightToLeft ? 2 : 0)));
        putText(key.text);
        put(block.height);
        put(quint32(block.lines.size()));
        for (const TextLine& line : block.lines) {
            const bool sameText = line.text.size() == key.text.size() && line.text == key.text;
            put(quint8((sameText ? 1 : 0) | (line.shaped ? 2 : 0)));
            if (!sameText) {
                putText(line.text);
            }
            put(line.top);
            put(line.height);
            if (line.shaped) {
                putShaped(*line.shaped);
            }
        }
        const quint32 length = quint32(m_used - at - sizeof(quint32));
        memcpy(m_buffer.data() + at, &length, sizeof length);
        if (m_used >= memoryBytes() && !m_noFile) {
            spill();
        }
    }

    // Reading starts again at the first text written down.
    void rewind()
    {
        if (!replaying) {
            if (m_file && m_used > 0) {
                spill();
            }
            m_buffer.resize(m_used);   // what is read is what was written
        }
        replaying = true;
        m_read = 0;
        if (m_file) {
            m_buffer.clear();
            m_fileRead = 0;
            std::fseek(m_file, 0, SEEK_SET);
        }
    }

    // Passes over the next text written down.
    void skip()
    {
        quint32 length = 0;
        if (m_broken || !have(sizeof length)) {
            return;
        }
        memcpy(&length, m_buffer.data() + m_read, sizeof length);
        m_read += sizeof length;
        if (!have(length)) {
            m_read = m_buffer.size();
            return;
        }
        m_read += length;
    }

    // The next text written down, into *block when it is the one asked for (key); false
    // when it is another or none is left.
    bool next(const LayoutKey& key, TextBlock* block)
    {
        quint32 length = 0;
        if (m_broken || !have(sizeof length)) {
            return false;
        }
        memcpy(&length, m_buffer.data() + m_read, sizeof length);
        m_read += sizeof length;
        if (!have(length)) {
            m_read = m_buffer.size();
            return false;
        }
        const char* p = m_buffer.data() + m_read;
        m_read += length;
        if (get<qint32>(p) != key.font || get<qint64>(p) != key.width) {
            return false;
        }
        const quint8 flags = get<quint8>(p);
        if (flags != quint8((key.wrap ? 1 : 0) | (key.rightToLeft ? 2 : 0)) || !sameText(p, key.text)) {
            return false;
        }
        block->height = get<double>(p);
        const quint32 lines = get<quint32>(p);
        block->lines.resize(lines);
        for (TextLine& line : block->lines) {
            const quint8 lineFlags = get<quint8>(p);
            line.text = (lineFlags & 1) ? key.text : getText(p);
            line.top = get<double>(p);
            line.height = get<double>(p);
            if (lineFlags & 2) {
                line.shaped = getShaped(p);
            }
        }
        return true;
    }

    // The bytes held in memory and those in the file.
    size_t bytesInMemory() const { return m_buffer.capacity(); }
    qint64 bytesInFile() const { return m_inFile; }

    bool replaying = false;   // else the texts asked for are written down

private:
    // Room for n more bytes at the end of what is written.
    char* grow(size_t n)
    {
        if (m_used + n > m_buffer.size()) {
            // The memory's share at once (a page is taken from the system only when it is
            // written), so that the log is never copied to grow; without a file, doubled.
            const size_t size = std::max(m_used + n, m_noFile ? m_buffer.size() * 2 : memoryBytes() + (size_t(64) << 10));
            m_buffer.reserve(size);
            m_buffer.resize(size);   // no bytes written: the room is written as the log goes
        }
        char* at = m_buffer.data() + m_used;
        m_used += n;
        return at;
    }
    template <class T> void put(T value) { memcpy(grow(sizeof value), &value, sizeof value); }
    void putBytes(const void* data, size_t n)
    {
        if (n > 0) {
            memcpy(grow(n), data, n);
        }
    }
    void putText(const QString& text)
    {
        put(quint32(text.size()));
        putBytes(text.constData(), size_t(text.size()) * sizeof(QChar));
    }
    void putShaped(const ShapedLine& shaped)
    {
        put(shaped.width);
        put(shaped.advance);
        put(shaped.height);
        put(shaped.roundedHeight);
        put(quint32(shaped.runs.size()));
        for (const QGlyphRun& run : shaped.runs) {
            put(fontNumber(run.rawFont()));
            put(quint32(run.flags().toInt()));
            const QRectF r = run.boundingRect();
            put(r.x());
            put(r.y());
            put(r.width());
            put(r.height());
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            putGlyphs(glyphs, positions);
        }
    }
    // A run's glyphs and their places, most in fewer bytes than they take in memory, and
    // read back exactly: glyph numbers that fit in 16 bits (a font has at most 65,535
    // glyphs), horizontal places that are whole 64ths of a unit (those the shaper gives) as
    // 32-bit 64ths, one vertical place for a run whose glyphs share one. Anything else is
    // written as it is.
    void putGlyphs(const QList<quint32>& glyphs, const QList<QPointF>& positions)
    {
        const quint32 n = quint32(glyphs.size());
        quint8 form = positions.size() == glyphs.size() ? (Compact | GlyphsIn16 | XIn64ths | OneY) : 0;
        for (quint32 i = 0; i < n && form != 0 && form != Compact; ++i) {
            if (glyphs[i] > 0xffff) {
                form &= quint8(~GlyphsIn16);
            }
            const double x = positions[i].x() * 64;
            if (!(x == std::nearbyint(x) && std::fabs(x) <= 2147483647.0)) {
                form &= quint8(~XIn64ths);
            }
            if (positions[i].y() != positions[0].y()) {
                form &= quint8(~OneY);
            }
        }
        put(form);
        put(n);
        if (!(form & Compact)) {
            put(quint32(positions.size()));
            putBytes(glyphs.constData(), size_t(n) * sizeof(quint32));
            putBytes(positions.constData(), size_t(positions.size()) * sizeof(QPointF));
            return;
        }
        if (form & GlyphsIn16) {
            auto* out = reinterpret_cast<quint16*>(grow(size_t(n) * sizeof(quint16)));
            for (quint32 i = 0; i < n; ++i) {
                const quint16 g = quint16(glyphs[i]);
                memcpy(out + i, &g, sizeof g);
            }
        } else {
            putBytes(glyphs.constData(), size_t(n) * sizeof(quint32));
        }
        if (form & XIn64ths) {
            char* out = grow(size_t(n) * sizeof(qint32));
            for (quint32 i = 0; i < n; ++i) {
                const qint32 x = qint32(std::nearbyint(positions[i].x() * 64));
                memcpy(out + i * sizeof x, &x, sizeof x);
            }
        } else {
            for (quint32 i = 0; i < n; ++i) {
                put(positions[i].x());
            }
        }
        if (form & OneY) {
            put(n > 0 ? positions[0].y() : 0.0);
        } else {
            for (quint32 i = 0; i < n; ++i) {
                put(positions[i].y());
            }
        }
    }
    void getGlyphs(const char*& p, QGlyphRun& run) const
    {
        const quint8 form = get<quint8>(p);
        const quint32 n = get<quint32>(p);
        QList<quint32> glyphs(n);
        if (!(form & Compact)) {
            const quint32 positionCount = get<quint32>(p);
            QList<QPointF> positions(positionCount);
            memcpy(glyphs.data(), p, size_t(n) * sizeof(quint32));
            p += size_t(n) * sizeof(quint32);
            memcpy(static_cast<void*>(positions.data()), p, size_t(positionCount) * sizeof(QPointF));
            p += size_t(positionCount) * sizeof(QPointF);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            return;
        }
        if (form & GlyphsIn16) {
            for (quint32 i = 0; i < n; ++i) {
                glyphs[i] = get<quint16>(p);
            }
        } else {
            memcpy(glyphs.data(), p, size_t(n) * sizeof(quint32));
            p += size_t(n) * sizeof(quint32);
        }
        QList<QPointF> positions(n);
        for (quint32 i = 0; i < n; ++i) {
            positions[i].setX((form & XIn64ths) ? double(get<qint32>(p)) / 64 : get<double>(p));
        }
        if (form & OneY) {
            const double y = get<double>(p);
            for (QPointF& position : positions) {
                position.setY(y);
            }
        } else {
            for (QPointF& position : positions) {
                position.setY(get<double>(p));
            }
        }
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
    }
    // How a run's glyphs are written (putGlyphs); none of these: as in memory.
    enum GlyphForm : quint8 { GlyphsIn16 = 1, XIn64ths = 2, OneY = 4, Compact = 8 };
    quint32 fontNumber(const QRawFont& font)
    {
        for (size_t i = 0; i < m_fonts.size(); ++i) {
            if (m_fonts[i] == font) {
                return quint32(i);
            }
        }
        m_fonts.push_back(font);
        return quint32(m_fonts.size() - 1);
    }

    template <class T> static T get(const char*& p)
    {
        T value;
        memcpy(&value, p, sizeof value);
        p += sizeof value;
        return value;
    }
    static bool sameText(const char*& p, const QString& text)
    {
        const quint32 n = get<quint32>(p);
        const size_t bytes = size_t(n) * sizeof(QChar);
        const bool same = qsizetype(n) == text.size() && memcmp(p, text.constData(), bytes) == 0;
        p += bytes;
        return same;
    }
    static QString getText(const char*& p)
    {
        const quint32 n = get<quint32>(p);
        QString text(qsizetype(n), Qt::Uninitialized);
        memcpy(text.data(), p, size_t(n) * sizeof(QChar));
        p += size_t(n) * sizeof(QChar);
        return text;
    }
    std::shared_ptr<const ShapedLine> getShaped(const char*& p) const
    {
        auto shaped = std::make_shared<ShapedLine>();
        shaped->width = get<double>(p);
        shaped->advance = get<double>(p);
        shaped->height = get<double>(p);
        shaped->roundedHeight = get<double>(p);
        const quint32 runs = get<quint32>(p);
        shaped->runs.reserve(runs);
        for (quint32 r = 0; r < runs; ++r) {
            QGlyphRun run;
            run.setRawFont(m_fonts[get<quint32>(p)]);
            run.setFlags(QGlyphRun::GlyphRunFlags::fromInt(int(get<quint32>(p))));
            const double x = get<double>(p);
            const double y = get<double>(p);
            const double w = get<double>(p);
            const double h = get<double>(p);
            run.setBoundingRect(QRectF(x, y, w, h));
            getGlyphs(p, run);
            shaped->runs.append(run);
        }
        return shaped;
    }

    // What is written down so far goes to the file (opened the first time); without one
    // it stays in memory.
    void spill()
    {
        if (!m_file) {
            m_file = std::tmpfile();
            if (!m_file) {
                m_noFile = true;
                return;
            }
        }
        if (std::fwrite(m_buffer.data(), 1, m_used, m_file) != m_used) {
            // A full disk: the texts are laid out again when they are asked for.
            m_broken = true;
        }
        m_inFile += qint64(m_used);
        m_used = 0;   // the room is kept for what comes next
    }

    // At least n bytes to read at m_read (more read from the file when they are not in
    // memory); false at the end.
    bool have(size_t n)
    {
        if (m_buffer.size() - m_read >= n) {
            return true;
        }
        if (!m_file || m_fileRead >= m_inFile) {
            return false;
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + qsizetype(m_read));
        m_read = 0;
        // Read in blocks of the log's memory share, the room the recording
        // already took: a larger block would be memory taken only to read.
        const size_t want = std::max(n, memoryBytes());
        const size_t held = m_buffer.size();
        m_buffer.resize(held + want);
        const size_t got = std::fread(m_buffer.data() + held, 1, want, m_file);
        m_buffer.resize(held + got);
        m_fileRead += qint64(got);
        return m_buffer.size() >= n;
    }

    std::FILE* m_file = nullptr;
    bool m_noFile = false;          // no temporary file could be opened: memory only
    bool m_broken = false;          // the file could not be written: nothing is read back
    qint64 m_inFile = 0;            // bytes written to the file
    Bytes m_buffer;                 // recording: room for what is not in the file yet; replaying: what is read
    size_t m_used = 0;              // recording: the bytes of m_buffer written
    size_t m_read = 0;              // the next record's place in m_buffer
    qint64 m_fileRead = 0;          // bytes read from the file
    std::vector<QRawFont> m_fonts;  // the glyph runs' fonts, by number
};

ReplayLog& replayLog()
{
    thread_local ReplayLog log;
    return log;
}

const TextBlock& lookUpOrLayOut(const LayoutKey& key, const FontSpec& spec, double width);

// The text's layout when the cache holds it (valid until the next look-up), else null.
const TextBlock* cached(const LayoutKey& key)
{
    const LayoutCache& cache = layoutCache();
    if (const auto it = cache.recent.find(key); it != cache.recent.end()) {
        return &it->second;
    }
    if (const auto it = cache.older.find(key); it != cache.older.end()) {
        return &it->second;
    }
    return nullptr;
}

} // namespace detail_text

TextLayoutScope::TextLayoutScope()
{
    ++detail_text::scopes;
}

TextLayoutScope::~TextLayoutScope()
{
    if (--detail_text::scopes == 0) {
        detail_text::LayoutCache& cache = detail_text::layoutCache();
        cache.recent = detail_text::LayoutMap();
        cache.older = detail_text::LayoutMap();
        detail_text::replayLog().clear();
    }
}

void TextLayoutScope::replay()
{
    detail_text::replayLog().rewind();
}

void setTextLayoutLimits(const TextLayoutLimits& limits)
{
    detail_text::logMemoryBytes.store(limits.logMemoryBytes, std::memory_order_relaxed);
    detail_text::generationSize.store(std::max(size_t(1), limits.layoutsPerGeneration), std::memory_order_relaxed);
}

TextLayoutsHeld heldTextLayouts()
{
    const detail_text::LayoutCache& cache = detail_text::layoutCache();
    const detail_text::ReplayLog& log = detail_text::replayLog();
    return {cache.recent.size() + cache.older.size(), log.bytesInMemory(), log.bytesInFile()};
}

TextBlock layoutText(const QString& text, const FontSpec& spec, double width, bool wrap, bool rightToLeft)
{
    const detail_text::LayoutKey key{text, detail_text::fontNumber(spec), qRound64(width * 1000), wrap, rightToLeft};
    if (detail_text::scopes == 0) {
        return detail_text::lookUpOrLayOut(key, spec, width);
    }
    detail_text::ReplayLog& log = detail_text::replayLog();
    if (log.replaying) {
        // A text the cache still holds (one the report repeats) is taken from there:
        // its layout is shared rather than built again from what was written down.
        if (const TextBlock* kept = detail_text::cached(key)) {
            log.skip();
            return *kept;
        }
        TextBlock block;
        if (log.next(key, &block)) {
            return block;
        }
        return detail_text::lookUpOrLayOut(key, spec, width);
    }
    const TextBlock& block = detail_text::lookUpOrLayOut(key, spec, width);
    log.record(key, block);
    return block;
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

// The text's layout from the cache, or laid out and kept there; valid until the next call.
const TextBlock& lookUpOrLayOut(const LayoutKey& key, const FontSpec& spec, double width)
{
    LayoutCache& cache = layoutCache();
    if (const auto it = cache.recent.find(key); it != cache.recent.end()) {
        return it->second;
    }
    const size_t generation = generationSize.load(std::memory_order_relaxed);
    if (cache.recent.size() >= generation) {
        cache.older = std::move(cache.recent);
        cache.recent = LayoutMap();
        cache.recent.reserve(generation);
    }
    if (const auto it = cache.older.find(key); it != cache.older.end()) {
        return cache.recent.insert(cache.older.extract(it)).position->second;
    }
    return cache.recent.emplace(key, layOut(key, spec, width)).first->second;
}

} // namespace detail_text

} // namespace report
