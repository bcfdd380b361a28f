#pragma once
// Number pictures as the windows' fields and grids give them ("#,#", "#", "0.00",
// "####-##-##"): up to three sections "positive;negative;zero"; "0" a digit or a padding
// zero, "#" a digit or nothing, "." the decimal point, "," thousands separators, text in
// single or double quotes and any other character copied as it is. Digits beyond the
// placeholders of the whole part are all shown; decimals round half away from zero.
// Output is C-locale ("." and ",").

#include "Currency.h"

#include <QString>

namespace dataset {

QString formatNumber(const QString& picture, Currency value);
QString formatNumber(const QString& picture, qint64 value);
QString formatNumber(const QString& picture, double value);

} // namespace dataset
