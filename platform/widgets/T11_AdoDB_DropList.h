#pragma once
// Tx11AdoDropList (unit T11_AdoDB): a lookup combo that fills itself from a table. The workstation never
// opens the database, so the list reads its rows through a source the data-access layer gives it (a query
// the server answers); windows and tests may fill it from entries at hand.
//
//     auto* xBranch = new Tx11AdoDropList(this);
//     xBranch->set_ListTable("Branches");
//     xBranch->set_ListKey("Item_id");
//     xBranch->set_ListField_a("Name_a");
//     xBranch->set_ListField_e("Name_e");
//     xBranch->set_ListSource(source);   // SQL text -> rows (value, Arabic name, English name)
//     xBranch->FillDataList();           // "1: Main", "2: Airport", ...
//
//     xBranch->FillFromItems({{"1", "الرئيسي", "Main"}});   // or entries at hand, no database needed

#include "T11_dbControls_Choice.h"

#include <functional>

// Runs a list statement and answers its rows as entries (the key, the Arabic and the English name).
// Throws on failure (a lost connection, SQL the server refuses).
using TxDropListSource = std::function<QList<TxDropListItem>(const QString& SQL)>;

class Tx11AdoDropList : public Tx11CustomLookupCombo {
    Q_OBJECT
public:
    explicit Tx11AdoDropList(QWidget* parent = nullptr);

    // Where the rows come from: without a source FillDataList does nothing.
    void set_ListSource(TxDropListSource source) { m_source = std::move(source); }
    bool HasListSource() const { return bool(m_source); }
    void set_ListTable(const QString& s) { m_table = s; }
    void set_ListKey(const QString& s) { m_key = s; }
    void set_ListField_a(const QString& s) { m_fieldA = s; }
    void set_ListField_e(const QString& s) { m_fieldE = s; }
    // Stored trimmed.
    void set_Criteria(const QString& s) { m_criteria = s.trimmed(); }
    void set_OrderBy(const QString& s) { m_orderBy = s; }
    void set_ShowKey(bool on) { m_showKey = on; }
    QString ListTable() const { return m_table; }
    QString ListKey() const { return m_key; }
    QString ListField_a() const { return m_fieldA; }
    QString ListField_e() const { return m_fieldE; }
    QString Criteria() const { return m_criteria; }
    QString OrderBy() const { return m_orderBy; }
    bool ShowKey() const { return m_showKey; }

    // "Select key, a, e From table[ Where criteria] Order By order-or-key"; empty while one of the table,
    // the key and the two name columns is missing. The parts are the window's own, never user text.
    QString ListSQL() const;
    // Fills the items from the source: nothing without a source or the names; an error of the source is
    // shown as "Window.List: message" and leaves the items as they were.
    void FillDataList();
    // Fills the items from entries at hand (see FillDropList).
    void FillFromItems(const QList<TxDropListItem>& items) { FillDropList(this, items, m_showKey); }

private:
    TxDropListSource m_source;
    QString m_table;
    QString m_key;
    QString m_fieldA;
    QString m_fieldE;
    QString m_criteria;
    QString m_orderBy;
    bool m_showKey = true;
};
