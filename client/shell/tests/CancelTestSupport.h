#pragma once
// Cancelling in a real window, as the clerk does it: the window's own Add (or a typed change of a row), a
// name typed into the record, then its Cancel button or Esc; and the same after a save the window refused.
// The database must hold what it held before, and no message may come after the refusal's own.
//
// A window is driven through its data-action buttons: every data source of the window that has an Add and
// a Cancel button is one "record set" of it (a list and its detail grid are two).

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Field.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace CancelTestSupport {

enum class Way { AddThenCancel, AddThenEsc, EditThenCancel, EditThenEsc, RefusedSaveThenCancel };

inline const char* WayName(Way w)
{
    switch (w) {
    case Way::AddThenCancel: return "add + Cancel";
    case Way::AddThenEsc: return "add + Esc";
    case Way::EditThenCancel: return "edit + Cancel";
    case Way::EditThenEsc: return "edit + Esc";
    case Way::RefusedSaveThenCancel: return "refused save + Cancel";
    }
    return "";
}

// One data-action button of a window.
struct ActionButton {
    QPointer<QWidget> widget;
    TxActionType action = atUserOnClick;
    DataSource* source = nullptr;
    std::function<void()> click;
};

inline QList<ActionButton> ActionButtons(QWidget* window)
{
    QList<ActionButton> out;
    const auto collect = [&](auto* b) { out << ActionButton{b, b->DataAction(), b->dataSource(), [b] { b->Click(); }}; };
    for (auto* b : window->findChildren<Tx11dbSpeedButton*>())
        collect(b);
    for (auto* b : window->findChildren<Tx11dbBitBtn*>())
        collect(b);
    for (auto* b : window->findChildren<Tx11dbIconButton*>())
        collect(b);
    return out;
}

// The record sets of a window: each data source with Add, Cancel and Save buttons.
struct RecordSet {
    DataSource* source = nullptr;
    ActionButton add, cancel, save;
    ClientDataSet* db() const { return source ? source->dataSet() : nullptr; }
};

inline QList<RecordSet> RecordSets(QWidget* window)
{
    std::map<DataSource*, RecordSet> by;
    for (const ActionButton& b : ActionButtons(window)) {
        if (!b.source)
            continue;
        RecordSet& r = by[b.source];
        r.source = b.source;
        if (b.action == atAdd)
            r.add = b;
        else if (b.action == atCancel)
            r.cancel = b;
        else if (b.action == atSave)
            r.save = b;
    }
    QList<RecordSet> out;
    for (auto& [source, r] : by)
        if (r.cancel.widget && r.db())
            out << r;
    return out;
}

// The record set of one data set of the window (empty when the window has no Cancel for it).
inline RecordSet RecordSetOf(QWidget* window, const ClientDataSet* db)
{
    for (const RecordSet& r : RecordSets(window))
        if (r.db() == db)
            return r;
    return {};
}

inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The field a clerk types a name into: Name_e, Name_a, else the first writable text field.
inline Field* NameField(ClientDataSet* db)
{
    for (const char* name : {"Name_e", "Name_a", "Name"})
        if (Field* f = db->findField(QString::fromLatin1(name)); f && !f->readOnly())
            return f;
    for (int i = 0; i < db->fieldCount(); ++i) {
        Field* f = db->field(i);
        if (f->fieldKind() == Field::Kind::Data && dataset::isTextType(f->dataType()) && !f->readOnly())
            return f;
    }
    // A record of amounts (a damage), or a list of numbers (weights): its amount, else its first writable
    // number that is not the key.
    if (Field* f = db->findField(QStringLiteral("Cost")); f && !f->readOnly())
        return f;
    for (int i = 1; i < db->fieldCount(); ++i) {
        Field* f = db->field(i);
        if (f->fieldKind() == Field::Kind::Data && !f->readOnly() && f->takesNumberText())
            return f;
    }
    return nullptr;
}

// Types text into the record's name: through the window's edit of that field when it shows one, else
// into the field as a grid cell does.
inline void TypeName(QWidget* window, ClientDataSet* db, const QString& text)
{
    Field* f = NameField(db);
    if (!f)
        return;
    const QString typed = dataset::isNumericType(f->dataType()) && !text.isEmpty() ? QStringLiteral("77") : text;
    for (Tx11dbEdit* e : window->findChildren<Tx11dbEdit*>()) {
        if (e->field() == f && e->isVisible() && e->isEnabled() && !e->isReadOnly()) {
            e->setFocus(Qt::OtherFocusReason);
            e->selectAll();
            if (typed.isEmpty())
                QTest::keyClick(e, Qt::Key_Delete);
            else
                QTest::keyClicks(e, typed);
            return;
        }
    }
    if (db->state() == DataSetState::Browse)
        db->edit();
    f->setAsString(typed);
}

// Esc pressed where the clerk is (the focused control, or the window), until the record is left or
// three presses went by (an edit's first Esc undoes its own text).
inline void PressEsc(QWidget* window, ClientDataSet* db)
{
    QPointer<QWidget> alive(window);
    QPointer<ClientDataSet> data(db);
    for (int i = 0; i < 3 && alive && data && data->state() != DataSetState::Browse; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_Escape);
        Settle();
    }
}

// What a window does its own way; a hook left empty takes the driver's own step. A window with its own
// Cancel and Save handlers (an administration dialog) is driven through a RecordSet built by hand, whose
// buttons' `click` press them.
struct Hooks {
    std::function<void()> change;  // a change typed into the record (else a name typed)
    std::function<void()> spoil;   // a change the window refuses to save (else a name typed and taken out)
};

// The first line where two readings of the database differ, for the failure to name it.
inline std::string FirstDifference(const QString& before, const QString& after)
{
    const QStringList a = before.split(QLatin1Char('\n')), b = after.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QString x = a.value(i), y = b.value(i);
        if (x != y)
            return (QStringLiteral("was: ") + x + QStringLiteral("\n now: ") + y).toStdString();
    }
    return {};
}

// Runs one way of cancelling on a record set; the failures name the window and the way. `messages` counts
// what the window said so far; `rows` reads the whole database.
inline void CheckCancel(QWidget* window, const RecordSet& set, Way way, const std::function<int()>& messages,
                        const std::function<QString()>& rows, const Hooks& hooks = {})
{
    ClientDataSet* db = set.db();
    SCOPED_TRACE(WayName(way));
    ASSERT_TRUE(db && db->active());
    const QString before = rows();
    const int records = db->recordCount();
    // A refused save is tried on a new record, or on a stored one where the window adds none.
    const bool adding = way == Way::AddThenCancel || way == Way::AddThenEsc
                        || (way == Way::RefusedSaveThenCancel && (set.add.widget || db->state() == DataSetState::Insert));
    if (adding && db->state() == DataSetState::Insert) {
        // A window that opens on a new record (a voucher): that record is the one cancelled.
    } else if (db->state() == DataSetState::Edit) {
        // A window that opens on a record being changed (a return of a vehicle): that record is the one
        // cancelled; it has nothing to add.
        if (way == Way::AddThenCancel || way == Way::AddThenEsc)
            return;
    } else if (adding) {
        ASSERT_TRUE(set.add.widget) << "no Add button";
        if (!set.add.widget->isEnabled())
            return;  // the clerk cannot add here now (a detail list without its parent row)
        // The clerk works in the list he adds to: its grid has the focus (a grid left for another list
        // drops a new row nobody typed into).
        for (TxCustomDBGrid* g : window->findChildren<TxCustomDBGrid*>())
            if (g->dataSource() == set.source && g->isVisible())
                g->setFocus(Qt::OtherFocusReason);
        Settle();
        const int saidBeforeAdd = messages();
        set.add.click();
        Settle();
        ASSERT_EQ(db->state(), DataSetState::Insert) << "Add said " << messages() - saidBeforeAdd << " message(s)";
    } else {
        if (db->isEmpty())
            return;  // nothing to edit here
        db->first();
    }
    const int saidBefore = messages();
    if (way == Way::RefusedSaveThenCancel) {
        // A name typed and taken out again: the record is changed, and no window saves it without a name.
        if (hooks.spoil) {
            hooks.spoil();
        } else {
            TypeName(window, db, QStringLiteral("Cancelled"));
            TypeName(window, db, QString());
        }
        ASSERT_TRUE(set.save.widget) << "no Save button";
        set.save.click();
        Settle();
        if (db->state() == DataSetState::Browse && messages() == saidBefore)
            return;  // a list that stores a row without a name (a list of numbers): no refusal to cancel after
        ASSERT_NE(db->state(), DataSetState::Browse) << "the refusal left the record";
        ASSERT_GT(messages(), saidBefore) << "the refusal was not said";
    } else {
        if (hooks.change)
            hooks.change();
        else
            TypeName(window, db, QStringLiteral("Cancelled"));
        Settle();
        ASSERT_NE(db->state(), DataSetState::Browse);
    }
    const int said = messages();
    QPointer<QWidget> alive(window);
    if (way == Way::AddThenEsc || way == Way::EditThenEsc)
        PressEsc(window, db);
    else
        set.cancel.click();
    Settle();
    if (!alive) {
        // A window whose Esc closes it in every state drops the record with it.
        EXPECT_EQ(messages(), said) << "something more was said after the cancel";
        EXPECT_EQ(FirstDifference(before, rows()), std::string()) << "the database changed";
        return;
    }
    EXPECT_EQ(db->state(), DataSetState::Browse);
    EXPECT_EQ(db->recordCount(), records);
    EXPECT_EQ(messages(), said) << "something more was said after the cancel";
    EXPECT_EQ(FirstDifference(before, rows()), std::string()) << "the database changed";
    // The record shows what is stored, not what was typed.
    if (Field* f = NameField(db); f && !db->isEmpty()) {
        EXPECT_NE(f->asString(), QStringLiteral("Cancelled"));
        EXPECT_NE(f->asString(), QStringLiteral("77"));
    }
}

} // namespace CancelTestSupport
