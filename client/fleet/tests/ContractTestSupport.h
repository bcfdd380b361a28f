#pragma once
// The contract windows against a server in process with the demo fleet and a
// built board: windows opened on the board's tiles, the messages they show
// (questions answered as the test says), the ledger and rows they write.
#include "FleetTestSupport.h"

#include "ClientDataSet.h"
#include "Contract_Edit.h"
#include "Contract_Windows.h"
#include "Contracts_List.h"
#include "Server_Link.h"
#include "Server_Classes.h"

#include <QApplication>
#include <QPointer>

namespace ContractTestSupport {

// Records every message; answers questions with `yes`.
class AnsweringPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.kind == MessageKind::Question ? yes : request.defaultYes;
    }
    QStringList texts;
    bool yes = false;
};

class ContractTest : public FleetTestSupport::FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        server->container.Presenter().SetDesktopPresenter(&shown);
        BuiltBoard();
        RegisterContractWindows();
        shown.texts.clear();
    }
    void TearDown() override
    {
        // The windows release their locks while the link is still there.
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server->container.Presenter().SetDesktopPresenter(&messages);
        FleetTest::TearDown();
    }

    // The contract editor on a tile of the board, shown (its data open).
    TContractEdit* OpenEditor(int vehicleId, int type)
    {
        TVehicle* tile = board->FindVehicle(vehicleId);
        EXPECT_NE(tile, nullptr) << vehicleId;
        auto* w = new TContractEdit(tile, type);
        windows << w;
        w->show();
        return w;
    }
    // The editor the entry procedure opened (the one shown last), or null.
    TContractEdit* ShownEditor()
    {
        TContractEdit* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TContractEdit*>(w); e && e->isVisible())
                found = e;
        if (found && !windows.contains(found))
            windows << found;
        return found;
    }
    static Field* F(ClientDataSet* ds, const char* name) { return ds->fieldByName(QString::fromLatin1(name)); }

    QVariant Scalar(const QString& sql) { return server->Scalar(sql); }
    // What the test's saves moved on the customer's ledger in all (debits
    // less credits of its months, beside the demo's own postings).
    Currency Ledger(int cust) { return MovedInAll(cust); }
    // The customers' ledger as rows with movements ("cust yyyymm S d/c T d/c E d/c").
    QStringList CustLedgerRows()
    {
        QStringList out;
        for (const QVariantList& r : server->Query(QStringLiteral(
                 "SELECT Cust_id, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, "
                 "End_debits, End_credits FROM Cust_ledger WHERE Trans_debits <> 0 OR Trans_credits <> 0 "
                 "ORDER BY Cust_id, Year_id, Month_id")).rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << Currency::fromDouble(v.toDouble()).toString();
            out << cells.join(u' ');
        }
        return out;
    }
    // The ledger as the server rebuilds it from the documents (it is rebuilt).
    QStringList RebuiltCustLedgerRows()
    {
        Administrator().RecalcCustLedger();
        return CustLedgerRows();
    }
    int Count(const QString& table, const QString& where)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }
    int Locks(const QString& where) { return Count(QStringLiteral("OpenedSynchForm"), where); }

    AnsweringPresenter shown;
    QList<QPointer<QWidget>> windows;
};

} // namespace ContractTestSupport
