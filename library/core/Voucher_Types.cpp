#include "Voucher_Types.h"

#include "Errors.h"

#include <QStringList>

namespace VoucherTypes {

namespace {

using C = TCustomerSide;
using K = TCashSide;
using B = TBox;
using A = TAmount;

const TVoucherType Types[] = {
    {0, C::Credit, K::In, B::Cash, A::Credits, false, false, "Voucher_Collect", "PrintRep441", "VoucherCollect",
     "سند قبض", "Credits advise", "استلمنا من :", "Received from :", "المبلغ المقبوض :", "Amount received :"},
    {1, C::Debit, K::Out, B::Cash, A::Debits, false, false, "Voucher_Outlay", "PrintRep442", "VoucherOutlay",
     "سند صرف", "Debits advise", "صرفنا إلى :", "Paid to :", "المبلغ المصروف :", "Amount paid out :"},
    {2, C::Both, K::None, B::None, A::Either, false, false, "Voucher_Adjust", "PrintRep445", "VoucherAdjust",
     "  سند تسوية", "  Adjustment", "اسم العميل :", "Customer :", "", ""},
    {3, C::None, K::In, B::Cash, A::Credits, false, false, "Cash_Deposit", "PrintRep443", "CashDeposit",
     "إيداع نقدي بالصندوق", "Cash deposit", "", "", "المبلغ المسدد :", "Amount :"},
    {4, C::None, K::Out, B::Cash, A::Debits, false, false, "Cash_Draw", "PrintRep444", "CashDraw",
     "سحب نقدي من الصندوق", "Cash draw", "", "", "المبلغ :", "Amount :"},
    {5, C::None, K::In, B::Insurance, A::Credits, false, false, "", "", "", "", "", "", "", "", ""},
    {6, C::None, K::Out, B::Insurance, A::Debits, false, false, "", "", "", "", "", "", "", "", ""},
    {7, C::None, K::In, B::Insurance, A::Credits, false, false, "", "", "", "", "", "", "", "", ""},
    {8, C::None, K::Out, B::Insurance, A::Debits, false, false, "", "", "", "", "", "", "", "", ""},
    {9, C::None, K::None, B::None, A::Either, true, false, "", "", "", "", "", "", "", "", ""},
    {10, C::None, K::None, B::None, A::Either, false, true, "", "", "", "", "", "", "", "", ""},
};

} // namespace

const TVoucherType* Find(int Type)
{
    for (const TVoucherType& t : Types)
        if (t.Type == Type)
            return &t;
    return nullptr;
}

const TVoucherType& Of(int Type)
{
    if (const TVoucherType* t = Find(Type))
        return *t;
    throw EConvertError(QStringLiteral("%1 is not a voucher type").arg(Type));
}

QList<int> BoxTypes(TBox Box)
{
    QList<int> out;
    for (const TVoucherType& t : Types)
        if (t.Box == Box && Box != TBox::None)
            out << t.Type;
    return out;
}

namespace {

// The cash box's types and those the flag of the sums counts beside them.
QList<int> BoxTypesAnd(bool TVoucherType::*Sums)
{
    QList<int> out = BoxTypes(TBox::Cash);
    for (const TVoucherType& t : Types)
        if (t.*Sums)
            out << t.Type;
    return out;
}

} // namespace

QList<int> ChequeTypes()
{
    return BoxTypesAnd(&TVoucherType::ChequeSums);
}

QList<int> CardTypes()
{
    return BoxTypesAnd(&TVoucherType::CardSums);
}

QList<int> LedgerTypes()
{
    QList<int> out;
    for (const TVoucherType& t : Types)
        if (t.Customer != TCustomerSide::None || t.Box == TBox::Cash)
            out << t.Type;
    return out;
}

QString SqlList(const QList<int>& Types)
{
    QStringList out;
    for (const int t : Types)
        out << QString::number(t);
    return out.join(QStringLiteral(", "));
}

QString SqlSet(const QList<int>& Types, const QString& Column)
{
    if (Types.isEmpty())
        return QStringLiteral("1=0");
    if (Types.size() == 1)
        return Column + QLatin1Char('=') + QString::number(Types.front());
    return Column + QStringLiteral(" IN (") + SqlList(Types) + QLatin1Char(')');
}

Currency AmountOf(const TVoucherType& Type, Currency Debits, Currency Credits)
{
    switch (Type.Amount) {
    case TAmount::Credits: return Credits;
    case TAmount::Debits: return Debits;
    case TAmount::Either: break;
    }
    return Credits.isZero() ? Debits : Credits;
}

} // namespace VoucherTypes
