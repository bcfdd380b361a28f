// TMethodAdmin: what the vouchers hold in cash, cheques and cards, and the
// check that a voucher change keeps a cash box from going negative.
//
// The family of amount methods differs only by which vouchers it sums: the
// date condition, the voucher types, the payment method, the user condition,
// whether it answers the net (Credits - Debits) or the two sums apart, and the
// order of its arguments on the wire. One table below says that for every
// member; one function sums and one loop registers them all.
//
// Money sums are taken in whole 1/10000 units inside the database, so a day
// with many vouchers sums exactly.

#include "Method_Admin.h"

#include "Cash_Figures.h"
#include "Cash_Figures_Keeper.h"

#include "Common_Types_Shared.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SqliteStatement.h"
#include "T11_AdoDB.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Voucher_Types.h"

#include <QStringList>

#include <optional>

namespace Method_Admin_CashImpl {

enum class DateOp { Before, UntilDay, OnDay };      // Voucher_date <, <=, = ADate
enum class TypeSet { Cash, Insurance, Cheque, Card };
// The user condition: none; user_id = the user (every user when it is below 1,
// as the cash book's "All users" passes 0); user_id <> the user.
enum class Users { All, One, AllButOne };
enum class Shape { Net, Apart };                    // C - D, or out C and D
enum class Order { UserDate, DateUser, Date };      // the arguments on the wire

struct Member {
    const char* Name;
    DateOp Date;
    TypeSet Types;
    int PayMethod;  // 0 cash, 1 cheque, 2 credit card
    Users User;
    Shape Result;
    Order Args;
};

// Which types each set sums is the voucher-type table's (Voucher_Types.h):
// the cash box's types (0 and 3 bring cash in, 1 and 4 take it out; 2, the
// leveling, is never money), the insurance box's (5 to 8), and with the
// cheques and the cards the one type each counts beside the cash box's.
const Member Members[] = {
    {"CashAmount", DateOp::UntilDay, TypeSet::Cash, 0, Users::One, Shape::Net, Order::UserDate},
    {"CashInsuranceAmount", DateOp::UntilDay, TypeSet::Insurance, 0, Users::One, Shape::Net, Order::UserDate},
    {"UntilDayCashAmount", DateOp::UntilDay, TypeSet::Cash, 0, Users::One, Shape::Net, Order::UserDate},
    {"UntilDayCashInsuranceAmount", DateOp::UntilDay, TypeSet::Insurance, 0, Users::One, Shape::Net, Order::UserDate},
    {"PreviousCashAmount", DateOp::Before, TypeSet::Cash, 0, Users::All, Shape::Net, Order::Date},
    {"PreviousCashAmountUser", DateOp::Before, TypeSet::Cash, 0, Users::One, Shape::Net, Order::DateUser},
    {"CurrentCashAmount", DateOp::OnDay, TypeSet::Cash, 0, Users::All, Shape::Apart, Order::Date},
    {"CurrentCashAmountUser", DateOp::OnDay, TypeSet::Cash, 0, Users::One, Shape::Apart, Order::DateUser},
    {"PreviousCheckAmount", DateOp::Before, TypeSet::Cheque, 1, Users::All, Shape::Net, Order::Date},
    {"PreviousCheckAmountUser", DateOp::Before, TypeSet::Cheque, 1, Users::One, Shape::Net, Order::DateUser},
    {"CurrentCheckAmount", DateOp::OnDay, TypeSet::Cheque, 1, Users::All, Shape::Apart, Order::Date},
    {"CurrentCheckAmountUser", DateOp::OnDay, TypeSet::Cheque, 1, Users::One, Shape::Apart, Order::DateUser},
    {"CheckAmount", DateOp::UntilDay, TypeSet::Cheque, 1, Users::One, Shape::Net, Order::DateUser},
    {"PreviousCreditCardAmount", DateOp::Before, TypeSet::Card, 2, Users::All, Shape::Net, Order::Date},
    {"PreviousCreditCardAmountUser", DateOp::Before, TypeSet::Card, 2, Users::One, Shape::Net, Order::DateUser},
    {"CurrentCreditCardAmount", DateOp::OnDay, TypeSet::Card, 2, Users::All, Shape::Apart, Order::Date},
    {"CurrentCreditCardAmountUser", DateOp::OnDay, TypeSet::Card, 2, Users::One, Shape::Apart, Order::DateUser},
    {"CreditCardAmount", DateOp::UntilDay, TypeSet::Card, 2, Users::One, Shape::Net, Order::DateUser},
    {"PreviousCashInsuranceAmount", DateOp::Before, TypeSet::Insurance, 0, Users::All, Shape::Net, Order::Date},
    {"PreviousCashInsuranceAmountUser", DateOp::Before, TypeSet::Insurance, 0, Users::One, Shape::Net, Order::DateUser},
    {"CurrentCashInsuranceAmount", DateOp::OnDay, TypeSet::Insurance, 0, Users::All, Shape::Apart, Order::Date},
    {"CurrentCashInsuranceAmountUser", DateOp::OnDay, TypeSet::Insurance, 0, Users::One, Shape::Apart, Order::DateUser},
    {"PreviousCheckInsuranceAmount", DateOp::Before, TypeSet::Insurance, 1, Users::All, Shape::Net, Order::Date},
    {"PreviousCheckInsuranceAmountUser", DateOp::Before, TypeSet::Insurance, 1, Users::One, Shape::Net, Order::DateUser},
    {"CurrentCheckInsuranceAmount", DateOp::OnDay, TypeSet::Insurance, 1, Users::All, Shape::Apart, Order::Date},
    {"CurrentCheckInsuranceAmountUser", DateOp::OnDay, TypeSet::Insurance, 1, Users::One, Shape::Apart, Order::DateUser},
    {"PreviousCreditCardInsuranceAmount", DateOp::Before, TypeSet::Insurance, 2, Users::All, Shape::Net, Order::Date},
    {"PreviousCreditCardInsuranceAmountUser", DateOp::Before, TypeSet::Insurance, 2, Users::One, Shape::Net,
     Order::DateUser},
    {"CurrentCreditCardInsuranceAmount", DateOp::OnDay, TypeSet::Insurance, 2, Users::All, Shape::Apart, Order::Date},
    {"CurrentCreditCardInsuranceAmountUser", DateOp::OnDay, TypeSet::Insurance, 2, Users::One, Shape::Apart,
     Order::DateUser},
    {"DayCashAmountForOthers", DateOp::OnDay, TypeSet::Cash, 0, Users::AllButOne, Shape::Net, Order::UserDate},
    {"DayCashInsuranceAmountForOthers", DateOp::OnDay, TypeSet::Insurance, 0, Users::AllButOne, Shape::Net,
     Order::UserDate},
};

const Member& Find(const QString& name)
{
    for (const Member& m : Members)
        if (name == QLatin1String(m.Name))
            return m;
    throw Exception(QStringLiteral("%1 is not a cash amount method").arg(name));
}

QList<int> Types(TypeSet set)
{
    switch (set) {
    case TypeSet::Cash:
        return VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash);
    case TypeSet::Insurance:
        return VoucherTypes::BoxTypes(VoucherTypes::TBox::Insurance);
    case TypeSet::Cheque:
        return VoucherTypes::ChequeTypes();
    case TypeSet::Card:
        return VoucherTypes::CardTypes();
    }
    return {};
}

// "Voucher_type IN (?, ?, ?, ?)" with the types appended to values.
QString TypeCondition(TypeSet set, QVariantList& values)
{
    QStringList marks;
    for (int t : Types(set)) {
        marks << QStringLiteral("?");
        values << t;
    }
    return QStringLiteral("Voucher_type IN (%1)").arg(marks.join(QStringLiteral(", ")));
}

// The vouchers' days compared with a Gregorian day: a date of the Hijri
// calendar (a year from 1300 to 1499) is taken as the Gregorian day it names,
// every other one as it stands, so that the days of both calendars fall in
// order. Each half of the condition keeps to a range of Voucher_date, which
// its index reads.
QString DayCondition(const QString& op, int day, QVariantList& values)
{
    values << day << day;
    return QStringLiteral("((Voucher_date NOT BETWEEN 13000000 AND 14999999 AND Voucher_date %1 ?) OR "
                          "(Voucher_date BETWEEN 13000000 AND 14999999 AND GregorianDate(Voucher_date) %1 ?))")
        .arg(op);
}

// The two sums of a member; a database error throws.
TMethodAdmin::TCashSums Sums(SqliteConnection& db, const Member& m, int date, int user)
{
    QVariantList values;
    const QString op = m.Date == DateOp::Before ? QStringLiteral("<")
                       : m.Date == DateOp::UntilDay ? QStringLiteral("<=")
                                                    : QStringLiteral("=");
    QString sql = QStringLiteral("SELECT %1, %2 FROM Vouchers WHERE %3 AND Pay_method = ? AND Deleted = 0 AND ")
                      .arg(Method_Admin_Money::RawSum(QStringLiteral("Credits")),
                           Method_Admin_Money::RawSum(QStringLiteral("Debits")),
                           DayCondition(op, Postings::GregorianDay(date), values));
    values << m.PayMethod;
    sql += TypeCondition(m.Types, values);
    if (m.User == Users::One && user > 0) {
        sql += QStringLiteral(" AND User_id = ?");
        values << user;
    } else if (m.User == Users::AllButOne) {
        sql += QStringLiteral(" AND User_id <> ?");
        values << user;
    }
    const SqlResult r = db.query(sql, values);
    TMethodAdmin::TCashSums sums;
    if (!r.isEmpty()) {
        sums.C = Method_Admin_Money::RawSumOf(r.rows[0][0]);
        sums.D = Method_Admin_Money::RawSumOf(r.rows[0][1]);
    }
    return sums;
}

// The walk of a validation over the days after the first one.
struct Change {
    int D1 = 0;
    Currency A1;
    int D2 = 0;
    Currency A2;
    bool Applied = false;
    bool Scan = false;
};

// A refused change: False, or with AllowRaiseError the text for the log, the
// error reply and ErrorMessage, and the abort.
bool Refuse(TMethodAdmin& self, bool allowRaiseError, const QString& arabic, const QString& english)
{
    if (!allowRaiseError)
        return false;
    self.ErrorMsg = ArabicOrEnglish(arabic, english);
    ShowErrorAndAbort(self.ErrorMsg);
}

// The running figures gave a value they could not hold exactly: the
// validation runs again over the vouchers themselves.
struct FiguresNotExact {};

// With figures: the box's balances come from the connection's running figures
// (Cash_Figures.h) where it keeps them, else from sums over the vouchers; both
// give the same amounts.
bool Validate(TMethodAdmin& self, bool insurance, int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
              Currency OldValue, int Trans_Type, bool AllowRaiseError, bool figures)
{
    // A type of the box the validation is for, bringing money in or taking it out.
    const VoucherTypes::TVoucherType* type = VoucherTypes::Find(Trans_Type);
    const bool ofBox = type && type->Box == (insurance ? VoucherTypes::TBox::Insurance : VoucherTypes::TBox::Cash);
    const bool inType = ofBox && type->Cash == VoucherTypes::TCashSide::In;
    const bool outType = ofBox && type->Cash == VoucherTypes::TCashSide::Out;
    if (!inType && !outType)
        return false;
    if (OldTransDate == 0 && NewTransDate == 0)
        return true;
    // The box is checked by days: a date of either calendar as the Gregorian
    // day it names (0 stays "none").
    if (NewTransDate != 0)
        NewTransDate = Postings::GregorianDay(NewTransDate);
    if (OldTransDate != 0)
        OldTransDate = Postings::GregorianDay(OldTransDate);
    // The voucher's amount as it moves the cash box.
    const auto signedAmount = [inType](Currency value) { return inType ? value : -value; };

    Change c;
    if (OldTransDate == 0) {            // a new voucher: only an outflow can hurt later days
        c.D1 = NewTransDate;
        c.A1 = signedAmount(NewValue);
        c.Applied = true;
        c.Scan = outType;
    } else if (NewTransDate == 0) {     // a deleted one: only a lost inflow can
        c.D1 = OldTransDate;
        c.A1 = -signedAmount(OldValue);
        c.Applied = true;
        c.Scan = inType;
    } else {
        if (NewTransDate == OldTransDate && NewValue == OldValue)
            return true;
        if (OldTransDate < NewTransDate) {
            c.D1 = OldTransDate;
            c.A1 = -signedAmount(OldValue);
            c.D2 = NewTransDate;
            c.A2 = signedAmount(NewValue);
        } else {
            c.D1 = NewTransDate;
            c.A1 = signedAmount(NewValue);
            c.D2 = OldTransDate;
            c.A2 = -signedAmount(OldValue);
        }
        c.Applied = false;
        c.Scan = true;
    }

    Tx11AdoConnection& conn = self.Conn();
    SqliteConnection& db = conn.Db();
    const Member& untilDay = Find(insurance ? QStringLiteral("UntilDayCashInsuranceAmount") : QStringLiteral("UntilDayCashAmount"));
    const CashFigures::Box box = insurance ? CashFigures::Box::Insurance : CashFigures::Box::Cash;
    std::optional<Currency> before;
    // In a serving server the figures are made outside the saves (a keeper
    // of their own); until they are current the check sums the vouchers.
    if (figures
        && (TCashFiguresKeeper::Running() ? CashFigures::Current(db, conn.CashFiguresState())
                                          : CashFigures::Ready(db, conn.CashFiguresState()))) {
        if (const auto sums = CashFigures::UntilDay(db, box, UserID, c.D1))
            before = sums->Credits - sums->Debits;
        else
            throw FiguresNotExact();
    } else {
        figures = false;
        before = Sums(db, untilDay, c.D1, UserID).Net();
    }
    Currency balance = *before + c.A1;
    if (c.D1 == c.D2) {
        balance += c.A2;
        c.Applied = true;
        c.Scan = insurance ? (c.A1 + c.A2 < Currency()) : (c.A1 + c.A2 <= Currency());
    }
    if (balance < Currency())
        return Refuse(self, AllowRaiseError, QStringLiteral("لا يمكن اتمام هذا الاجراء سيصبح رصيد الصندوق اقل من صفر"),
                      QStringLiteral("This procedure can not be completed. cash ledger will be less than zero"));
    if (!c.Scan)
        return true;

    auto overVouchers = [&] {
        QVariantList values;
        QString sql = QStringLiteral("SELECT GregorianDate(Voucher_date) AS Day, %1, %2 FROM Vouchers WHERE Pay_method = 0 "
                                     "AND Deleted = 0 ")
                          .arg(Method_Admin_Money::RawSum(QStringLiteral("Credits")),
                               Method_Admin_Money::RawSum(QStringLiteral("Debits")));
        if (UserID > 0) {
            sql += QStringLiteral("AND User_id = ? ");
            values << UserID;
        }
        sql += QStringLiteral("AND ") + TypeCondition(untilDay.Types, values) + QStringLiteral(" AND ")
             + DayCondition(QStringLiteral(">"), c.D1, values) + QStringLiteral(" GROUP BY Day ORDER BY Day");
        SqliteStatement st(db, sql);
        st.bindAll(values);
        return st;
    };
    SqliteStatement days = figures ? CashFigures::DaysAfter(db, box, UserID, c.D1) : overVouchers();
    // Read only as far as needed: past the last day the change can lower,
    // the balance can only be what it already is.
    while (days.next()) {
        if (!c.Applied && days.value(0).toInt() >= c.D2) {
            balance += c.A2;
            c.Applied = true;
            c.Scan = c.A1 + c.A2 < Currency();
        }
        const QVariant in = days.value(1), out = days.value(2);
        if (figures && ((!in.isNull() && in.metaType().id() != QMetaType::LongLong)
                        || (!out.isNull() && out.metaType().id() != QMetaType::LongLong)))
            throw FiguresNotExact();
        balance += Method_Admin_Money::RawSumOf(in) - Method_Admin_Money::RawSumOf(out);
        if (balance < Currency())
            return Refuse(self, AllowRaiseError,
                          QStringLiteral("لا يمكن اتمام هذا الاجراء سيصبح رصيد الصندوق اقل من صفر فى أحد الأيام المقبلة"),
                          QStringLiteral("This procedure can not be completed. cash ledger will be less than zero on one of the future days"));
        if (!c.Scan)
            return true;
    }
    return true;
}

// A validation whose vouchers cannot be read refuses the change with the
// database's reason instead of taking the box for empty.
bool ValidateOrFail(TMethodAdmin& self, const QString& method, bool insurance, int UserID, int NewTransDate,
                    Currency NewValue, int OldTransDate, Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    try {
        try {
            return Validate(self, insurance, UserID, NewTransDate, NewValue, OldTransDate, OldValue, Trans_Type,
                            AllowRaiseError, true);
        } catch (const FiguresNotExact&) {
            return Validate(self, insurance, UserID, NewTransDate, NewValue, OldTransDate, OldValue, Trans_Type,
                            AllowRaiseError, false);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        self.ErrorMsg = method + QStringLiteral(": ") + e.message();
        throw EDatabaseError(self.ErrorMsg);
    }
}

QJsonArray Apart(const TMethodAdmin::TCashSums& sums)
{
    return {RpcValue::fromCurrency(sums.C), RpcValue::fromCurrency(sums.D)};
}

} // namespace Method_Admin_CashImpl

TMethodAdmin::TCashSums TMethodAdmin::CashAmountFamily(const QString& Method, int ADate, int UserID)
{
    const Method_Admin_CashImpl::Member& member = Method_Admin_CashImpl::Find(Method);
    try {
        return Method_Admin_CashImpl::Sums(Conn().Db(), member, ADate, UserID);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        // The amounts have always answered 0 rather than fail; the reason
        // stays in the connection and the log.
        Conn().ErrorMessage = e.message();
        WriteLog(QStringLiteral("%1: %2").arg(Method, e.message()));
        return TCashSums();
    }
}

Currency TMethodAdmin::CashAmount(int UserID, int ADate)
{
    return CashAmountFamily(QStringLiteral("CashAmount"), ADate, UserID).Net();
}

Currency TMethodAdmin::UntilDayCashAmount(int UserID, int ADate)
{
    return CashAmountFamily(QStringLiteral("UntilDayCashAmount"), ADate, UserID).Net();
}

Currency TMethodAdmin::UntilDayCashInsuranceAmount(int UserID, int ADate)
{
    return CashAmountFamily(QStringLiteral("UntilDayCashInsuranceAmount"), ADate, UserID).Net();
}

Currency TMethodAdmin::PreviousCashAmountUser(int ADate, int vUser_ID)
{
    return CashAmountFamily(QStringLiteral("PreviousCashAmountUser"), ADate, vUser_ID).Net();
}

Currency TMethodAdmin::CashAmountAll()
{
    try {
        const SqlResult r = Conn().Db().query(QStringLiteral(
            "SELECT End_debits, End_credits FROM Cash_ledger ORDER BY Year_id DESC, Month_id DESC LIMIT 1"));
        if (r.isEmpty())
            return Currency();
        return Method_Admin_Money::MoneyOf(r.rows[0][0]) - Method_Admin_Money::MoneyOf(r.rows[0][1]);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        Conn().ErrorMessage = e.message();
        WriteLog(QStringLiteral("CashAmountAll: %1").arg(e.message()));
        return Currency();
    }
}

bool TMethodAdmin::ValidateCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                      Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    return Method_Admin_CashImpl::ValidateOrFail(*this, QStringLiteral("ValidateCashLedger"), false, UserID, NewTransDate,
                                                 NewValue, OldTransDate, OldValue, Trans_Type, AllowRaiseError);
}

bool TMethodAdmin::ValidateInsuranceCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                               Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    return Method_Admin_CashImpl::ValidateOrFail(*this, QStringLiteral("ValidateInsuranceCashLedger"), true, UserID,
                                                 NewTransDate, NewValue, OldTransDate, OldValue, Trans_Type,
                                                 AllowRaiseError);
}

void RegisterMethodAdminCash(RpcDispatcher& d)
{
    using namespace Method_Admin_CashImpl;
    for (const Member& m : Members) {
        const QString name = QLatin1String(m.Name);
        const Order order = m.Args;
        const Shape shape = m.Result;
        RegisterMethodAdmin(d, name, [name, order, shape](TMethodAdmin& self, const RpcValues& a) {
            int date = 0;
            int user = 0;
            switch (order) {
            case Order::UserDate:
                a.expectCount(2);
                user = a.at(0).toInt();
                date = a.at(1).toInt();
                break;
            case Order::DateUser:
                a.expectCount(2);
                date = a.at(0).toInt();
                user = a.at(1).toInt();
                break;
            case Order::Date:
                a.expectCount(1);
                date = a.at(0).toInt();
                break;
            }
            const TMethodAdmin::TCashSums sums = self.CashAmountFamily(name, date, user);
            if (shape == Shape::Apart)
                return RpcResult(QJsonValue(), Apart(sums));
            return RpcResult(sums.Net());
        });
    }
    RegisterMethodAdmin(d, QStringLiteral("CashAmountAll"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        return RpcResult(self.CashAmountAll());
    });
    RegisterMethodAdmin(d, QStringLiteral("ValidateCashLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(7);
        return RpcResult(self.ValidateCashLedger(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toCurrency(), a.at(3).toInt(),
                                                 a.at(4).toCurrency(), a.at(5).toInt(), a.at(6).toBool()));
    });
    RegisterMethodAdmin(d, QStringLiteral("ValidateInsuranceCashLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(7);
        return RpcResult(self.ValidateInsuranceCashLedger(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toCurrency(),
                                                          a.at(3).toInt(), a.at(4).toCurrency(), a.at(5).toInt(),
                                                          a.at(6).toBool()));
    });
}
