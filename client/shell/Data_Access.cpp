/*
 * Gives the client's windows their server lookups, statements, list loading and saving. The
 * lookups encode their arguments, ask the AdminClient and leave exceptions to the caller, while
 * opening and saving a data set turn failures into message boxes. OpenQuery ties a data set to a
 * RemoteDataSetProvider; ApplyAndRefresh later tests for that provider type to choose between a
 * batch sent to the server and changes applied in place. It copies the typed record before saving,
 * so that a refused save can put it back into editing. The balance, branch and drop-list routines
 * are built on these calls and take over their error behaviour.
 */
#include "Data_Access.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Remote_Provider.h"
#include "RpcErrors.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"

#include "ClientDataSet.h"
#include "Field.h"

#include <QDate>
#include <QPointer>

namespace Data_AccessImpl {

using WireText::encodeLP;
using WireText::encodeUrlLP;

// A lookup's answer as an amount. The server writes numbers in C-locale form
// (a whole real without decimals), which both ends read alike.
Currency AmountOf(const QString& text)
{
    // Currency's own parser goes first because a double cannot hold every decimal fraction
    // exactly; the double below is only the second try.
    if (const auto c = Currency::parse(text))
        return *c;
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return Currency::fromDouble(d);
}

} // namespace Data_AccessImpl

const QString AdoDropListProvider = QStringLiteral("ProvNameQs142sd");
const QString FixedDropListProvider = QStringLiteral("ProvNamexQ12sd");

// Names travel through encodeLP and the criteria through encodeUrlLP; the DMax, DMin and DSum
// calls below keep the same split. FieldName may be an expression: CustBalance passes a
// subtraction.
QVariant ServerDLookup(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().DLookup(encodeLP(TableName), encodeLP(FieldName), encodeUrlLP(Criteria));
}

QVariant ServerDMax(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().DMax(encodeLP(TableName), encodeLP(FieldName), encodeUrlLP(Criteria));
}

QVariant ServerDMin(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().DMin(encodeLP(TableName), encodeLP(FieldName), encodeUrlLP(Criteria));
}

QVariant ServerGetNextID(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().Get_Next_ID(encodeLP(TableName), encodeLP(FieldName), encodeLP(Criteria));
}

int ServerDCount(const QString& TableName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().DCount(encodeLP(TableName), encodeUrlLP(Criteria));
}

Currency ServerDSum(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    using namespace Data_AccessImpl;
    return AdminClient().DSum(encodeLP(TableName), encodeLP(FieldName), encodeUrlLP(Criteria));
}

bool ServerExec(const QString& SQL)
{
    // The client is held in one reference so that the error text is read from the same object that
    // ran the statement, straight after the failure.
    TMethodAdminClient& admin = AdminClient();
    const bool ok = admin.Exec(WireText::encodeUrlLP(SQL));
    if (!ok)
        ShowError(admin.ErrorMessage());
    return ok;
}

void OpenQuery(ClientDataSet& DataSet, const QString& ProviderName, const QString& SQL, const QString&)
{
    using namespace Data_AccessImpl;
    try {
        // Closing comes first: the old rows must be gone before another provider is attached, and
        // a failure further down then leaves no stale list on display.
        DataSet.close();
        // Each open makes a new provider on the channel that ServerChannel() returns at that
        // moment, so a data set opened again uses the current link.
        auto provider = std::make_shared<RemoteDataSetProvider>(ServerChannel(), ProviderName);
        // The text and the fetch share one round trip. A refused text must not
        // leave the provider's previous SQL to open: its rows are then not used.
        provider->sendBeforeNextFetch(
            TMethodAdminClient::SetProviderSQLEncrCall(encodeLP(ProviderName), encodeUrlLP(SQL), QString()),
            [](const RpcReply& reply) {
                // A refusal arrives as a plain false, so its reason is fetched from the
                // AdminClient. The exception stops the open and ends in the general handler below,
                // which closes the data set and shows the text.
                if (!reply.resultValue().toBool())
                    throw EDatabaseError(AdminClient().ErrorMessage());
            });
        DataSet.setProvider(provider);
        DataSet.open();
    } catch (const ERpcConnectionError& e) {
        // The connection's own text, in the interface language, says it all.
        try {
            // The close has its own try so that a second error cannot replace the first one or
            // escape to the caller.
            DataSet.close();
        } catch (const Exception&) {
        }
        ShowError(e.message());
    } catch (const Exception& e) {
        try {
            DataSet.close();
        } catch (const Exception&) {
        }
        ShowError(QStringLiteral(" ") + e.className() + QStringLiteral(" __ Error: ") + e.message());
    }
}

namespace Data_AccessImpl {

// What the clerk typed into the current record, saved by a post and not yet applied.
struct TTypedRecord {
    bool kept = false;
    bool inserted = false;
    // The fields are held through QPointer because one may be destroyed between the copy and
    // putBack; such an entry turns null and is skipped.
    QList<QPair<QPointer<Field>, QVariant>> values;
};

// Must run before the changes are applied or cancelled, since it reads the update status and
// values from the live record. An inactive or empty data set, or a current record without changes,
// gives kept = false, and putBack then only cancels.
TTypedRecord typedRecord(const ClientDataSet& DataSet)
{
    TTypedRecord typed;
    if (!DataSet.active() || DataSet.isEmpty())
        return typed;
    const ClientDataSet::UpdateStatus status = DataSet.updateStatus();
    if (status != ClientDataSet::UpdateStatus::Inserted && status != ClientDataSet::UpdateStatus::Modified)
        return typed;
    typed.kept = true;
    typed.inserted = status == ClientDataSet::UpdateStatus::Inserted;
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        Field* f = DataSet.field(i);
        // Only fields of kind Data are copied; the other kinds are not typed input to be put back.
        if (f->fieldKind() == Field::Kind::Data)
            typed.values.append({QPointer<Field>(f), f->value()});
    }
    return typed;
}

// The refused changes leave the change log, and the record is back in edit (insert) state with what was
// typed, as it was before Save: Save sends it again, Cancel drops it.
void putBack(ClientDataSet& DataSet, const TTypedRecord& typed)
{
    // Cancelling has to come before append or edit: otherwise the refused change would stay in the
    // log next to the one being typed again.
    DataSet.cancelUpdates();
    if (!typed.kept)
        return;
    // A cancelled insert no longer has a row, so a new one is appended; a modified record still
    // exists and is edited again.
    if (typed.inserted)
        DataSet.append();
    else
        DataSet.edit();
    for (const auto& [field, value] : typed.values)
        if (field && !field->readOnly())
            field->setValue(value);
}

} // namespace Data_AccessImpl

QString RecordChangedElsewhereText()
{
    return TSaveRunner::ChangedElsewhereText();
}

void ApplyAndRefresh(ClientDataSet& DataSet, const QString& ProviderName)
{
    using namespace Data_AccessImpl;
    // Taken before anything is sent, because both failure paths below need the values after the
    // change log has been cancelled.
    const TTypedRecord typed = typedRecord(DataSet);
    // Errors while restoring are swallowed so that the message about the save itself still reaches
    // the user.
    const auto putTypingBack = [&] {
        try {
            putBack(DataSet, typed);
        } catch (const Exception&) {
        }
    };
    if (dynamic_cast<RemoteDataSetProvider*>(DataSet.provider())) {
        // As a batch of its one step: a save whose answer the connection lost
        // is found out, never applied twice (Atomic_Batch.h); its ends are
        // said as every window's save says them.
        bool saved = false;
        try {
            TAtomicBatch batch;
            batch.ApplyUpdates(DataSet);
            // The runner calls putTypingBack when the save fails and reports the outcome itself,
            // so this branch shows no box of its own for a failed run.
            saved = TSaveRunner(batch).OnFailure(putTypingBack).Run();
        } catch (const EAbort&) {
            // EAbort must be caught ahead of the general handler, which would otherwise put the
            // typing back and show a box for a deliberate silent stop.
            throw;
        } catch (const Exception& e) {
            // The batch could not even be made: as refused.
            putTypingBack();
            ShowError(TSaveRunner::ErrorText(e.message()));
            return;
        }
        // Saved: what the provider reads again cannot take the save back.
        if (saved)
            RefreshProviderAfterSave(ProviderName);
        return;
    }
    // A data set of the workstation's own (no server behind it) applies in place.
    try {
        // Zero is the number of errors tolerated: the first one makes the whole apply fail.
        DataSet.applyUpdates(0);
    } catch (const Exception& e) {
        putTypingBack();
        // The kind of refusal is recognised from the message text. The typing is already back at
        // this point, so declining the reload leaves the record in editing.
        if (TSaveRunner::IsChangedElsewhere(e.message()))
            TSaveRunner::OfferReload({&DataSet});
        else
            ShowError(TSaveRunner::ErrorText(e.message()));
    }
}

void RefreshAndLocate(ClientDataSet& DataSet, const QString& KeyFields, const QVariant& KeyValues)
{
    try {
        // If the refresh throws, locate is skipped. A key that is not found is no error here, as
        // locate's result is not looked at.
        DataSet.refresh();
        DataSet.locate(KeyFields, KeyValues);
    } catch (const Exception&) {
    }
}

Currency CustBalance(qint16 Year, qint16 Month, Currency CustID)
{
    using namespace Data_AccessImpl;
    // True when exactly one of the two is zero: year 2024 with month 0 is refused, while 0 with 0
    // goes on to the customer's own row.
    if ((Year == 0) != (Month == 0)) {
        ShowError(QStringLiteral("[CustBalance]\r\n")
                  + ArabicOrEnglish(QStringLiteral("يجب إهمال إدخال رقم العام والشهر أو إدخالهما معاً."),
                                    QStringLiteral("You can ignore both year and month or specify both of them.")));
        return Currency();
    }
    if (Year != 0) {
        const QString criteria = QStringLiteral("(Cust_id=") + CustID.toString() + QStringLiteral(") And ")
                                 + QStringLiteral("(Year_id=") + QString::number(Year) + QStringLiteral(") And ")
                                 + QStringLiteral("(Month_id=") + QString::number(Month) + QStringLiteral(")");
        // The server does the subtraction, so one lookup brings the finished balance as text.
        return AmountOf(ServerDLookup(QStringLiteral("Cust_ledger"), QStringLiteral("End_debits - End_credits"), criteria)
                            .toString());
    }
    return AmountOf(ServerDLookup(QStringLiteral("Customers"), QStringLiteral("Debits - Credits"),
                                  QStringLiteral("Item_id=") + CustID.toString())
                        .toString());
}

namespace Data_AccessImpl {

QString BalanceText(Currency Amount)
{
    // The sign becomes a word: -250 is written as the amount 250 followed by Creditor, +250 as 250
    // followed by Debitor. Zero matches neither test and gives the empty text.
    if (Amount < Currency())
        return Amounts::AmountText(-Amount, false) + u' ' + ArabicOrEnglish(QStringLiteral("دائن"), QStringLiteral("Creditor"));
    if (Currency() < Amount)
        return Amounts::AmountText(Amount, false) + u' ' + ArabicOrEnglish(QStringLiteral("مدين"), QStringLiteral("Debitor"));
    return QString();
}

} // namespace Data_AccessImpl

QString CustBalanceStr(qint16 Year, qint16 Month, Currency CustID)
{
    // A refused year and month pair comes back as 0, so after its error box the text here is
    // empty.
    return Data_AccessImpl::BalanceText(CustBalance(Year, Month, CustID));
}

QString BalanceStr(Currency Amount)
{
    // Unlike CustBalanceStr, this one also writes the amount and today's date to the log.
    AppendLogLine(QStringLiteral("= BalanceStr (") + Amount.toString() + QStringLiteral("):")
                  + QDate::currentDate().toString(QStringLiteral("d/M/yyyy")));
    return Data_AccessImpl::BalanceText(Amount);
}

void GetAllowedBranchesList(QString& List)
{
    ClientDataSet ds;
    OpenQuery(ds, QStringLiteral("GetAllowedBranchesList"),
              QStringLiteral("Select * From Branch_user Where (User_id = ") + QString::number(CurrentUser.User_id)
                  + QStringLiteral(")"));
    QStringList ids;
    // When OpenQuery failed it has already shown the error; the data set is closed, ids stays
    // empty and the result is "0", as for a user without branches.
    if (ds.active()) {
        Field* branch = ds.fieldByName(QStringLiteral("Branch_id"));
        for (ds.first(); !ds.eof(); ds.next())
            ids << branch->asString();
    }
    if (ids.isEmpty())
        List = QStringLiteral("0");
    else
        List += ids.join(u',');
}

void AddCondition(const QString& Condition, QString& Where, bool UseAnd)
{
    JoinCondition(Condition, Where, UseAnd);
}

void DefaultNullFields(const QList<Field*>& Fields, const QVariant& Value)
{
    // Null pointers in the list are skipped, and fields that already hold a value keep it.
    for (Field* f : Fields)
        if (f && f->isNull())
            f->setValue(Value);
}

const QStringList& TDropListItems::Items() const
{
    // The language is looked up at each call. The reference points into this object, which must
    // outlive its use.
    return ApplicationIsRightToLeft() ? ItemsA : ItemsE;
}

TDropListItems DropListItems(const QString& ProviderName, const QString& SQL, const QString& KeyField,
                             const QString& EnglishField, const QString& ArabicField)
{
    TDropListItems items;
    ClientDataSet ds;
    OpenQuery(ds, ProviderName, SQL);
    if (!ds.active())
        return items;
    try {
        Field* key = ds.fieldByName(KeyField);
        Field* english = ds.fieldByName(EnglishField);
        Field* arabic = ds.fieldByName(ArabicField);
        // All three lists grow together, one entry per row, so the same index gives a row's two
        // texts and its key.
        for (ds.first(); !ds.eof(); ds.next()) {
            const QString k = key->asString();
            items.ItemsA << k + QStringLiteral(": ") + arabic->asString();
            items.ItemsE << k + QStringLiteral(": ") + english->asString();
            items.Values << k;
        }
    } catch (const Exception& e) {
        ShowError(QStringLiteral(" ") + e.className() + QStringLiteral(" __ Error: ") + e.message());
        // A new empty object is returned, not the half-filled one, so that a drop list never shows
        // only part of its rows.
        return TDropListItems();
    }
    return items;
}
