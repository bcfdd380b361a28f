#pragma once
// Text comparison of the database: the collation ARABIC_CI_AI and the LIKE
// operator, both case- and accent-insensitive, Arabic included.
//
// Two texts compare equal when their folded forms are equal. Folding:
//   - canonical decomposition, then every non-spacing mark is dropped: Latin
//     accents ("é" = "e") and the Arabic harakat, shadda, sukun and superscript
//     alef ("أَحمد" = "أحمد");
//   - the hamza and madda carried by a letter are marks too, so the alef forms
//     أ إ آ and alef wasla ٱ compare equal to the bare alef ا ("أحمد" = "احمد"),
//     ؤ equals و and ئ equals ي; the stand-alone hamza ء stays a letter of its own;
//   - tatweel (U+0640) and invisible format characters (bidi marks, zero-width
//     joiners) are dropped;
//   - then each character is case-folded ("Admin" = "ADMIN", "İ" = "i").
// Ta marbuta and ha (ة/ه) and alef maksura and ya (ى/ي) stay different letters.
// The collation also ignores trailing blanks ('abc' = 'abc '), since stored
// fixed-width values carry padding; LIKE does not.
//
// Order is the code-point order of the folded texts, which keeps the Arabic
// alphabet in its usual order.

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace ArabicText {

// The folded form used by comparisons (trailing blanks kept).
QString fold(QStringView text);

// <0, 0, >0 as the collation ARABIC_CI_AI orders the two texts.
int compare(QStringView a, QStringView b);
// The same on UTF-8 bytes, as SQLite hands them to a collation.
int compareUtf8(const char* a, int aLength, const char* b, int bLength);

// LIKE as stored queries and reports write it: % any run of characters,
// _ one character, [abc] and [a-c] one character of a set, [^abc] one character
// outside it; an optional escape character makes the next pattern character
// literal. Both sides are folded first, so case and accents are ignored.
// A "[" without its closing "]" stands for itself.
bool like(QStringView text, QStringView pattern, std::optional<char32_t> escape = std::nullopt);
// The same, asking `stop` now and then while a long match runs (a long text
// against a pattern of many "%"s costs text times pattern); nullopt when it
// answered true.
std::optional<bool> likeUntil(QStringView text, QStringView pattern, std::optional<char32_t> escape,
                              const std::function<bool()>& stop);

} // namespace ArabicText
