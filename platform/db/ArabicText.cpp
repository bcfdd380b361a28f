/*
 * Compares and pattern-matches text after folding it to a form without case, combining marks,
 * format characters or tatweel, so that spellings differing in these alone are equal. The
 * comparisons take a shortcut for ASCII that must order strings exactly as the folded path does.
 * Pattern matching folds both text and pattern, compiles the pattern into tokens and walks them
 * over the text by code point. The functions share no state.
 */
#include "ArabicText.h"

#include <QChar>
#include <QList>

#include <algorithm>

namespace ArabicTextImpl {

constexpr char16_t Tatweel = 0x0640;
// Needs its own mapping because Unicode gives it no decomposition; alef with hamza or madda splits
// into a plain alef and a mark, which fold() drops.
constexpr char16_t AlefWasla = 0x0671;
constexpr char16_t Alef = 0x0627;

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString foldAscii(QStringView text)
{
    // Left uninitialized because the loop writes exactly one unit for each unit read.
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            u = char16_t(u + ('a' - 'A'));
        *dst++ = QChar(u);
    }
    return out;
}

int trimmedLength(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return int(n);
}

int compareFolded(QStringView a, QStringView b)
{
    // Case-sensitive because both sides are already folded; the order is that of UTF-16 code
    // units, not of a locale.
    const int r = a.compare(b, Qt::CaseSensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

inline unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// One pattern element: a literal, "_", "%" or a bracketed set.
struct LikeToken {
    // ch has a meaning for Literal alone, negated and ranges for Set alone.
    enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
    char32_t ch = 0;
    bool negated = false;
    // Inclusive bounds, lower first; a single member x is stored as {x, x}.
    QList<std::pair<char32_t, char32_t>> ranges;

    bool matches(char32_t c) const
    {
        switch (kind) {
        case Literal: return c == ch;
        case AnyOne: return true;
        case AnyRun: return true;
        case Set: {
            bool in = false;
            for (const auto& r : ranges)
                if (c >= r.first && c <= r.second) { in = true; break; }
            // For [^a-c], "d" is outside the ranges and matches, while "b" is inside and doesn't.
            return in != negated;
        }
        }
        return false;
    }
};

QList<LikeToken> compilePattern(const QList<char32_t>& p, std::optional<char32_t> escape)
{
    QList<LikeToken> tokens;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        LikeToken t;
        // Tested first so that an escaped %, _ or [ becomes a literal. An escape at the very end
        // of the pattern is treated as an ordinary character, and inside brackets it has no
        // special effect.
        if (escape && c == *escape && i + 1 < n) {
            t.ch = p[++i];
        } else if (c == U'%') {
            // Adjacent % signs collapse into one token: "a%%b" compiles to three tokens.
            if (!tokens.isEmpty() && tokens.last().kind == LikeToken::AnyRun)
                continue;
            t.kind = LikeToken::AnyRun;
        } else if (c == U'_') {
            t.kind = LikeToken::AnyOne;
        } else if (c == U'[') {
            // Find the closing bracket; a "]" right after "[" or "[^" is a member.
            qsizetype j = i + 1;
            bool negated = false;
            if (j < n && p[j] == U'^') { negated = true; ++j; }
            const qsizetype first = j;
            qsizetype close = -1;
            for (qsizetype k = first; k < n; ++k) {
                if (p[k] == U']' && k > first) { close = k; break; }
            }
            if (close < 0) {
                t.ch = c; // unclosed: a literal "["
            } else {
                t.kind = LikeToken::Set;
                t.negated = negated;
                for (qsizetype k = first; k < close; ++k) {
                    // A hyphen makes a range only with a member on both sides: [a-c] gives {a, c},
                    // but in [a-] the hyphen is a member itself. Reversed bounds such as [c-a] are
                    // swapped.
                    if (k + 2 < close && p[k + 1] == U'-') {
                        char32_t lo = p[k], hi = p[k + 2];
                        if (lo > hi) std::swap(lo, hi);
                        t.ranges.append({lo, hi});
                        k += 2;
                    } else {
                        t.ranges.append({p[k], p[k]});
                    }
                }
                i = close;
            }
        } else {
            t.ch = c;
        }
        tokens.append(t);
    }
    return tokens;
}

// Wildcard matching with backtracking to the last "%": every other token takes
// exactly one character, so this is linear in the common cases. The worst case
// is the text's length times the pattern's; `stop` is asked every so many
// steps, and a true answer ends the match (nullopt).
std::optional<bool> matchTokens(const QList<char32_t>& s, const QList<LikeToken>& tokens,
                                const std::function<bool()>& stop)
{
    constexpr quint32 StepsBetweenAsks = 1u << 16;
    quint32 steps = 0;
    qsizetype si = 0, ti = 0;
    qsizetype starToken = -1, starText = 0;
    const qsizetype sn = s.size(), tn = tokens.size();
    while (si < sn) {
        // Asks once per 65536 steps, so a shorter match finishes without calling stop at all.
        if (stop && ++steps == StepsBetweenAsks) {
            steps = 0;
            if (stop())
                return std::nullopt;
        }
        if (ti < tn && tokens[ti].kind == LikeToken::AnyRun) {
            // The run first takes no characters; this position is kept so that it can grow later.
            starToken = ti++;
            starText = si;
        } else if (ti < tn && tokens[ti].matches(s[si])) {
            ++ti;
            ++si;
        } else if (starToken >= 0) {
            // Lets the last % take one more character and retries the tokens after it. For "%ab"
            // on "aab", the b fails against the second a, the run grows to one character, and "ab"
            // then matches.
            ti = starToken + 1;
            si = ++starText;
        } else {
            return false;
        }
    }
    // With the text used up, only % can still match nothing: "ab%" accepts "ab", "ab_" doesn't.
    while (ti < tn && tokens[ti].kind == LikeToken::AnyRun)
        ++ti;
    return ti == tn;
}

} // namespace ArabicTextImpl

namespace ArabicText {

QString fold(QStringView text)
{
    if (ArabicTextImpl::isAscii(text))
        return ArabicTextImpl::foldAscii(text);
    // Decomposing splits letters from their marks, which the loop then skips: "José" becomes
    // "jose" and "أَحـمد" becomes "احمد". The result isn't recomposed, and text made only of
    // skipped characters folds to an empty string.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    const QList<uint> ucs = decomposed.toUcs4();
    for (uint u : ucs) {
        const char32_t c = char32_t(u);
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Other_Format || c == ArabicTextImpl::Tatweel)
            continue;
        char32_t mapped = (c == ArabicTextImpl::AlefWasla) ? char32_t(ArabicTextImpl::Alef) : c;
        mapped = QChar::toCaseFolded(mapped);
        if (QChar::requiresSurrogates(mapped)) {
            out.append(QChar(QChar::highSurrogate(mapped)));
            out.append(QChar(QChar::lowSurrogate(mapped)));
        } else {
            out.append(QChar(char16_t(mapped)));
        }
    }
    return out;
}

int compare(QStringView a, QStringView b)
{
    // Trailing spaces don't count, so "ab " equals "ab"; like() does no such trimming.
    a = a.first(ArabicTextImpl::trimmedLength(a));
    b = b.first(ArabicTextImpl::trimmedLength(b));
    if (ArabicTextImpl::isAscii(a) && ArabicTextImpl::isAscii(b)) {
        const int r = a.compare(b, Qt::CaseInsensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    return ArabicTextImpl::compareFolded(fold(a), fold(b));
}

int compareUtf8(const char* a, int aLength, const char* b, int bLength)
{
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    while (aLength > 0 && ua[aLength - 1] == ' ')
        --aLength;
    while (bLength > 0 && ub[bLength - 1] == ' ')
        --bLength;
    // Fast path for plain ASCII, the most common case in keys and codes.
    const int n = std::min(aLength, bLength);
    int i = 0;
    for (; i < n; ++i) {
        const unsigned char ca = ua[i], cb = ub[i];
        if ((ca | cb) & 0x80)
            break;
        const unsigned char la = ArabicTextImpl::asciiLower(ca), lb = ArabicTextImpl::asciiLower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    if (i == n) {
        // One is a prefix of the other (in ASCII): the rest decides, unless it
        // holds non-ASCII characters that may fold away.
        bool restAscii = true;
        // "ab" against "abc" is settled here as -1. If "ab" is followed by an Arabic vowel mark
        // instead, the lengths differ but the folded texts are equal, so the full path must
        // decide.
        for (int k = i; k < aLength && restAscii; ++k) restAscii = ua[k] < 0x80;
        for (int k = i; k < bLength && restAscii; ++k) restAscii = ub[k] < 0x80;
        if (restAscii)
            return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
    }
    return ArabicTextImpl::compareFolded(fold(QString::fromUtf8(a, aLength)),
                                         fold(QString::fromUtf8(b, bLength)));
}

bool like(QStringView text, QStringView pattern, std::optional<char32_t> escape)
{
    // With no stop function matchTokens can't return nullopt, so the dereference is valid.
    return *likeUntil(text, pattern, escape, {});
}

std::optional<bool> likeUntil(QStringView text, QStringView pattern, std::optional<char32_t> escape,
                              const std::function<bool()>& stop)
{
    // Code points rather than UTF-16 units, so that _ takes a whole character even outside the
    // basic plane.
    const QList<uint> t32 = fold(text).toUcs4();
    const QList<uint> p32 = fold(pattern).toUcs4();
    QList<char32_t> s(t32.begin(), t32.end());
    QList<char32_t> p(p32.begin(), p32.end());
    std::optional<char32_t> esc;
    if (escape) {
        // The pattern is already folded, so the escape must be too: an escape "X" appears there as
        // "x". One that folds to nothing leaves the pattern without an escape.
        const QList<uint> e = fold(QString::fromUcs4(&*escape, 1)).toUcs4();
        if (!e.isEmpty())
            esc = char32_t(e.first());
    }
    return ArabicTextImpl::matchTokens(s, ArabicTextImpl::compilePattern(p, esc), stop);
}

} // namespace ArabicText
