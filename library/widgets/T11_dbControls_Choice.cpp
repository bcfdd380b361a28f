/*
 * Ties a check box, a radio group and a drop-down list to one data set field each, through a
 * TxFieldDataLink. readField() brings the field's value into the control when the link reports a
 * change. A change by the user first asks for edit state, and a refusal leaves or restores the old
 * selection. The check box and the radio group then mark the link as modified and have the value
 * written when the focus leaves, while the drop-down list writes to the field at once. Flags and a
 * forced value tell the controls' own updates from the user's.
 */
#include "T11_dbControls_Choice.h"

#include "T11.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QTimer>

namespace T11_dbControls_Choice_detail {

bool plain(const QKeyEvent* e)
{
    return !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool isEnterKey(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Puts the data set into edit state for a change by the user; false when the field may not change.
bool beginEdit(TxFieldDataLink& link)
{
    bool ok = false;
    guarded([&] { ok = link.edit(); });
    return ok;
}

// Writes a control's pending value when the user leaves it. On a refusal the control takes the focus
// back once the focus change is over, and the error is shown.
void writeOnLeaving(TxFieldDataLink& link, QWidget* control, QWidget* focusTarget)
{
    if (!link.isModified())
        return;
    // The text stays empty for EAbort, so the focus returns without a message; the other
    // exceptions caught here supply one.
    QString message;
    try {
        link.updateRecord();
        return;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    // The target can be deleted before the timer fires, as when a radio group rebuilds its
    // buttons, hence the QPointer. A group without buttons passes null and is itself the target.
    QPointer<QWidget> target(focusTarget ? focusTarget : control);
    QTimer::singleShot(0, control, [target, message] {
        if (target)
            target->setFocus(Qt::OtherFocusReason);
        if (!message.isEmpty())
            guarded([&] { ShowError(message); });
    });
}

QStringList entries(const QString& values)
{
    QStringList result;
    for (const QString& v : values.split(QLatin1Char(';')))
        result << v.trimmed();
    return result;
}

}  // namespace T11_dbControls_Choice_detail

void FillDropList(Tx11CustomLookupCombo* combo, const QList<TxDropListItem>& items, bool showKey)
{
    if (!combo)
        return;
    QStringList itemsA;
    QStringList itemsE;
    QStringList values;
    QSet<QString> seen;
    for (const TxDropListItem& item : items) {
        // Keys are compared in lower case because TxLookupList looks values up without regard to
        // case; of "A" and "a" only the first could be found, so the second is dropped.
        const QString key = item.value.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // With showKey the item with value "1" and text "Open" reads "1: Open"; the value list
        // keeps the bare "1". The three lists grow together, which keeps them aligned.
        const QString prefix = showKey ? item.value + QStringLiteral(": ") : QString();
        itemsA << prefix + item.textA;
        itemsE << prefix + item.textE;
        values << item.value;
    }
    combo->set_Lists(itemsA, itemsE, values);
}

// ---------------------------------------------------------------------------------------------------
// Tx11dbCheckBox

Tx11dbCheckBox::Tx11dbCheckBox(QWidget* parent)
    : Tx11CheckBox(parent)
{
    RegisterClientDataSetProbe();
    m_link.onDataChange = [this] { readField(); };
    m_link.onUpdateData = [this] { writeField(); };
    m_link.onFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
}

Tx11dbCheckBox::Tx11dbCheckBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : Tx11dbCheckBox(parent)
{
    set_Captions(captionA, captionE);
}

void Tx11dbCheckBox::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

void Tx11dbCheckBox::set_DataField(const QString& name) { m_link.setFieldName(name); }

void Tx11dbCheckBox::set_ValueChecked(const QString& values)
{
    m_valueChecked = values;
    readField();
}

void Tx11dbCheckBox::set_ValueUnchecked(const QString& values)
{
    m_valueUnchecked = values;
    readField();
}

bool Tx11dbCheckBox::StateForText(const QString& text, const QString& checkedValues, const QString& uncheckedValues)
{
    using T11_dbControls_Choice_detail::entries;
    const QString t = text.trimmed();
    for (const QString& v : entries(checkedValues)) {
        if (t.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    }
    // An unchecked entry, or no entry at all: unchecked.
    (void)uncheckedValues;
    return false;
}

void Tx11dbCheckBox::readField()
{
    // No field, a failed read and an unlisted text all show as unchecked. A Boolean field does not
    // consult the lists.
    bool on = false;
    if (Field* f = m_link.field()) {
        try {
            on = f->dataType() == DataType::Boolean ? f->asBoolean()
                                                     : StateForText(f->asString(), m_valueChecked, m_valueUnchecked);
        } catch (...) {
            on = false;
        }
    }
    set_Checked(on);
}

void Tx11dbCheckBox::writeField()
{
    Field* f = m_link.field();
    if (!f)
        return;
    if (f->dataType() == DataType::Boolean) {
        f->setAsBoolean(isChecked());
        return;
    }
    // Reading accepts each entry, writing uses the first: with "Yes;Y" a checked box writes "Yes".
    const QStringList values = T11_dbControls_Choice_detail::entries(isChecked() ? m_valueChecked : m_valueUnchecked);
    f->setText(values.value(0));
}

void Tx11dbCheckBox::nextCheckState()
{
    // A box whose data set cannot be edited ignores the click.
    if (m_link.dataSource() && !T11_dbControls_Choice_detail::beginEdit(m_link))
        return;
    // The tick changes only after edit state is reached. Entering it can make the link report a
    // change, and readField() would then put the old state back over a new tick. Without a data
    // source this is an ordinary check box.
    Tx11CheckBox::nextCheckState();
    if (m_link.dataSource())
        m_link.modified();
}

void Tx11dbCheckBox::focusOutEvent(QFocusEvent* event)
{
    Tx11CheckBox::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    T11_dbControls_Choice_detail::writeOnLeaving(m_link, this, this);
}

void Tx11dbCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && T11_dbControls_Choice_detail::plain(event) && m_link.dataSource()) {
        m_link.reset();
        event->accept();
        return;
    }
    Tx11CheckBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------
// Tx11dbRadioGroup

Tx11dbRadioGroup::Tx11dbRadioGroup(QWidget* parent)
    : QGroupBox(parent)
    , m_group(new QButtonGroup(this))
    , m_grid(new QGridLayout(this))
{
    RegisterClientDataSetProbe();
    m_grid->setContentsMargins(8, 4, 8, 4);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, guardedSlot([this](int id) { buttonClicked(id); }));
    m_link.onDataChange = [this] { readField(); };
    m_link.onUpdateData = [this] { writeField(); };
    m_link.onFocusControl = [this] {
        // ItemIndex() is -1 with nothing selected, so the first button is taken; without buttons
        // the group gets the focus itself.
        QAbstractButton* b = Button(std::max(ItemIndex(), 0));
        (b ? static_cast<QWidget*>(b) : this)->setFocus(Qt::OtherFocusReason);
    };
    // Leaving the group (the focus goes to a control outside it) writes the field.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moves between the group's own buttons are passed over. A null now, when no widget of the
        // application has the focus, counts as leaving.
        if (!old || !isAncestorOf(old) || (now && isAncestorOf(now)))
            return;
        QAbstractButton* b = Button(std::max(ItemIndex(), 0));
        T11_dbControls_Choice_detail::writeOnLeaving(m_link, this, b);
    });
}

Tx11dbRadioGroup::~Tx11dbRadioGroup()
{
    // Destroying the buttons moves the focus: the watch must not reach a group half destroyed.
    disconnect(m_focusWatch);
}

void Tx11dbRadioGroup::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

void Tx11dbRadioGroup::set_DataField(const QString& name) { m_link.setFieldName(name); }

QString Tx11dbRadioGroup::valueOf(int index) const
{
    if (index < 0 || index >= m_items.size())
        return QString();
    // A missing or blank value falls back on the item's text: items "Red", "Blue" with the single
    // value "1" stand for "1" and "Blue".
    const QString v = m_values.value(index);
    return v.isEmpty() ? m_items.at(index) : v;
}

QAbstractButton* Tx11dbRadioGroup::Button(int index) const { return m_group->button(index); }

int Tx11dbRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void Tx11dbRadioGroup::set_ItemIndex(int index)
{
    if (index < 0 || index >= m_items.size()) {
        set_Value(QString());
        return;
    }
    set_Value(valueOf(index));
}

void Tx11dbRadioGroup::set_Values(const QStringList& values)
{
    m_values = values;
    // The buttons stand for other values now: the selection is made again.
    const QString value = m_value;
    // set_Value() returns early on an equal value, so m_value is first replaced by a different
    // text to force a new selection. OnChange and changed() therefore run even when the value ends
    // up the same.
    m_value = QStringLiteral("\x01");
    if (m_link.field())
        readField();
    else
        set_Value(value);
}

void Tx11dbRadioGroup::set_Columns(int columns)
{
    m_columns = std::max(1, columns);
    rebuildButtons();
}

void Tx11dbRadioGroup::set_Items(const QStringList& items)
{
    m_items = items;
    rebuildButtons();
}

void Tx11dbRadioGroup::rebuildButtons()
{
    const auto old = m_group->buttons();
    for (QAbstractButton* b : old) {
        m_group->removeButton(b);
        delete b;
    }
    // As the platform's group: column by column, each as tall as the first.
    const int count = int(m_items.size());
    // Rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so the item at index 4 lands in
    // row 1, column 1, counted from 0.
    const int perColumn = std::max(1, (count + m_columns - 1) / m_columns);
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(m_items.at(i), this);
        b->installEventFilter(this);
        // The button's id is its index in m_items; ItemIndex(), valueOf() and buttonClicked() rely
        // on that.
        m_group->addButton(b, i);
        m_grid->addWidget(b, i % perColumn, i / perColumn);
    }
    // The same value stays selected.
    const QString value = m_value;
    m_value = QStringLiteral("\x01");
    m_settingValue = true;
    const int index = [&] {
        for (int i = 0; i < count; ++i) {
            if (valueOf(i) == value)
                return i;
        }
        return -1;
    }();
    if (index >= 0)
        m_group->button(index)->setChecked(true);
    // The value is kept even when no button stands for it, so a later list that contains it gets
    // its button checked.
    m_value = value;
    m_settingValue = false;
}

void Tx11dbRadioGroup::set_Value(const QString& value)
{
    if (value == m_value)
        return;
    int index = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (valueOf(i) == value) {
            index = i;
            break;
        }
    }
    m_settingValue = true;
    QAbstractButton* old = m_group->checkedButton();
    // The focus follows the selection only if it was on the old button, so reading a record does
    // not pull it from another control.
    const bool hadFocus = old && old->hasFocus();
    if (index >= 0) {
        m_group->button(index)->setChecked(true);
        if (hadFocus)
            m_group->button(index)->setFocus(Qt::OtherFocusReason);
    } else if (old) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for that one step.
        m_group->setExclusive(false);
        old->setChecked(false);
        m_group->setExclusive(true);
    }
    m_settingValue = false;
    // Stored before the notices go out, so a handler reads the new value. A value without a button
    // is stored too, and writeField() would write it back unchanged. Notices follow a field read
    // as well as a click.
    m_value = value;
    if (OnChange)
        OnChange(this);
    emit changed();
}

void Tx11dbRadioGroup::buttonClicked(int index)
{
    if (m_settingValue)
        return;
    // A selection the data set cannot take (it cannot be edited now) is taken back.
    if (m_link.dataSource() && !(m_link.editing() && m_link.canModify())
        && !T11_dbControls_Choice_detail::beginEdit(m_link)) {
        // Qt has already checked the clicked button, while m_value still holds the former value.
        // Replacing m_value makes set_Value() run through and check the former button again.
        const QString old = m_value;
        m_value = QStringLiteral("\x01");
        set_Value(old);
        return;
    }
    if (index >= 0)
        set_Value(valueOf(index));
    if (m_link.editing())
        m_link.modified();
}

void Tx11dbRadioGroup::readField()
{
    QString v;
    if (Field* f = m_link.field()) {
        try {
            v = f->text();
        } catch (...) {
        }
    }
    set_Value(v);
}

void Tx11dbRadioGroup::writeField()
{
    if (Field* f = m_link.field())
        f->setText(m_value);
}

bool Tx11dbRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    // A button can be selected only when the data set can be put into edit state.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !m_link.dataSource())
        return QGroupBox::eventFilter(watched, event);
    // These presses can change the selection; the arrow keys count because in an exclusive group
    // they check the neighbouring button.
    bool selects = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        selects = key == Qt::Key_Space || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left
                  || key == Qt::Key_Right;
    }
    if (selects && !(m_link.editing() && m_link.canModify()) && !T11_dbControls_Choice_detail::beginEdit(m_link)) {
        QApplication::beep();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (T11_dbControls_Choice_detail::isEnterKey(ke)) {
            focusNextChild();
            return true;
        }
        if (ke->key() == Qt::Key_Escape && T11_dbControls_Choice_detail::plain(ke)) {
            m_link.reset();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void Tx11dbRadioGroup::keyPressEvent(QKeyEvent* event)
{
    if (T11_dbControls_Choice_detail::isEnterKey(event)) {
        focusNextChild();
        event->accept();
        return;
    }
    QGroupBox::keyPressEvent(event);
}

void Tx11dbRadioGroup::set_Caption_a(const QString& s)
{
    m_pair.captionA = s;
    if (isRightToLeft())
        setTitle(s);
}

void Tx11dbRadioGroup::set_Caption_e(const QString& s)
{
    m_pair.captionE = s;
    if (!isRightToLeft())
        setTitle(s);
}

void Tx11dbRadioGroup::set_Captions(const QString& captionA, const QString& captionE)
{
    m_pair.captionA = captionA;
    m_pair.captionE = captionE;
    setTitle(isRightToLeft() ? captionA : captionE);
}

void Tx11dbRadioGroup::set_Font_a(const QFont& f)
{
    m_pair.fontA = f;
    if (isRightToLeft())
        setFont(f);
}

void Tx11dbRadioGroup::set_Font_e(const QFont& f)
{
    m_pair.fontE = f;
    if (!isRightToLeft())
        setFont(f);
}

void Tx11dbRadioGroup::set_Items_a(const QStringList& items)
{
    // Both languages share m_values. Where a value is blank the text itself is the value, so such
    // a selection is not found again under the other language unless the two texts are equal.
    m_itemsA = items;
    if (isRightToLeft())
        set_Items(items);
}

void Tx11dbRadioGroup::set_Items_e(const QStringList& items)
{
    m_itemsE = items;
    if (!isRightToLeft())
        set_Items(items);
}

void Tx11dbRadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setTitle(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
    // The buttons of the language, also when that list is empty.
    set_Items(rtl ? m_itemsA : m_itemsE);
}

// ---------------------------------------------------------------------------------------------------
// Tx11dbFixedDropList

Tx11dbFixedDropList::Tx11dbFixedDropList(QWidget* parent)
    : Tx11CustomLookupCombo(parent)
{
    RegisterClientDataSetProbe();
    set_LimitToList(true);
    m_link.onDataChange = [this] { readField(); };
    m_link.onFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
    // Both signals are needed: picking an item and typing or clearing the text can each change
    // Data(). When both fire for one choice, the comparison with m_lastData lets only the first
    // one write.
    connect(this, &QComboBox::currentIndexChanged, this, guardedSlot([this] { selectionChanged(); }));
    connect(this, &QComboBox::editTextChanged, this, guardedSlot([this] { selectionChanged(); }));
}

void Tx11dbFixedDropList::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

void Tx11dbFixedDropList::set_DataField(const QString& name) { m_link.setFieldName(name); }

void Tx11dbFixedDropList::FillFromItems(const QList<TxDropListItem>& items, bool showKey)
{
    // The flag keeps a refill from counting as a choice by the user; readField() then selects the
    // field's value among the new items.
    m_reading = true;
    FillDropList(this, items, showKey);
    m_reading = false;
    readField();
}

void Tx11dbFixedDropList::readField()
{
    if (m_writing)
        return;
    Field* f = m_link.field();
    if (!f)
        return;
    m_reading = true;
    try {
        // A Boolean is looked up as "-1" or "0", so the items must use these values to be
        // selected; null selects nothing.
        if (f->dataType() == DataType::Boolean)
            set_Data(f->isNull() ? QString() : (f->asBoolean() ? QStringLiteral("-1") : QStringLiteral("0")));
        else
            set_Data(f->asString());
    } catch (...) {
        set_Data(QString());
    }
    // Data() is taken rather than the field's text: a field value that is no item leaves Data()
    // empty, and that must not look like a change later.
    m_lastData = Data();
    m_reading = false;
}

void Tx11dbFixedDropList::selectionChanged()
{
    if (m_reading)
        return;
    const QString data = Data();
    if (data == m_lastData)
        return;
    Field* f = m_link.field();
    if (!f)
        return;
    // The record's change notices (entering edit state, the write) must not reset the choice being made.
    m_writing = true;
    // Clears m_writing on each way out, also when a field setter throws; otherwise readField()
    // would stay switched off.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_writing};
    if (!T11_dbControls_Choice_detail::beginEdit(m_link)) {
        // The value cannot change now: the list shows the field's value again.
        m_writing = false;
        // m_writing has to be off by now, as readField() returns at once while it is set.
        readField();
        return;
    }
    m_lastData = data;
    if (data.trimmed().isEmpty())
        f->clear();
    else if (f->dataType() == DataType::Boolean) {
        // The platform's text-to-Boolean: a number is True unless 0, else "True"/"False".
        bool isNumber = false;
        // "-1" gives true and "0" false, the reverse of the mapping in readField(); a text that is
        // no number goes to IsTrueText().
        const int n = data.trimmed().toInt(&isNumber);
        f->setAsBoolean(isNumber ? n != 0 : IsTrueText(data.trimmed()));
    }
    else
        f->setAsString(data);
}
