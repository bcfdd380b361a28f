#pragma once
// A large office written straight into a database file before a server
// serves it, as an earlier program would have left it: no ledger posted, no
// contract's figures set. Shared by the attack bench and the tests that need
// an office of some size.

#include "SqliteConnection.h"

#include <QString>

#include <algorithm>

namespace AttackSeed {

// `contracts` contracts over five years up to today of contracts / 15
// customers (a tenth with two tour legs, a quarter with a damage, a third
// checked in), and 4/3 as many vouchers (collections naming a contract of
// their customer, outlays, deposits and draws of users 1 to 9, a tenth by
// cheque).
inline void SeedOffice(const QString& databaseFile, int contracts)
{
    SqliteConnection db;
    db.open(databaseFile, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
    const QString customers = QString::number(std::max(1, std::min(30000, contracts / 15)));
    const QString count = QString::number(contracts), vouchers = QString::number(contracts / 3 * 4);
    // Day i of n over the five years up to today, as an integer date.
    const auto day = [](const QString& n) {
        return QStringLiteral("CAST(strftime('%Y%m%d', 'now', '-' || (1825 - i * 1825 / ") + n
               + QStringLiteral(") || ' days') AS INTEGER)");
    };
    const auto upTo = [](const QString& n) {
        return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") + n
               + QStringLiteral(") ");
    };
    db.execute(QStringLiteral("BEGIN"));
    db.execute(upTo(customers)
               + QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                                "SELECT i, 'عميل ' || i, 'Customer ' || i, 1, 'C-' || i FROM n"));
    db.execute(upTo(count)
               + QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Rate, Freq, "
                                "Discount, Km_Out, Allowed_KM, Check_in, Date_In, Km_In, Extra_Km_cost, Deleted) SELECT i, ")
               + day(count) + QStringLiteral(", i % 2, 1 + i % ") + customers
               + QStringLiteral(", 1 + i % 60, 100 + i % 300, 1 + i % 7, i % 5, 1000, 300, i % 3 = 0, "
                                "CASE WHEN i % 3 = 0 THEN ")
               + day(count)
               + QStringLiteral(" END, CASE WHEN i % 3 = 0 THEN 1000 + i % 500 END, 0.5, 0 FROM n"));
    db.execute(QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, Travel_id, From_Place, To_Place, Cost) "
                              "SELECT Contract_id, r.k, 0, 1, 2, 40 + Contract_id % 20 FROM Contracts_a, "
                              "(SELECT 1 AS k UNION ALL SELECT 2) AS r WHERE Contract_id % 10 = 0"));
    db.execute(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) "
                              "SELECT Contract_id, 1, Vehicle_id, 10 + Contract_id % 50, 1 FROM Contracts_a WHERE Contract_id % 4 = 0"));
    // Collections (six in ten, and one more by cheque) name a contract of
    // their customer; outlays, deposits and draws are the rest.
    const QString contract = QStringLiteral("(1 + i * 3 / 4 % ") + count + u')';
    db.execute(upTo(vouchers)
               + QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Contract_id, "
                                "Debits, Credits, Pay_method, User_id, Deleted) SELECT "
                                "CASE WHEN i % 10 < 6 OR i % 10 = 9 THEN 0 WHEN i % 10 = 6 THEN 1 WHEN i % 10 = 7 THEN 3 ELSE 4 END, i, ")
               + day(vouchers) + QStringLiteral(", 900, CASE WHEN i % 10 < 7 OR i % 10 = 9 THEN 1 + ") + contract
               + QStringLiteral(" % ") + customers + QStringLiteral(" END, CASE WHEN i % 10 < 6 OR i % 10 = 9 THEN ") + contract
               + QStringLiteral(" END, CASE i % 10 WHEN 6 THEN 20 + i % 30 WHEN 8 THEN 30 ELSE 0 END, "
                                "CASE WHEN i % 10 < 6 OR i % 10 = 9 THEN 50 + i % 100 WHEN i % 10 = 7 THEN 100 ELSE 0 END, "
                                "CASE WHEN i % 10 = 9 THEN 1 ELSE 0 END, 1 + i % 9, 0 FROM n"));
    db.execute(QStringLiteral("COMMIT"));
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

} // namespace AttackSeed
