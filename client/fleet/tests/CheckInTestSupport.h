#pragma once
// The check-in, damages and maintenance windows against a server in process
// with the demo fleet (7 March 2024, 14:35): the board built, repair items,
// the questions answered as the test says, the entries the windows open by
// name recorded, and helpers to read the ledgers and rows.
#include "FleetTestSupport.h"

#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Layout_Unit_Vehicle.h"
#include "T11_Controls_Labels.h"
#include "T11_Form_Calendar.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>

namespace CheckInTestSupport {

// Records every message; questions get the answer the test sets.
class AnsweringPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        if (request.kind == MessageKind::Question) {
            questions << request.text;
            return answer;
        }
        return true;
    }
    QStringList texts;
    QStringList questions;
    bool answer = true;
};

class WindowTest : public FleetTestSupport::FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        server->container.Presenter().SetDesktopPresenter(&answers);
        server->Execute(QStringLiteral("INSERT INTO LRepair (Item_id, Name_a, Name_e) VALUES (1, 'زجاج أمامي', 'Windscreen')"));
        server->Execute(QStringLiteral("INSERT INTO LRepair (Item_id, Name_a, Name_e) VALUES (2, 'إطار', 'Tyre')"));
        CurrentUserRights.clear();
        previousDatePicker = SetSelectDateHandler([this](int& date, bool) {
            if (pickDate <= 0)
                return false;
            date = pickDate;
            return true;
        });
        // The windows this task does not own: recorded by name with their contract.
        for (const char* name : {"PrintRep401", "PrintRep402", "PrintRep404", "PrintRep405", "OpenVoucherCollect",
                                 "OpenVoucherOutlay"}) {
            const QString n = QString::fromLatin1(name);
            RegisterFleetEntry(n, [this, n](const TFleetEntryArgs& a) {
                // The caller gives up the contract's lock for the window it opens.
                lockedDuringEntry << ServerDCountLocks(a.ContractId);
                entries << QStringLiteral("%1(%2)").arg(n).arg(a.ContractId);
                if (onEntry)
                    onEntry(n, a);
            });
        }
        BuiltBoard();
        // The build read the user's settings; the tests say what they need.
        SetupData.AllowDues = false;
        SetupData.TimeAM_PM = false;
    }
    void TearDown() override
    {
        CloseWindows();
        SetSelectDateHandler(previousDatePicker);
        server->container.Presenter().SetDesktopPresenter(&messages);
        CurrentUserRights.clear();
        SetupData.AllowDues = false;
        FleetTest::TearDown();
    }

    // Closes every window a test opened, and frees them.
    void CloseWindows()
    {
        for (const QPointer<QWidget>& w : opened)
            if (w)
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        opened.clear();
    }
    template <class W> W* Keep(W* w)
    {
        if (w)
            opened << QPointer<QWidget>(w);
        return w;
    }

    // Denies one right of a screen (the others stay granted).
    void Deny(const QString& screen, const QString& right)
    {
        TzSecUsersFormPreviliges p;
        p.ScreenKey = screen;
        p.CanOperate = right != QLatin1String("Open");
        p.CanAdd = right != QLatin1String("Add");
        p.CanEdit = right != QLatin1String("Edit");
        p.CanDel = right != QLatin1String("Delete");
        CurrentUserRights << p;
    }

    int ServerDCountLocks(int contractId)
    {
        return server->Scalar(QStringLiteral("SELECT COUNT(*) FROM OpenedSynchForm WHERE FormCategory = 'Contract' "
                                             "AND Param_data_1 = '%1'")
                                  .arg(contractId))
            .toInt();
    }
    QVariant Value(const QString& sql) { return server->Scalar(sql); }
    // What the test's saves moved in a month of the customer's ledger:
    // debits less credits (the demo's own documents are posted already).
    Currency LedgerMoves(int cust, int year, int month)
    {
        const auto m = Moved(cust, year, month);
        return m.first - m.second;
    }
    Currency Money(const QString& sql)
    {
        const QVariant v = server->Scalar(sql);
        return v.isValid() && !v.isNull() ? Currency::fromString(v.toString()) : Currency();
    }
    // A trigger that refuses writes to a table, as a failing database would.
    void Refuse(const QString& table, const QString& what)
    {
        server->Execute(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN "
                                       "SELECT RAISE(ABORT, 'the disk is full'); END")
                            .arg(table, what));
    }
    void Allow(const QString& table, const QString& what)
    {
        server->Execute(QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(table, what));
    }
    bool Said(const QString& text) const
    {
        for (const QString& t : answers.texts)
            if (t.contains(text))
                return true;
        return false;
    }
    static QString ScreenshotDir()
    {
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        return dir;
    }

    AnsweringPresenter answers;
    QList<QPointer<QWidget>> opened;
    QList<int> lockedDuringEntry;
    std::function<void(const QString&, const TFleetEntryArgs&)> onEntry;
    int pickDate = 0;
    TxDatePickHandler previousDatePicker;
};

} // namespace CheckInTestSupport
