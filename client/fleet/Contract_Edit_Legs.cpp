// Unit Contract_Edit, the tour legs of a tour contract: the rows of
// Contracts_b in the grid of pTour, each one trip of the vehicle at the price
// the tour price list gives. The customer's ledger follows the legs: after a
// leg is saved or deleted the contract's net rent is recomputed and the
// difference to what the ledger carries is posted.
#include "Contract_Edit.h"

#include "Atomic_Batch.h"
#include "Document_Batches.h"
#include "Server_Classes.h"
#include "WireText.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Data_Access.h"
#include "T11_Controls_Form.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"
#include "Common_Types_Registries.h"

namespace Contract_Edit_Legs {

QString PermissionText()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                           QStringLiteral("You do not have permission to do this task"));
}

bool Editing(const ClientDataSet* ds)
{
    return ds->active() && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
}

// The end area of the leg before Row (0 when there is none).
int PreviousEnd(int ContractId, int Row)
{
    return ServerDMax(QStringLiteral("Contracts_b"), QStringLiteral("To_Place"),
                      "Contract_id = " + QString::number(ContractId) + " And Row_id = -1 + " + QString::number(Row))
        .toInt();
}

} // namespace Contract_Edit_Legs

void TContractEdit::AddLeg()
{
    if (!db2->active()) {
        // A new tour contract has no legs until its first save opens them.
        PostContractIfEditing();
        if (!db2->active())
            return;
    }
    if (db2->state() != DataSetState::Insert)
        db2->insert();
    int T = 0;
    const int row = db2->fieldByName(QStringLiteral("Row_id"))->asInteger();
    const int vehicle = Contract.Vehicle_id > 0 ? Contract.Vehicle_id : m_vehicleId;
    if (!SetupData.AllowSequenceTours || row < 2)
        SelectTour(vehicle, T);
    else
        SelectTourFrom(vehicle, Contract_Edit_Legs::PreviousEnd(Contract.Contract_id, row), T);
    if (T > 0) {
        if (db2->state() == DataSetState::Browse)
            db2->edit();
        db2->fieldByName(QStringLiteral("Travel_id"))->setAsInteger(T);
    }
}

void TContractEdit::ValidateLeg()
{
    Field* cost = db2->fieldByName(QStringLiteral("Cost"));
    DefaultNullFields({cost}, 0);
    if (db2->fieldByName(QStringLiteral("Travel_id"))->asInteger() < 1)
        ShowErrorAndAbort(Fx->GetStr(28));
    const int row = db2->fieldByName(QStringLiteral("Row_id"))->asInteger();
    if (row > 1) {
        const int p = Contract_Edit_Legs::PreviousEnd(Contract.Contract_id, row);
        if (p > 0 && p != db2->fieldByName(QStringLiteral("From_Place"))->asInteger())
            ShowErrorAndAbort(Fx->GetStr(15));
    }
}

void TContractEdit::db22NewRecord()
{
    db2->fieldByName(QStringLiteral("Contract_id"))->setAsInteger(Contract.Contract_id);
    db2->fieldByName(QStringLiteral("Row_id"))
        ->setAsInteger(ServerGetNextID(QStringLiteral("Contracts_b"), QStringLiteral("Row_id"),
                                       "Contract_id=" + QString::number(Contract.Contract_id))
                           .toInt());
}

void TContractEdit::db22BeforeInsertOrEdit(const char* Right)
{
    if (!HasPrivilege(QStringLiteral("Contract_Edit"), QString::fromLatin1(Right)))
        ShowErrorAndAbort(Contract_Edit_Legs::PermissionText());
    // Pending changes of the contract are saved before a leg is touched.
    if (Contract_Edit_Legs::Editing(db))
        db->post();
    if (db->isEmpty())
        throw EAbort();
}

void TContractEdit::db22BeforePost()
{
    if (db2->state() == DataSetState::Insert)
        db2->fieldByName(QStringLiteral("Row_id"))
            ->setAsInteger(ServerGetNextID(QStringLiteral("Contracts_b"), QStringLiteral("Row_id"),
                                           "Contract_id=" + QString::number(Contract.Contract_id))
                               .toInt());
    if (SetupData.AllowSequenceTours)
        ValidateLeg();
}

bool TContractEdit::SaveLegChange(Currency Change)
{
    // The legs are the base rent of a tour: the server brings the customer's
    // ledger and the contract's totals to what the contract posts with the
    // leg as it writes it.
    Q_UNUSED(Change);
    TAtomicBatch batch;
    batch.ApplyUpdates(*db2);
    if (!RunSave(batch, -1))
        return false;
    RefreshProviderAfterSave(QStringLiteral("Contract_Editdb2"));
    ReloadContract();
    return true;
}

void TContractEdit::db22AfterPost()
{
    const TSaveScope scope{db2};
    const Field* cost = db2->fieldByName(QStringLiteral("Cost"));
    const QVariant old = cost->oldValue();
    const Currency before = old.isValid() && !old.isNull() ? old.value<Currency>() : Currency();
    if (!SaveLegChange(cost->asCurrency() - before)) {
        db2->edit();
        throw EAbort();
    }
}

void TContractEdit::db22BeforeDelete()
{
    if (!HasPrivilege(QStringLiteral("Contract_Edit"), QStringLiteral("Delete")))
        ShowErrorAndAbort(Contract_Edit_Legs::PermissionText());
    if (Contract_Edit_Legs::Editing(db))
        db->post();
    if (db->isEmpty())
        throw EAbort();
    // Only the first and the last leg: the route stays connected.
    const QString crit = "Contract_ID = " + QString::number(Contract.Contract_id);
    const int row = db2->fieldByName(QStringLiteral("Row_id"))->asInteger();
    if (row != ServerDMax(QStringLiteral("Contracts_b"), QStringLiteral("Row_ID"), crit).toInt() &&
        row != ServerDMin(QStringLiteral("Contracts_b"), QStringLiteral("Row_ID"), crit).toInt())
        ShowErrorAndAbort(Fx->GetStr(7));
    m_deletedLegCost = db2->fieldByName(QStringLiteral("Cost"))->asCurrency();
}

void TContractEdit::db22AfterDelete()
{
    bool saved = false;
    try {
        saved = SaveLegChange(-m_deletedLegCost);
    } catch (...) {
        // Not deleted on the server (it may be the one missing): the leg stays in the window.
        guarded([this] { db2->cancelUpdates(); });
        throw;
    }
    if (!saved) {
        // The server kept the leg: so does the window.
        db2->cancelUpdates();
        return;
    }
}

void TContractEdit::db22CalcFields()
{
    const int travel = db2->fieldByName(QStringLiteral("Travel_id"))->asInteger();
    if (travel <= 0)
        return;
    const int vehicle = Contract.Vehicle_id > 0 ? Contract.Vehicle_id : m_vehicleId;
    const QString crit = "Item_id = " + QString::number(travel) + " And Vehicle_id = " + QString::number(vehicle);
    const QString from = ServerDLookup(QStringLiteral("Travels_price"), QStringLiteral("AreaFrom_id"), crit).toString();
    const QString to = ServerDLookup(QStringLiteral("Travels_price"), QStringLiteral("AreaTo_id"), crit).toString();
    auto name = [](const QString& area, const char* column) {
        // "0": no such price or area.
        if (area.toInt() == 0)
            return QString();
        return ServerDLookup(QStringLiteral("Areas"), QString::fromLatin1(column), "Item_id = " + area).toString();
    };
    db2->fieldByName(QStringLiteral("FromAreaA"))->setAsString(name(from, "Name_a"));
    db2->fieldByName(QStringLiteral("FromAreaE"))->setAsString(name(from, "Name_e"));
    db2->fieldByName(QStringLiteral("ToAreaA"))->setAsString(name(to, "Name_a"));
    db2->fieldByName(QStringLiteral("ToAreaE"))->setAsString(name(to, "Name_e"));
}

void TContractEdit::db2Field_Change()
{
    const int travel = db2->fieldByName(QStringLiteral("Travel_id"))->asInteger();
    if (travel <= 0)
        return;
    const int vehicle = Contract.Vehicle_id > 0 ? Contract.Vehicle_id : m_vehicleId;
    const QString crit = "Item_id = " + QString::number(travel) + " And Vehicle_id = " + QString::number(vehicle);
    const std::pair<const char*, const char*> copies[] = {
        {"From_Place", "AreaFrom_id"}, {"To_Place", "AreaTo_id"}, {"Cost", "Cost"}, {"Kms", "Kms"}};
    for (const auto& [field, column] : copies)
        db2->fieldByName(QString::fromLatin1(field))
            ->setAsString(ServerDLookup(QStringLiteral("Travels_price"), QString::fromLatin1(column), crit).toString());
}

bool TContractEdit::GridKey(int Key)
{
    const bool character = Key >= Qt::Key_Space && Key < Qt::Key_Escape;
    if (!character && Key != Qt::Key_Backspace)
        return false;
    PostContractIfEditing();
    if (!db->active() || db->isEmpty())
        return true;
    if (Key == Qt::Key_Space) {
        AddLeg();
        return true;
    }
    switch (G->SelectedIndex()) {
    case 0:  // tour number
    case 3:  // cost
        return character && !(Key >= Qt::Key_0 && Key <= Qt::Key_9);
    case 1:  // area names
    case 2:
        return true;
    default:
        return false;
    }
}
