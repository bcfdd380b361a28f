/*
 * Binds a control to one field and turns the data set's notices into callbacks. Opening, scrolling
 * and record notices end in dataChange, which drops the pending mark and has the control read the
 * field; updateData and the control's own call meet in updateRecord, which writes back. A control
 * calls edit() before modified(), because a notice raised on entering edit state can clear the
 * mark. The remaining functions describe client data sets to the form, guard walks over records,
 * and find and close the window holding an object.
 */
#include "T11_dbControls_Link.h"

#include "T11_Controls_Form.h"

#include <QMdiSubWindow>
#include <QWidget>

TxFieldDataLink::~TxFieldDataLink() = default;

void TxFieldDataLink::setFieldName(const QString& name)
{
    // The same name still goes through when the data set is active but no field is held, so a
    // field that could not be found earlier gets another lookup.
    if (m_fieldName == name && (m_field || !active()))
        return;
    m_fieldName = name;
    bindField();
    dataChange();
}

void TxFieldDataLink::setReadOnly(bool on) { m_readOnly = on; }

void TxFieldDataLink::bindField()
{
    Field* f = nullptr;
    if (active() && !m_fieldName.trimmed().isEmpty())
        f = dataSet()->findField(m_fieldName.trimmed());
    m_field = f;
}

bool TxFieldDataLink::canModify() const
{
    if (m_readOnly || !active() || !m_field)
        return false;
    const ClientDataSet* ds = dataSet();
    return !ds->readOnly() && m_field->fieldKind() == Field::Kind::Data && !m_field->readOnly();
}

bool TxFieldDataLink::edit()
{
    if (!canModify())
        return false;
    if (!editing())
        dataSource()->edit();
    // The source may decline to start the edit, so the answer is the state actually reached, not
    // the fact that it was asked.
    return editing();
}

void TxFieldDataLink::reset()
{
    dataChange();
}

void TxFieldDataLink::updateRecord()
{
    if (!m_modified)
        return;
    // An exception from the callback leaves before the mark is cleared, so the value stays pending
    // for the next call.
    if (onUpdateData)
        onUpdateData();
    m_modified = false;
}

bool TxFieldDataLink::quiet() const { return m_control && TxTearingDown(m_control); }

void TxFieldDataLink::dataChange()
{
    if (quiet())
        return;
    m_modified = false;
    if (onDataChange)
        onDataChange();
}

void TxFieldDataLink::activeChanged()
{
    bindField();
    // Taken before the quiet check, so stateChanged later compares with the state at this opening
    // or closing.
    m_editing = editing();
    if (quiet())
        return;
    if (onActiveChange)
        onActiveChange();
    dataChange();
}

void TxFieldDataLink::stateChanged()
{
    const bool now = editing();
    if (now == m_editing)
        return;
    m_editing = now;
    if (onEditingChange && !quiet())
        onEditingChange();
}

void TxFieldDataLink::dataSetChanged() { recordChanged(nullptr); }

void TxFieldDataLink::recordChanged(Field* field)
{
    // Fields made anew (a local data set created again) are found by name.
    if (!m_field && active())
        bindField();
    // A null field means the whole record changed; a notice about another field leaves a
    // half-typed value here alone.
    if (!field || field == m_field)
        dataChange();
}

void TxFieldDataLink::dataSetScrolled() { recordChanged(nullptr); }

void TxFieldDataLink::updateData() { updateRecord(); }

void TxFieldDataLink::focusControl(Field* field)
{
    if (field && field == m_field && onFocusControl && !quiet())
        onFocusControl();
}

bool TxTearingDown(const QWidget* w)
{
    // While a widget deletes its children, their places in its list are emptied one by one.
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (p->children().contains(nullptr))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------

void RegisterClientDataSetProbe()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Tx11Form::RegisterDataSetProbe([](QObject* o) -> std::optional<TxFormDataSet> {
        auto* ds = qobject_cast<ClientDataSet*>(o);
        if (!ds)
            return std::nullopt;
        TxFormDataSet info;
        info.name = ds->objectName();
        info.modified = ds->active() && ds->changeCount() > 0;
        info.editing = ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
        // The form may call refresh after the data set is destroyed; the guarded pointer then
        // reads null and nothing happens.
        QPointer<ClientDataSet> guard(ds);
        info.refresh = [guard] {
            // Only a data set fetched from a provider can be fetched again.
            if (guard && guard->active() && guard->provider())
                guard->refresh();
        };
        return info;
    });
}

// ---------------------------------------------------------------------------------------------------

TxControlsDisabled::TxControlsDisabled(ClientDataSet* dataSet)
    : m_dataSet(dataSet)
{
    if (!m_dataSet)
        return;
    m_dataSet->disableControls();
    if (m_dataSet->active())
        m_bookmark = m_dataSet->bookmark();
}

TxControlsDisabled::~TxControlsDisabled()
{
    if (!m_dataSet)
        return;
    // The cursor goes back while the controls are still disabled. The two steps have separate try
    // blocks so that a failed return cannot skip enableControls, and no exception leaves the
    // destructor.
    try {
        if (m_bookmark.isValid() && m_dataSet->active() && m_dataSet->bookmarkValid(m_bookmark))
            m_dataSet->gotoBookmark(m_bookmark);
    } catch (...) {
        // The record is gone or cannot be reached: the walk's end is where the cursor stays.
    }
    try {
        m_dataSet->enableControls();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------------

QWidget* TxHoldingWindow(QObject* obj)
{
    for (QObject* o = obj; o; o = o->parent()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        for (QWidget* x = w; x; x = x->parentWidget()) {
            if (Tx11Form::Of(x))
                return x;
            // For a page set as an MDI child's widget the answer is the page itself; another
            // direct child of the frame gives the frame.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(x->parentWidget()))
                return sub->widget() == x ? x : sub;
            if (x->isWindow())
                return x;
        }
    }
    return nullptr;
}

void TxCloseWindow(QWidget* window)
{
    if (!window)
        return;
    if (Tx11Form* fx = Tx11Form::Of(window)) {
        fx->Close();
        return;
    }
    // A page inside an MDI child is closed through its frame, since closing the page alone would
    // leave the frame open.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        sub->close();
        return;
    }
    window->close();
}
