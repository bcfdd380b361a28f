#pragma once
// The money windows against a server in process with the demo fleet: the
// ledgers as the server holds them, and the windows opened as a user opens
// them.
#include "FleetTestSupport.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Field.h"
#include "Layout_Unit_Contract.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Gui.h"
#include "WireText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QEventLoop>
#include <QTimer>

namespace VoucherTestSupport {

class VoucherTest : public FleetTestSupport::FleetTest {
protected:
    static constexpr int Year = 2024;
    static constexpr int March = 3;

    void SetUp() override
    {
        FleetTest::SetUp();
        previousPick = SetSelectDateHandler([this](int& date, bool) {
            if (pickedDate == 0)
                return false;
            date = pickedDate;
            return true;
        });
    }
    void TearDown() override
    {
        SetSelectDateHandler(previousPick);
        CurrentUserRights.clear();
        FleetTest::TearDown();
    }

    static Currency Money(const QVariant& v) { return v.isNull() ? Currency() : Currency::fromDouble(v.toDouble()); }

    // What the test's saves moved in a month of a customer, and of the cash
    // box (the demo's own documents are posted already).
    Currency CustTransCredits(int cust, int month = March) { return Moved(cust, Year, month).second; }
    Currency CustTransDebits(int cust, int month = March) { return Moved(cust, Year, month).first; }
    Currency CashTransDebits(int month = March) { return Moved(0, Year, month).first; }
    Currency CashTransCredits(int month = March) { return Moved(0, Year, month).second; }
    QVariant VoucherValue(int type, int id, const char* column)
    {
        return server->Scalar(QStringLiteral("SELECT %1 FROM Vouchers WHERE Voucher_type=? AND Voucher_id=?")
                                  .arg(QLatin1String(column)),
                              {type, id});
    }
    int VoucherCount(int type)
    {
        return server->Scalar("SELECT count(*) FROM Vouchers WHERE Voucher_type=?", {type}).toInt();
    }
    int LockCount() { return server->Scalar("SELECT count(*) FROM OpenedSynchForm").toInt(); }

    static TContract Calculated(int contractId)
    {
        TContract c;
        c.Load(contractId);
        c.Calculate();
        return c;
    }
    static void Set(ClientDataSet* db, const char* field, const QVariant& value)
    {
        if (db->state() == DataSetState::Browse)
            db->edit();
        db->fieldByName(QString::fromLatin1(field))->setValue(value);
    }
    static void Set(ClientDataSet* db, const char* field, int value) { Set(db, field, QVariant(value)); }
    static void Set(ClientDataSet* db, const char* field, const char* value) { Set(db, field, QVariant(QString::fromUtf8(value))); }
    static void Set(ClientDataSet* db, const char* field, Currency value)
    {
        if (db->state() == DataSetState::Browse)
            db->edit();
        db->fieldByName(QString::fromLatin1(field))->setAsCurrency(value);
    }
    bool MessageContains(const QString& part) const
    {
        for (const QString& t : messages.texts)
            if (t.contains(part))
                return true;
        return false;
    }
    // Runs code once the modal window of class W is up (or the wait ran out).
    template <class W>
    void WhenModal(std::function<void(W*)> act)
    {
        QTimer::singleShot(0, [act] {
            QElapsedTimer t;
            t.start();
            while (!qobject_cast<W*>(QApplication::activeModalWidget()) && t.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            act(qobject_cast<W*>(QApplication::activeModalWidget()));
        });
    }

    int pickedDate = 0;  // what the calendar answers; 0: cancelled
    TxDatePickHandler previousPick;
};

} // namespace VoucherTestSupport
