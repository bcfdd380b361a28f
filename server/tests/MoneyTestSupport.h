#pragma once
// Helpers of the tests of the money methods: a logged-in session on an
// in-process server, vouchers and customers written as the workstation's
// windows write them, and the ledgers read back as short texts that a failing
// test prints legibly:
//
//   "201503 S 0/50 T 80/0 E 30/0"   month, brought forward, movements, carried
//                                   forward, each debit/credit
//
// Amounts are written in their shortest decimal form ("12.5").

#include "InProcessServer.h"

#include "Currency.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "WireText.h"
#include "SqliteConnection.h"
#include "T11_Routines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace MoneyTestSupport {

// A row of Vouchers (the columns the money methods read).
struct Voucher {
    int Type = 0;
    int Id = 0;
    int Date = 0;
    Currency Debits;
    Currency Credits;
    int User = ServerTestSupport::InProcessServer::AdminUserId;
    int PayMethod = 0;
    int Cust = 0;
    bool Deleted = false;
};

class MoneyTest : public ServerTestSupport::ServerTest {
protected:
    static constexpr int AdminUserId = ServerTestSupport::InProcessServer::AdminUserId;

    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
    }

    SqlResult Query(const QString& sql, const QVariantList& values = {})
    {
        SqlResult r;
        server->container.RunOnDatabaseThread([&] { r = server->dm.Conn.Db().query(sql, values); });
        return r;
    }

    static QString Amount(const QVariant& v)
    {
        return v.isNull() ? QStringLiteral("null") : Currency::fromDouble(v.toDouble()).toString();
    }

    // Every row of a ledger (the customer's, or the cash ledger with cust < 0),
    // month by month, joined by "; ".
    QString Ledger(int cust = -1)
    {
        const SqlResult r = cust >= 0
            ? Query(QStringLiteral("SELECT Year_id, Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, "
                                   "End_debits, End_credits FROM Cust_ledger WHERE Cust_id = ? ORDER BY Year_id, Month_id"),
                    {cust})
            : Query(QStringLiteral("SELECT Year_id, Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, "
                                   "End_debits, End_credits FROM Cash_ledger ORDER BY Year_id, Month_id"));
        QStringList months;
        for (const QVariantList& row : r.rows)
            months << QStringLiteral("%1 S %2/%3 T %4/%5 E %6/%7")
                          .arg(row[0].toInt() * 100 + row[1].toInt())
                          .arg(Amount(row[2]), Amount(row[3]), Amount(row[4]), Amount(row[5]), Amount(row[6]),
                               Amount(row[7]));
        return months.join(QStringLiteral("; "));
    }
    QString CashLedger() { return Ledger(-1); }

    // "Debits/Credits" of the customer's row of Customers.
    QString CustomerBalance(int cust)
    {
        const SqlResult r = Query(QStringLiteral("SELECT Debits, Credits FROM Customers WHERE Item_id = ?"), {cust});
        return r.isEmpty() ? QStringLiteral("no row") : Amount(r.rows[0][0]) + QLatin1Char('/') + Amount(r.rows[0][1]);
    }

    void AddCustomer(int id)
    {
        server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (?, ?, ?, 1, ?)"),
                        {id, QStringLiteral("عميل %1").arg(id), QStringLiteral("Customer %1").arg(id),
                         QStringLiteral("ID-%1").arg(id)});
    }

    using Voucher = MoneyTestSupport::Voucher;
    // A voucher's row; the server posts what it posts as it writes it.
    void AddVoucher(const Voucher& v)
    {
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, "
                                       "Credits, Pay_method, User_id, Deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {v.Type, v.Id, v.Date, v.Cust, v.Debits.toDouble(), v.Credits.toDouble(), v.PayMethod, v.User,
                         v.Deleted ? 1 : 0});
    }
    // A voucher as the voucher windows save it: its row, which the server
    // posts (money in on the cash ledger's debit side).
    void SaveVoucher(const Voucher& v) { AddVoucher(v); }
    bool IsDeleted(int type, int id)
    {
        return server->Scalar(QStringLiteral("SELECT Deleted FROM Vouchers WHERE Voucher_type = ? AND Voucher_id = ?"),
                              {type, id})
                   .toInt()
            != 0;
    }

    // A trigger that makes the matching writes fail half-way through a call.
    void FailWrites(const QString& name, const QString& event, const QString& when)
    {
        server->Execute(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 WHEN %3 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                            .arg(name, event, when));
    }

    static QString LogText()
    {
        QFile f(LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Steps of an atomic batch, and the batch's answer.
    static QJsonObject Step(const RpcCall& c) { return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}}; }
    static QJsonObject ExecStep(const QString& sql) { return Step(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(sql))); }
    static QJsonObject Batch(RpcChannel& c, const QJsonArray& steps)
    {
        return c.call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(steps)}).resultValue().toObject();
    }
};

} // namespace MoneyTestSupport
