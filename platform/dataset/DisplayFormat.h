#pragma once
// Number pictures as the windows' fields and grids give them ("#,#", "#", "0.00",
// "####-##-##"): up to three sections "positive;negative;zero"; "0" a digit or a padding
// zero, "#" a digit or nothing, "." the decimal point, "," thousands separators, text in
// single or double quotes and any other character copied as it is. Digits beyond the
// placeholders of the whole part are all shown; decimals round half away from zero,
// the one rule of every figure shown (a floating-point number is taken as the shortest
// decimal that reads back as it: 1.005 is 1.005, and shows as 1.01 with two places).
// Output is C-locale ("." and ",").

#include "Currency.h"

#include <QString>

namespace dataset {

QString formatNumber(const QString& picture, Currency value);
QString formatNumber(const QString& picture, qint64 value);
QString formatNumber(const QString& picture, double value);

// The digits of the value's magnitude rounded to Places decimals by that rule:
// the whole part ("0" for none) and exactly Places decimals. For formatters
// of their own (the report engine's pictures).
void roundedDigits(Currency value, int places, QString& whole, QString& fraction);
void roundedDigits(double value, int places, QString& whole, QString& fraction);

} // namespace dataset
