#include "ReportText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>
#include <QTextOption>

namespace report {

namespace detail_text {

QString fontKey(const FontSpec& spec)
{
    return spec.families.join(u',') + u'|' + QString::number(spec.size) + u'|' + QChar(spec.bold ? u'b' : u'-')
        + QChar(spec.italic ? u'i' : u'-') + QChar(spec.underline ? u'u' : u'-');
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

enum class Strong { None, Latin, Arabic };

// Which strong letters the text holds: right-to-left ones win.
Strong strongLetters(const QString& text)
{
    Strong found = Strong::None;
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL) {
            return Strong::Arabic;
        }
        if (d == QChar::DirL) {
            found = Strong::Latin;
        }
    }
    return found;
}

} // namespace detail_text

QString paintedText(const QString& text, bool rightToLeft)
{
    const detail_text::Strong strong = detail_text::strongLetters(text);
    // Numbers turn around next to right-to-left letters whatever the line's own direction. In a
    // right-to-left line without letters (an amount on its own) the line's direction takes the
    // sign of a number to the far end, "12,000.50-".
    if (strong == detail_text::Strong::Arabic || (rightToLeft && strong == detail_text::Strong::None)) {
        return isolateNumbers(text);
    }
    // A Latin text in a right-to-left line keeps its own order: without the isolate the
    // punctuation at its ends takes the line's direction, and "Ahmed Co." reads ".Ahmed Co".
    if (rightToLeft && strong == detail_text::Strong::Latin) {
        return QChar(0x2066) + text + QChar(0x2069);   // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    }
    return text;
}

TextBlock layoutText(const QString& text, const FontSpec& spec, double width, bool wrap, bool rightToLeft)
{
    thread_local QHash<QString, TextBlock> cache;
    const QString key = detail_text::fontKey(spec) + u'|' + QString::number(width, 'f', 3) + u'|'
        + QChar(wrap ? u'w' : u'n') + QChar(rightToLeft ? u'r' : u'l') + u'|' + text;
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd()) {
        return *cached;
    }
    if (cache.size() > 20000) {
        cache.clear();
    }

    TextBlock block;
    const QFont font = makeFont(spec);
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
    cache.insert(key, block);
    return block;
}

} // namespace report
