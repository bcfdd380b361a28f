/*
 * Keeps one constant table of voucher types and answers questions about it. Find and Of look up a
 * row by its number, BoxTypes, ChequeTypes, CardTypes and LedgerTypes pick out type numbers by
 * what the rows say, and SqlList and SqlSet turn such a list into SQL text. AmountOf reads a
 * voucher's one amount from its debit and credit by its row. Nothing here changes after start-up,
 * so the calls need no order.
 */
#include "Voucher_Types.h"

#include "Errors.h"

#include <QStringList>

namespace VoucherTypes {

namespace {

using C = TCustomerSide;
using K = TCashSide;
using B = TBox;
using A = TAmount;

// The order of the rows is the order of the lists built from them. Designated initializers must
// follow the order of the members' declaration, and a member left out takes its default.
const TVoucherType Types[] = {
    {.Type = 0, .Customer = C::Credit, .Cash = K::In, .Box = B::Cash, .Amount = A::Credits,
     .Screen = "Voucher_Collect", .Report = "PrintRep441", .Window = "VoucherCollect",
     .TitleA = "سند قبض", .TitleE = "Credits advise", .PartyA = "استلمنا من :", .PartyE = "Received from :",
     .AmountA = "المبلغ المقبوض :", .AmountE = "Amount received :"},
    {.Type = 1, .Customer = C::Debit, .Cash = K::Out, .Box = B::Cash, .Amount = A::Debits,
     .Screen = "Voucher_Outlay", .Report = "PrintRep442", .Window = "VoucherOutlay",
     .TitleA = "سند صرف", .TitleE = "Debits advise", .PartyA = "صرفنا إلى :", .PartyE = "Paid to :",
     .AmountA = "المبلغ المصروف :", .AmountE = "Amount paid out :"},
    // Two amounts, no money moved.
    {.Type = 2, .Customer = C::Both, .Amount = A::Either,
     .Screen = "Voucher_Adjust", .Report = "PrintRep445", .Window = "VoucherAdjust",
     .TitleA = "  سند تسوية", .TitleE = "  Adjustment", .PartyA = "اسم العميل :", .PartyE = "Customer :"},
    // No customer.
    {.Type = 3, .Cash = K::In, .Box = B::Cash, .Amount = A::Credits,
     .Screen = "Cash_Deposit", .Report = "PrintRep443", .Window = "CashDeposit",
     .TitleA = "إيداع نقدي بالصندوق", .TitleE = "Cash deposit", .AmountA = "المبلغ المسدد :", .AmountE = "Amount :"},
    {.Type = 4, .Cash = K::Out, .Box = B::Cash, .Amount = A::Debits,
     .Screen = "Cash_Draw", .Report = "PrintRep444", .Window = "CashDraw",
     .TitleA = "سحب نقدي من الصندوق", .TitleE = "Cash draw", .AmountA = "المبلغ :", .AmountE = "Amount :"},
    // The insurance box's; no window writes them.
    {.Type = 5, .Cash = K::In, .Box = B::Insurance, .Amount = A::Credits},
    {.Type = 6, .Cash = K::Out, .Box = B::Insurance, .Amount = A::Debits},
    {.Type = 7, .Cash = K::In, .Box = B::Insurance, .Amount = A::Credits},
    {.Type = 8, .Cash = K::Out, .Box = B::Insurance, .Amount = A::Debits},
    // Counted in one of the sums beside the cash box's types, nowhere else.
    {.Type = 9, .ChequeSums = true},
    {.Type = 10, .CardSums = true},
};

} // namespace

// The pointer leads into the constant table, so it stays valid and the caller never frees it;
// nullptr for an unknown number.
const TVoucherType* Find(int Type)
{
    for (const TVoucherType& t : Types)
        if (t.Type == Type)
            return &t;
    return nullptr;
}

// For callers that cannot go on without a row: an unknown number throws instead of giving nullptr.
const TVoucherType& Of(int Type)
{
    if (const TVoucherType* t = Find(Type))
        return *t;
    throw EConvertError(QStringLiteral("%1 is not a voucher type").arg(Type));
}

// Asking for TBox::None gives an empty list, not the types without a box.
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
    // Added without a check for duplicates: a cash box row that also had the flag would be listed
    // twice.
    for (const TVoucherType& t : Types)
        if (t.*Sums)
            out << t.Type;
    return out;
}

} // namespace

// Gives 0, 1, 3, 4 and then 9.
QList<int> ChequeTypes()
{
    return BoxTypesAnd(&TVoucherType::ChequeSums);
}

QList<int> CardTypes()
{
    return BoxTypesAnd(&TVoucherType::CardSums);
}

// Type 2 comes in by its customer side, 3 and 4 by the cash box alone; 5 to 8 have neither.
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
    // An empty IN () is not valid standard SQL, so no types becomes a condition that matches no
    // row.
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
    // With both amounts set the credit wins: debit 30 and credit 50 give 50, debit 30 and credit 0
    // give 30.
    return Credits.isZero() ? Debits : Credits;
}

} // namespace VoucherTypes
