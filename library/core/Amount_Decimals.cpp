/*
 * Rounds, splits and formats amounts of money to a number of decimals held in one atomic for the
 * whole process. Step turns that number into a distance in raw units, and the rounding, the
 * decimals test and the split all work on raw integers with it. AmountText prints what SplitAmount
 * gives, and SplitAmount rounds first, so text and parts agree as long as the setting does not
 * change between the calls.
 */
#include "Amount_Decimals.h"

#include <atomic>

namespace Amounts {

namespace {

std::atomic<int> g_decimals{2};

qint64 PowerOfTen(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// 1/10000 units per step of the last shown decimal.
qint64 Step()
{
    return PowerOfTen(4 - AmountDecimals());
}

} // namespace

int AmountDecimals()
{
    return g_decimals.load(std::memory_order_relaxed);
}

void SetAmountDecimals(int Decimals)
{
    g_decimals.store(Decimals >= 0 && Decimals <= 4 ? Decimals : 2, std::memory_order_relaxed);
}

Currency RoundAmount(Currency Amount)
{
    const qint64 step = Step();
    const qint64 raw = Amount.raw();
    qint64 rest = raw % step;  // same sign as raw
    qint64 base = raw - rest;
    // With two decimals the step is 100: 12750.505 has raw 127505050 and rest 50, an exact half,
    // so base 127505000 becomes 127505100.
    if (rest < 0 ? -rest * 2 >= step : rest * 2 >= step)
        base += raw < 0 ? -step : step;
    return Currency::fromRaw(base);
}

bool HasAmountDecimals(Currency Amount)
{
    return Amount.raw() % Step() == 0;
}

void SplitAmount(Currency Amount, qint64& Whole, qint64& Fraction)
{
    const qint64 raw = RoundAmount(Amount).raw();
    // Negating as unsigned is defined even for the lowest qint64, which has no positive signed
    // form.
    const quint64 magnitude = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    Whole = qint64(magnitude / quint64(Currency::Scale));
    Fraction = qint64((magnitude % quint64(Currency::Scale)) / quint64(Step()));
}

QString AmountText(Currency Amount, bool Thousands)
{
    qint64 whole = 0, fraction = 0;
    SplitAmount(Amount, whole, fraction);
    QString digits = QString::number(whole);
    if (Thousands)
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, u',');
    const int decimals = AmountDecimals();
    // The padding keeps leading zeros: a fraction of 5 with two decimals is "05".
    if (decimals > 0)
        digits += u'.' + QString::number(fraction).rightJustified(decimals, u'0');
    // The sign follows the rounded amount, so -0.004 shows as "0.00" without a minus.
    if (RoundAmount(Amount) < Currency())
        digits.prepend(u'-');
    return digits;
}

QString AmountPicture(bool Thousands, bool BlankZero)
{
    const int decimals = AmountDecimals();
    QString picture = Thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0)
        picture += u'.' + QString(decimals, u'0');
    if (BlankZero)
        picture = picture + u';' + u'-' + picture + u';';
    return picture;
}

} // namespace Amounts
