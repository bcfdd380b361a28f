// TDM: journals into the accounting database (ConnAccount). A journal is a
// header in Journals_1 and two lines in Journals_2: one amount, debited to
// one account and credited to another. AccountDoPost walks the main
// database's unposted bills and customer vouchers, writes their journals and
// marks them Posted.
//
// A document must reach the accounts exactly once. So a posting run keeps a
// transaction open on both databases and commits them together at its end,
// the accounting database first: a failed run leaves neither journals nor
// marks behind (it used to leave the journals, which the next run then wrote
// a second time), and a document whose mark cannot be written gives its
// journals back at once. Only a crash between the two commits can still
// leave journals without their marks, never marks without journals.
//
// Every value goes into the statements as a bound parameter; the dates of the
// accounting database are zero-padded ISO text (Linked_Databases.h).

#include "Data_Module.h"

#include "Common_Types_Shared.h"
#include "Errors.h"
#include "Linked_Databases.h"
#include "Server_Settings.h"
#include "SqlCallLimits.h"
#include "SqliteTransaction.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "Voucher_Types.h"

#include <optional>

namespace Journal_PostingImpl {

// Whether the accounting user's option "Journal_id" asks for numbers per
// period. A missing Options table is reported and fails the lookup.
bool NumbersPerPeriod(SqliteConnection& db, int accUser)
{
    QVariant v;
    try {
        v = db.scalar(QStringLiteral("SELECT Option_data FROM Options WHERE Option_name = ? COLLATE NOCASE "
                                     "AND CAST(User_id AS TEXT) = ?"),
                      {QStringLiteral("Journal_id"), QString::number(accUser)});
    } catch (const Exception& e) {
        ShowError(QStringLiteral("OpenOptionsTable: ") + e.message());
        throw;
    }
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0;
}

// The calendar day of an integer date; a Hijri date is taken to its Gregorian day.
QDate DayOf(int ADate)
{
    const int gregorian = IsHijriDate(ADate) ? ConvertCalendar(ADate) : ADate;
    const QDate d = IsValidIntDate(gregorian) ? IntToDate(gregorian) : QDate();
    if (!d.isValid())
        throw EConvertError(QStringLiteral("%1 is not a valid date for a journal.").arg(ADate));
    return d;
}

QVariant AccountValue(Currency account)
{
    return account.toDouble();
}

QVariant Amount(Currency amount)
{
    return QVariant::fromValue(amount);
}

Currency MoneyOf(const QVariant& value)
{
    if (value.isNull())
        return Currency();
    if (value.metaType().id() == QMetaType::LongLong || value.metaType().id() == QMetaType::Int)
        return Currency::fromUnits(value.toLongLong());
    return Currency::fromDouble(value.toDouble());
}

// One account number of the main database (Customers.Acc_Cust_ID,
// Banks.Acc_Bank_ID): 0 when the row, the table or the column is missing.
Currency AccountOf(SqliteConnection& db, const QString& sql, const QVariant& key)
{
    if (key.isNull())
        return Currency();
    try {
        return MoneyOf(db.scalar(sql, {key}));
    } catch (const Exception&) {
        return Currency();
    }
}

// The accounts and amount of one journal of a document.
struct Entry {
    Currency amount;
    Currency debit;
    Currency credit;
};

enum class Account { Customer, Bank, Cust, Cash, Sales };

struct JournalSpec {
    const char* amountColumn;  // of the pass's query
    Account debit;
    Account credit;
};

struct Pass {
    bool bills;                // Bills_a, else Vouchers
    int payMethod1, payMethod2, voucherType;
    int remarkItem;            // MSG1
    QList<JournalSpec> journals;

    // The Posted mark; binds date, id, customer. A voucher pass marks the
    // vouchers of its kind paid the way it posts (cash, or the others).
    QString markSql() const
    {
        if (bills)
            return QStringLiteral("UPDATE Bills_a Set Posted =1   Where Deleted= 0  And Posted = 0  and Checked_out=1   "
                                  "And Bill_date= ? And Bill_id= ? And Cust_id= ?");
        return QStringLiteral("UPDATE Vouchers Set Posted = 1 Where Deleted=0 And Posted =0 And %1 And Pay_method %2 And "
                              "Vouchers.Voucher_date= ? And Vouchers.Voucher_id= ? And Vouchers.Cust_id= ?")
            .arg(VoucherTypes::SqlSet({voucherType}), payMethod1 > 0 ? QStringLiteral(">0") : QStringLiteral("=0"));
    }
};

const QList<Pass>& Passes()
{
    using namespace VoucherTypes;
    static const QList<Pass> passes{
        {true, 0, 0, 0, 11, {{"Total_Cost", Account::Customer, Account::Sales}}},
        {false, 0, 0, Collect, 8, {{"CreditsSum", Account::Cash, Account::Cust}}},
        {false, 1, 2, Collect, 8, {{"CreditsSum", Account::Bank, Account::Customer}}},
        {false, 0, 0, Outlay, 9, {{"DebitsSum", Account::Cust, Account::Cash}}},
        {false, 1, 2, Outlay, 9, {{"DebitsSum", Account::Customer, Account::Bank}}},
        {false, 0, 0, Adjust, 10,
         {{"CreditsSum", Account::Cash, Account::Cust}, {"DebitsSum", Account::Cust, Account::Cash}}},
    };
    return passes;
}

} // namespace Journal_PostingImpl

int TDM::GetPeriod(int ADate)
{
    if (!ConnAccount.isOpen())
        return 0;
    try {
        const TAppSetupDataRec setup = SetupDataSnapshot();
        const QString d = LinkedDatabases::DateText(Journal_PostingImpl::DayOf(ADate));
        const QVariant v = ConnAccount.scalar(
            QStringLiteral("SELECT Period_id FROM Fiscal_periods WHERE (Firm_id=?) And (Year_id=?) And "
                           "(Date_Start <= ?) And (Date_end >= ?)"),
            {setup.AccFirm_id, setup.AccYear_id, d, d});
        return v.isNull() ? 0 : v.toInt();
    } catch (const Exception&) {
        return 0;
    }
}

int TDM::GetJournalID(int PeriodID)
{
    if (!ConnAccount.isOpen())
        return 0;
    const TAppSetupDataRec setup = SetupDataSnapshot();
    QString sql = QStringLiteral("SELECT Max(Journal_id) FROM Journals_1 WHERE (Firm_id=?) And (Year_id=?)");
    QVariantList values{setup.AccFirm_id, setup.AccYear_id};
    if (Journal_PostingImpl::NumbersPerPeriod(ConnAccount, setup.AccUser)) {
        sql += QStringLiteral(" And (Period_id=?)");
        values << PeriodID;
    }
    const QVariant max = ConnAccount.scalar(sql, values);
    return (max.isNull() ? 0 : max.toInt()) + 1;
}

namespace Journal_PostingImpl {

// Writes one journal on an open accounting connection (the link is on).
// False, with the reason in error, when the tables cannot be opened or no
// period or number is found; a write error throws, and its savepoint leaves
// nothing of the journal behind.
bool WriteJournal(TDM& dm, int ADate, Currency D, Currency Acc_D, Currency Acc_C, const QString& Remarks,
                  QString& error)
{
    SqliteConnection& db = dm.ConnAccount;
    try {
        for (const char* table : {"Journals_1", "Journals_2"})
        {
            SqliteStatement probe(db, QStringLiteral("SELECT * FROM %1 WHERE Journal_id=0").arg(QLatin1String(table)));
        }
    } catch (const Exception& e) {
        error = QStringLiteral("CheckOutJournal: ") + e.message();
        ShowError(error);
        return false;
    }
    const int period = dm.GetPeriod(ADate);
    if (period == 0) {
        error = BiText(QStringLiteral("لا توجد فترة مالية تشمل التاريخ %1.").arg(IntDateToStr(ADate)),
                       QStringLiteral("No fiscal period holds the date %1.").arg(IntDateToStr(ADate)));
        AppendLogLine(QStringLiteral("AddToJournal: ") + error);
        return false;
    }
    const int number = dm.GetJournalID(period);
    if (number == 0) {
        error = QStringLiteral("AddToJournal: no journal number.");
        AppendLogLine(error);
        return false;
    }
    const TAppSetupDataRec setup = SetupDataSnapshot();
    const QString day = LinkedDatabases::DateText(DayOf(ADate));
    SqliteTransaction tx(db);
    db.execute(QStringLiteral("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, "
                              "Curr_id, Factor, FDebits, FCredits, Debits, Credits, DCount, CCount, Posted, User_id, "
                              "User_date) VALUES (?, ?, ?, ?, ?, ?, 1, 1, ?, ?, ?, ?, 1, 1, 0, ?, ?)"),
               {setup.AccFirm_id, setup.AccYear_id, period, number, day, Remarks, Amount(D), Amount(D), Amount(D),
                Amount(D), setup.AccUser, LinkedDatabases::DateText(QDate::currentDate())});
    const QString line = QStringLiteral(
        "INSERT INTO Journals_2 (Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, "
        "FCredits, Debits, Credits, Cost_id, Acc_2) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 0, 0)");
    db.execute(line, {setup.AccFirm_id, setup.AccYear_id, period, number, day, AccountValue(Acc_D), Amount(D),
                      Amount(Currency()), Amount(D), Amount(Currency())});
    db.execute(line, {setup.AccFirm_id, setup.AccYear_id, period, number, day, AccountValue(Acc_C), Amount(Currency()),
                      Amount(D), Amount(Currency()), Amount(D)});
    tx.commit();
    return true;
}

} // namespace Journal_PostingImpl

bool TDM::AddToJournal(int ADate, Currency D, Currency Acc_D, Currency Acc_C, const QString& Remarks)
{
    PostingError.clear();
    if (!SetupDataSnapshot().LinkToAccounts)
        return false;
    ConnectTOLedgoraDB();
    return Journal_PostingImpl::WriteJournal(*this, ADate, D, Acc_D, Acc_C, Remarks, PostingError);
}

bool TDM::AccountDoPost(const TDBXCallback& pCallBack, int DateFrom, int DateTo, bool Sales_Invoices,
                        bool Customers_outlay, bool Customers_payment, bool Customers_adjust, int& UnPostedRecords,
                        int& PostedRecords, bool RightLeft)
{
    using namespace Journal_PostingImpl;
    Q_UNUSED(RightLeft);
    Q_UNUSED(PostedRecords);
    PostingError.clear();
    ConnectTOLedgoraDB();
    const TAppSetupDataRec setup = SetupDataSnapshot();
    const bool link = setup.LinkToAccounts;

    // The filters; the date range only when both ends are given.
    QString billWhere = QStringLiteral("((Posted<> 1 and Deleted <> 1 ))");
    JoinCondition(QStringLiteral("Checked_out <> 0"), billWhere, true);
    QString voucherWhere = QStringLiteral(
        "((Vouchers.Pay_Method Between ? and ?) AND (Vouchers.Voucher_type= ?) AND (Vouchers.Posted<> 1 ) AND "
        "(Vouchers.Deleted<>  1 ))");
    QVariantList range;
    if (DateFrom > 0 && DateTo > 0) {
        JoinCondition(QStringLiteral("(Bills_a.Bill_date >= ?) and (Bills_a.Bill_date <= ?)  "), billWhere, true);
        JoinCondition(QStringLiteral("(Vouchers.Voucher_date >= ?) and (Vouchers.Voucher_date <= ?)  "), voucherWhere,
                      true);
        range << DateFrom << DateTo;
    }
    db1._SQLWhere = billWhere;
    db1.BuildSQL();
    db3._SQLWhere = voucherWhere;
    db3.BuildSQL();

    const bool flags[] = {Sales_Invoices, Customers_payment, Customers_payment,
                          Customers_outlay, Customers_outlay, Customers_adjust};
    SqliteConnection& main = Conn.Db();
    AppendLogLine(QStringLiteral("Begin Tr:FormClose Acc_Post"));
    try {
        SqliteTransaction mainTx(main);
        std::optional<SqliteTransaction> accountTx;
        if (link)
            accountTx.emplace(ConnAccount);
        for (int p = 0; p < Passes().size(); ++p) {
            if (!flags[p])
                continue;
            const Pass& pass = Passes()[p];
            QVariantList values;
            if (!pass.bills)
                values << pass.payMethod1 << pass.payMethod2 << pass.voucherType;
            values << range;
            Tx60AdoQuery& query = pass.bills ? db1 : db3;
            query.Parameters = values;
            query.Open();
            const SqlResult rows = query.Rows();
            query.Close();
            const int idCol = rows.indexOf(pass.bills ? QStringLiteral("Bill_id") : QStringLiteral("Voucher_id"));
            const int dateCol = rows.indexOf(pass.bills ? QStringLiteral("Bill_date") : QStringLiteral("Voucher_date"));
            const int custCol = rows.indexOf(QStringLiteral("Cust_id"));
            const int bankCol = rows.indexOf(QStringLiteral("Bank_id"));
            UnPostedRecords = int(rows.rows.size());
            if (pCallBack)
                pCallBack(QJsonValue(QStringLiteral("Reset:%1").arg(UnPostedRecords)));
            for (const QVariantList& row : rows.rows) {
                const QVariant id = row.value(idCol), date = row.value(dateCol), cust = row.value(custCol);
                QString remark = MSG1(pass.remarkItem);
                if (const int at = remark.indexOf(QLatin1Char('@')); at >= 0)
                    remark.replace(at, 1, id.toString());
                auto account = [&](Account a) {
                    switch (a) {
                    case Account::Customer: {
                        const Currency own = AccountOf(
                            main, QStringLiteral("SELECT Acc_Cust_ID FROM Customers WHERE Cust_id = ?"), cust);
                        return own.isZero() ? setup.AccCust : own;
                    }
                    case Account::Bank: {
                        const Currency own = bankCol < 0 ? Currency()
                                                         : AccountOf(main,
                                                                     QStringLiteral("SELECT Acc_Bank_ID FROM Banks "
                                                                                    "WHERE Bank_id = ?"),
                                                                     row.value(bankCol));
                        return own.isZero() ? setup.AccBank : own;
                    }
                    case Account::Cust: return setup.AccCust;
                    case Account::Cash: return setup.AccCash;
                    case Account::Sales: return setup.AccSales;
                    }
                    return Currency();
                };
                // The journals of one document go in together, or not at all.
                std::optional<SqliteTransaction> document;
                if (link)
                    document.emplace(ConnAccount);
                bool written = link;
                for (const JournalSpec& j : pass.journals) {
                    if (!written)
                        break;
                    const Currency amount = MoneyOf(row.value(rows.indexOf(QLatin1String(j.amountColumn))));
                    QString error;
                    written = WriteJournal(*this, date.toInt(), amount, account(j.debit), account(j.credit), remark,
                                           error);
                    if (!written)
                        PostingError = error;
                }
                if (written) {
                    main.execute(pass.markSql(), {date, id, cust});
                    if (main.changes() == 1) {
                        document->commit();
                    } else {
                        // Without its mark the document would be posted again.
                        document->rollback();
                        AppendLogLine(QStringLiteral("AccountDoPost: document %1 of %2 could not be marked posted; "
                                                     "its journal was taken back.")
                                          .arg(id.toString(), date.toString()));
                    }
                } else if (document) {
                    document->rollback();
                }
                if (pCallBack)
                    pCallBack(QJsonValue(QStringLiteral("Update:1:1:0")));
            }
        }
        if (accountTx)
            accountTx->commit();
        // The journals are in: the documents' marks follow them, also past
        // the call's bound (else the documents would be posted again).
        const SqlCallLimits::RunToEnd marksFollow;
        mainTx.commit();
    } catch (const Exception& e) {
        PostingError = e.message();
        AppendLogLine(QStringLiteral("Failed Tr:FormClose Acc_Post: ") + e.message());
        return false;
    }
    AppendLogLine(QStringLiteral("End Tr:FormClose Acc_Post"));
    return true;
}
