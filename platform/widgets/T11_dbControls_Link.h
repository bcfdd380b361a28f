#pragma once
// What the data-aware controls share: the field link (a control's binding to one field of the current
// record of a data source), the form component's view of a window's client data sets, and the guard that
// keeps a data set's controls disabled only for the length of a walk over its records.
//
//     link.setDataSource(ds);
//     link.setFieldName("Name_a");
//     link.onDataChange = [this] { setText(link.field() ? link.field()->displayText() : QString()); };
//     link.onUpdateData = [this] { link.field()->setText(text()); };
//     ... on typing:  if (!link.edit()) refuse the key; else link.modified();
//     ... on leaving: link.updateRecord();   // may throw the field's error

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Field.h"

#include <QPointer>
#include <QString>
#include <functional>

// The binding of a control to one field. The control reads the field when the link says the record
// changed (onDataChange), and writes what the user typed when asked (onUpdateData): when it leaves, and
// before every post of the data set.
class TxFieldDataLink : public DataLink {
public:
    // control: the widget the link belongs to (its notices stop while its window is being destroyed).
    explicit TxFieldDataLink(QWidget* control = nullptr) : m_control(control) {}
    ~TxFieldDataLink() override;

    QString fieldName() const { return m_fieldName; }
    // Binds to the field of that name when the data set is active (no field when it has none).
    void setFieldName(const QString& name);
    Field* field() const { return m_field; }

    // The control's own read-only flag.
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

    // Whether the field may be changed through this link: active, a data field (not calculated, not a
    // lookup) that is not read-only, a data set that is not read-only, and the control not read-only.
    bool canModify() const;
    // What a control calls when the user starts to change the value: puts the data set into edit state
    // (through the source, which honours autoEdit) and answers whether the field may be written now. A
    // before-edit handler's exception goes to the caller.
    bool edit();
    // The control holds a value not yet written to the field.
    void modified() { m_modified = true; }
    bool isModified() const { return m_modified; }
    // Reads the field again (Esc): the typed value is dropped.
    void reset();
    // Writes a pending value into the field (onUpdateData); a field's error goes to the caller and the
    // value stays pending.
    void updateRecord();

    std::function<void()> onDataChange;      // read the field into the control
    std::function<void()> onUpdateData;      // write the control's value into the field
    std::function<void()> onActiveChange;    // the data set opened or closed, or the source changed
    std::function<void()> onEditingChange;   // the data set entered or left edit/insert state
    std::function<void()> onFocusControl;    // the field asks for its control to take the focus

protected:
    void activeChanged() override;
    void stateChanged() override;
    void dataSetChanged() override;
    void recordChanged(Field* field) override;
    void dataSetScrolled() override;
    void updateData() override;
    void focusControl(Field* field) override;

private:
    void bindField();
    void dataChange();

    bool quiet() const;

    QWidget* m_control;
    QString m_fieldName;
    QPointer<Field> m_field;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_editing = false;
};

// Whether w's window (or a widget between them) is destroying its children. A window's data set is often
// made before its controls and so destroyed first, and the notice of its closing must not reach controls
// whose siblings are already gone.
bool TxTearingDown(const QWidget* w);

// Makes the windows' client data sets known to their form component (Tx11Form): a data set in edit or
// insert state, or holding changes not applied, keeps the window from closing with FoCheckModified, and
// FoRefreshData refreshes those with a provider and nothing pending. Every data-aware control calls it;
// a program may call it at start as well. Calling it again does nothing.
void RegisterClientDataSetProbe();

// Disables a data set's controls for a walk over its records and always enables them again (also when
// the walk fails), returning to the record it started on when that record still exists.
class TxControlsDisabled {
public:
    explicit TxControlsDisabled(ClientDataSet* dataSet);
    ~TxControlsDisabled();
    TxControlsDisabled(const TxControlsDisabled&) = delete;
    TxControlsDisabled& operator=(const TxControlsDisabled&) = delete;

private:
    QPointer<ClientDataSet> m_dataSet;
    Bookmark m_bookmark;
};

// The window that holds obj (the nearest widget ancestor's window, an MDI child rather than the main
// window around it); null when obj belongs to no widget.
QWidget* TxHoldingWindow(QObject* obj);
// Closes that window through its form component when it has one (so the close checks run).
void TxCloseWindow(QWidget* window);
