#pragma once
// Unit Common_Types, amounts in words for receipts and vouchers: Arabic with
// the currency word in the form its number requires (the currency word table
// CurrencyWords of Common_Types_Settings); English without a currency word
// for a whole amount, and with the currency's English word (the firm's
// settings CurrNamesE: Riyal, Riyals) between the whole part and a fraction,
// so that no two amounts read alike. The whole units are put into words in
// four groups of three digits (units, thousands, millions, billions); a
// fraction follows in the currency's minor unit (halalas; its words are the
// firm's settings FracNames / FracNamesE), rounded as the printed figure is
// (Amount_Decimals):
//
//   AmountInWordsArabic(Currency(2500))   == "ألفان وخمسمائة ريال"
//   AmountInWordsEnglish(Currency(2300))  == "Two Thousands And Three Hundreds"
//   AmountInWordsArabic(12750.50)         == "إثنا عشر ألفاً وسبعمائة وخمسون ريالاً وخمسون هللةً"
//   AmountInWordsEnglish(1000.50)         == "One Thousand Riyals And Fifty Halalas"
//   AmountInWordsEnglish(0.50)            == "Fifty Halalas"
//
// Words are joined with one blank, except that "و" is written directly in
// front of the word that follows it; there is no leading or trailing blank.

#include "Currency.h"

#include <QString>

// The amount is rounded to the amount decimals first (9.995 reads as ten); an
// amount of 0 gives the empty text. A negative amount reads as its absolute
// value; an integer part of 10^12 or more, which does not fit the four
// groups, comes back as its digits.
QString AmountInWordsArabic(Currency Amount);
QString AmountInWordsEnglish(Currency Amount);

// The words of one group of three digits ("015"); Scale 0 units, 1 thousands,
// 2 millions, 3 billions. LastTwo receives the group's last two digits as a
// number. "000", or a text that is not three digits, gives the empty text.
QString ArabicGroupInWords(const QString& Group, int Scale, int& LastTwo);
QString EnglishGroupInWords(const QString& Group, int Scale);

// Appends Word to Text, with one blank between them when Text is not blank;
// an empty Word adds nothing.
void AppendWord(const QString& Word, QString& Text);
