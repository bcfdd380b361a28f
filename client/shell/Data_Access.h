#pragma once
// Unit Master_Layout, the data-access layer: the routines every window of the
// client reads and writes server data with. They work through the current
// server link (Server_Link.h) and put every text argument into its wire
// form themselves (Server_Classes.h), so callers pass plain SQL and names.
//
// Two error styles, as the windows expect them:
//  - the lookups, counts, sums and ServerGetNextID let every error reach the
//    caller (a failing statement inside the server's lookup answers "0");
//  - ServerExec, OpenQuery and ApplyAndRefresh show the error (ShowError) and
//    return normally.
//
// A window's list:
//
//   ClientDataSet cds;                                         // the window owns it
//   OpenQuery(cds, "Customers_List", "Select * From Customers Where Name_a Like 'علي%'");
//   cds.append(); cds.fieldByName("Item_id")->setValue(ServerGetNextID("Customers", "Item_id", ""));
//   ... cds.post();
//   ApplyAndRefresh(cds, "Customers_List");                     // writes, or says why and keeps the typing
//   RefreshAndLocate(cds, "Item_id", 12);                       // rows again, back on record 12
//
// A detail follows its master through the data set itself:
//
//   detail.setMasterSource(&masterSource, "Item_id", "Maker_id");
//   OpenQuery(detail, "Models", "Select * From VehicleModels Where Maker_id = :Item_id");
//
// The drop-list fills have a QtCore core (DropListItems) that any drop list
// can take its items from; Data_Access_Widgets.h fills the library's lookup
// combos with it.

#include "ClientDataSet.h"
#include "Currency.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// ---- Lookups (errors reach the caller) ------------------------------------

// The text of the first value (a string variant); "0" when no row matches or
// the value is null.
QVariant ServerDLookup(const QString& TableName, const QString& FieldName, const QString& Criteria);
QVariant ServerDMax(const QString& TableName, const QString& FieldName, const QString& Criteria);
QVariant ServerDMin(const QString& TableName, const QString& FieldName, const QString& Criteria);
// The next free value of an Integer key field (an int variant); Criteria
// travels as letter pairs only, as it always did.
QVariant ServerGetNextID(const QString& TableName, const QString& FieldName, const QString& Criteria);
int ServerDCount(const QString& TableName, const QString& Criteria);
Currency ServerDSum(const QString& TableName, const QString& FieldName, const QString& Criteria);

// ---- Statements and data sets (errors shown) ------------------------------

// Runs the INSERT, UPDATE and DELETE statements of SQL (one transaction on the
// server); False after showing the server's text.
bool ServerExec(const QString& SQL);
// Closes the data set, points it at the session's provider ProviderName with
// this SQL and opens it. On any failure (the SQL refused or failing) one box
// " <class> __ Error: <message>" (a lost connection: its own text) and the
// data set stays closed. The fourth argument is not used.
void OpenQuery(ClientDataSet& DataSet, const QString& ProviderName, const QString& SQL,
               const QString& Unused = QString());
// Applies the data set's pending changes (no error tolerated) as a save of
// one step through the save runner (Save_Runner.h), which says every end of
// it as every window's save says it, then asks the server to requery the
// provider. A refused save keeps what was typed: the record is back in edit
// (or insert) state with the typed values, for Save to send again or Cancel
// to drop; a refusal because another user or workstation changed or deleted
// the record meanwhile says so in the interface language and offers to reload
// the record (Yes: the typing is dropped and the record shows what the server
// holds); any other refusal shows "Error: " + the server's text. A lost
// connection refused nothing: its text is shown and the record stays in edit
// (insert) state with the typed values, for Save to send once the server is
// back; a save whose answer was lost is found out, never applied twice
// (Atomic_Batch.h).
void ApplyAndRefresh(ClientDataSet& DataSet, const QString& ProviderName);
// The question of a save refused because the record changed meanwhile
// (TSaveRunner::ChangedElsewhereText).
QString RecordChangedElsewhereText();
// Rows again from the provider, then the first record whose KeyFields
// ("A;B") equal KeyValues (one value or a QVariantList). Every error is
// swallowed; the cursor then stays where the refresh left it.
void RefreshAndLocate(ClientDataSet& DataSet, const QString& KeyFields, const QVariant& KeyValues);

// ---- Built on them --------------------------------------------------------

// The customer's balance (debits - credits): of the ledger month when Year and
// Month are both given, else of the customer's row. Only one of them given
// shows "[CustBalance]" with the reason and gives 0 without asking the server.
Currency CustBalance(qint16 Year, qint16 Month, Currency CustID);
// "<amount> Debitor" / "<amount> Creditor" (Arabic in the Arabic interface),
// "" for 0.
QString CustBalanceStr(qint16 Year, qint16 Month, Currency CustID);
QString BalanceStr(Currency Amount);
// The current user's branches ("3,1" in row order) appended to List; "0" when
// there is none (callers put it in an "in (…)" condition).
void GetAllowedBranchesList(QString& List);
// Appends "(" + Condition + ")" to Where, after " And " (UseAnd) or " Or "
// when Where is not blank; a blank Condition changes nothing.
void AddCondition(const QString& Condition, QString& Where, bool UseAnd);
// Every null field of the list gets Value (the data set must be in edit or insert state).
void DefaultNullFields(const QList<Field*>& Fields, const QVariant& Value);

// The items of a drop list filled from SQL: per row the text
// "<key>: <name>" in each language and the key as the value.
struct TDropListItems {
    QStringList ItemsA;  // with the ArabicField names
    QStringList ItemsE;  // with the EnglishField names
    QStringList Values;  // the KeyField values as text
    // The texts of the application's language.
    const QStringList& Items() const;
};
// Opens the SQL through OpenQuery on the provider and reads its rows; an error
// is shown as OpenQuery shows it and gives no items.
TDropListItems DropListItems(const QString& ProviderName, const QString& SQL, const QString& KeyField,
                             const QString& EnglishField, const QString& ArabicField);
// The providers of the two drop-list fills (FillAdoDropList, FillFixedDropList).
extern const QString AdoDropListProvider;    // "ProvNameQs142sd"
extern const QString FixedDropListProvider;  // "ProvNamexQ12sd"
