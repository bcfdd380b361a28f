/*
 * Connects check boxes, radio groups and drop lists to one field of a data set through a
 * TxFieldDataLink. The link's data-change callback leads to readField, which shows the field's
 * value. A user's change first has to bring the data set into edit state, and if that fails the
 * control shows the old value again. The check box and the radio group then only mark the link as
 * modified, and writeField runs when the link updates the record, at the latest on leaving the
 * control. The drop list writes straight into its field. Flags such as m_reading, m_writing and
 * m_settingValue keep the controls' own updates from being taken for changes by the user.
 */
#include "T11_dbControls_Choice.h"

#include "T11.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QLineEdit>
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
    // Stays false if edit() does not finish, so a failed attempt counts as a refusal.
    bool ok = false;
    guarded([&] { ok = link.edit(); });
    return ok;
}

// Writes a control's pending value when the user leaves it. On a refusal the control takes the focus
// back once the focus change is over, and the error is shown.
void writeOnLeaving(TxFieldDataLink& link, QWidget* control, QWidget* focusTarget)
{
    // Without a pending change, moving the focus through the control writes nothing.
    if (!link.isModified())
        return;
    QString message;
    // An EAbort leaves the message empty: the focus still comes back, but no error is shown.
    try {
        link.updateRecord();
        return;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    // The target can be a radio button that is deleted before the timer fires, hence the QPointer.
    // The control is the timer's context, so nothing runs once the control itself is gone.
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
    // Splitting keeps empty parts, so there is at least one entry: "Yes; Y" gives "Yes" and "Y",
    // and "Yes;" gives "Yes" and an empty entry, which matches a blank field text in StateForText.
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
        // Values are compared without regard to case: after "a", an entry "A" is skipped, although
        // the kept value retains its own spelling.
        const QString key = item.value.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString prefix = showKey ? item.value + QStringLiteral(": ") : QString();
        // The three lists run in parallel, position by position, so an entry has to be added to
        // all of them or to none.
        itemsA << prefix + item.textA;
        itemsE << prefix + item.textE;
        values << item.value;
    }
    combo->set_Lists(itemsA, itemsE, values);
}

// ---------------------------------------------------------------------------------------------------
// TxCheckBoxBinding, Tx11dbCheckBox

TxCheckBoxBinding::TxCheckBoxBinding(QAbstractButton* box)
    : link(box)
    , m_box(box)
{
    // The callbacks capture this binding, so it must stay at its address as long as the link can
    // call them. Tx11dbCheckBox keeps it as a member for that reason.
    RegisterClientDataSetProbe();
    link.onDataChange = [this] { readField(); };
    link.onUpdateData = [this] { writeField(); };
    link.onFocusControl = [this] { m_box->setFocus(Qt::OtherFocusReason); };
}

bool TxCheckBoxBinding::StateForText(const QString& text, const QString& checkedValues, const QString& uncheckedValues)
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

void TxCheckBoxBinding::readField()
{
    // No field, or a field whose value cannot be read, shows as unchecked.
    bool on = false;
    if (Field* f = link.field()) {
        try {
            on = f->dataType() == DataType::Boolean ? f->asBoolean() : StateForText(f->asString(), valueChecked, valueUnchecked);
        } catch (...) {
            on = false;
        }
    }
    // setChecked does not go through nextCheckState, so showing a field's value starts no edit.
    m_box->setChecked(on);
}

void TxCheckBoxBinding::writeField()
{
    Field* f = link.field();
    if (!f)
        return;
    if (f->dataType() == DataType::Boolean) {
        f->setAsBoolean(m_box->isChecked());
        return;
    }
    // With valueChecked "Yes;Y", a checked box writes "Yes", even if the field held "Y" before.
    const QStringList values = T11_dbControls_Choice_detail::entries(m_box->isChecked() ? valueChecked : valueUnchecked);
    f->setText(values.value(0));
}

bool TxCheckBoxBinding::beforeToggle()
{
    // Without a data source the box toggles freely, like an unbound one.
    return !link.dataSource() || T11_dbControls_Choice_detail::beginEdit(link);
}

void TxCheckBoxBinding::afterToggle()
{
    if (link.dataSource())
        link.modified();
}

void TxCheckBoxBinding::focusOut(QFocusEvent* event)
{
    // Switching to another window or opening a menu is not leaving the box; the pending state
    // waits until the focus goes to another control.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    T11_dbControls_Choice_detail::writeOnLeaving(link, m_box, m_box);
}

bool TxCheckBoxBinding::escape(QKeyEvent* event)
{
    // With a data source set, a plain Esc is used up even when nothing was changed, so it does not
    // reach the base class.
    if (event->key() != Qt::Key_Escape || !T11_dbControls_Choice_detail::plain(event) || !link.dataSource())
        return false;
    link.reset();
    return true;
}

Tx11dbCheckBox::Tx11dbCheckBox(QWidget* parent)
    : Tx11CheckBox(parent)
{
}

Tx11dbCheckBox::Tx11dbCheckBox(const QString& captionA, const QString& captionE, QWidget* parent)
    : Tx11dbCheckBox(parent)
{
    set_Captions(captionA, captionE);
}

void Tx11dbCheckBox::set_ValueChecked(const QString& values)
{
    m_binding.valueChecked = values;
    // The same field text can mean another state now, so the box is read again. The box takes the
    // stored state, and without a field it becomes unchecked.
    m_binding.readField();
}

void Tx11dbCheckBox::set_ValueUnchecked(const QString& values)
{
    m_binding.valueUnchecked = values;
    m_binding.readField();
}

void Tx11dbCheckBox::nextCheckState()
{
    // A box whose data set cannot be edited ignores the click.
    if (!m_binding.beforeToggle())
        return;
    // The order matters: the edit state comes first, then the toggle, then the modified mark, so
    // that writeField finds the new state in the box.
    Tx11CheckBox::nextCheckState();
    m_binding.afterToggle();
}

void Tx11dbCheckBox::focusOutEvent(QFocusEvent* event)
{
    Tx11CheckBox::focusOutEvent(event);
    m_binding.focusOut(event);
}

void Tx11dbCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (m_binding.escape(event)) {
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
        // With nothing selected ItemIndex is -1 and the first button takes the focus; with no
        // buttons at all the group itself does.
        QAbstractButton* b = Button(std::max(ItemIndex(), 0));
        (b ? static_cast<QWidget*>(b) : this)->setFocus(Qt::OtherFocusReason);
    };
    // Leaving the group (the focus goes to a control outside it) writes the field.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moving between buttons of the group is not leaving it. A null new widget does count as
        // leaving, so the field is also written when no widget of the application gets the focus.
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
    // With items "Amount" and "Percent" and the single value "False", index 0 gives "False" and
    // index 1 falls back to "Percent".
    const QString v = m_values.value(index);
    return v.isEmpty() ? m_items.at(index) : v;
}

QAbstractButton* Tx11dbRadioGroup::Button(int index) const { return m_group->button(index); }

// The ids are the item indexes given in rebuildButtons; -1 means that no button is checked.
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
    // set_Value returns at once when the value equals m_value, so m_value is first set to a marker
    // that differs from ordinary values. As a result OnChange and changed() fire even if the same
    // value comes back.
    m_value = QStringLiteral("\x01");
    if (m_link.field())
        readField();
    else
        set_Value(value);
}

void Tx11dbRadioGroup::set_Columns(int columns)
{
    // At least one column, since rebuildButtons divides by this number.
    m_columns = std::max(1, columns);
    rebuildButtons();
}

void Tx11dbRadioGroup::set_Items(const QStringList& items)
{
    // This list is not kept per language: the next change of layout direction replaces it with
    // m_itemsA or m_itemsE.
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
    // Rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 per column, so items 0 to 2 fill the
    // first column and items 3 and 4 the second.
    const int perColumn = std::max(1, (count + m_columns - 1) / m_columns);
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(m_items.at(i), this);
        // The filter sees presses and keys before the button does, so a selection can be stopped
        // before it shows.
        b->installEventFilter(this);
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
    // The value is kept even when no button has it, so a later list that contains it selects it
    // again. OnChange does not fire, as the value is the same.
    m_value = value;
    m_settingValue = false;
}

void Tx11dbRadioGroup::set_Value(const QString& value)
{
    // Reading an unchanged field ends here, so repeated data-change notices do not fire OnChange.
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
    // The focus follows the selection only if it was on the old button; a change made by code does
    // not pull it from another control.
    const bool hadFocus = old && old->hasFocus();
    if (index >= 0) {
        m_group->button(index)->setChecked(true);
        if (hadFocus)
            m_group->button(index)->setFocus(Qt::OtherFocusReason);
    } else if (old) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment.
        m_group->setExclusive(false);
        old->setChecked(false);
        m_group->setExclusive(true);
    }
    m_settingValue = false;
    // Stored before OnChange, so a handler reads the new value. A value without a button is stored
    // too: Value() then returns it while ItemIndex() is -1.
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
        // The clicked button is already checked here, but m_value still holds the old value. The
        // marker makes set_Value run in full and check the old button again.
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
    // Stays empty when there is no field or reading fails; unless a button has the empty value,
    // nothing is then selected.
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
    // Mouse presses, Space and the arrow keys can move the selection, so they need the edit state
    // first. A button's mnemonic arrives as a shortcut event and passes this test, which is why
    // buttonClicked checks once more.
    bool selects = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        selects = key == Qt::Key_Space || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left
                  || key == Qt::Key_Right;
    }
    if (selects && !(m_link.editing() && m_link.canModify()) && !T11_dbControls_Choice_detail::beginEdit(m_link)) {
        QApplication::beep();
        // The button does not get the event, so the selection stays as it was.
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
    // Takes an Enter that the event filter passed on, as it does without a data source, if the
    // button leaves it unhandled.
    if (T11_dbControls_Choice_detail::isEnterKey(event)) {
        focusNextChild();
        event->accept();
        return;
    }
    QGroupBox::keyPressEvent(event);
}

void Tx11dbRadioGroup::set_Caption_a(const QString& s)
{
    // Both captions are stored whatever the direction; only the one for the current direction is
    // shown, and changeEvent brings in the other after a switch.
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

// A new direction swaps caption, font and buttons. The selection survives by value: with Values
// "False" and "True", the value "True" selects the second button in both languages. Without Values
// the button's text is the value, so a translated text matches no button.
void Tx11dbRadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    // The font changes only together with a caption; if none is given for this direction, both
    // stay.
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
    // No onUpdateData is set, because selectionChanged writes at once and leaves nothing pending
    // for the link to collect.
    m_link.onDataChange = [this] { readField(); };
    m_link.onFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
    // Only the user's changes write the field: a list filled or set by code never does.
    connect(this, &QComboBox::activated, this, guardedSlot([this] { selectionChanged(); }));
    connect(lineEdit(), &QLineEdit::textEdited, this, guardedSlot([this](const QString& text) {
        // A text typed halfway is no choice yet; a complete item or an emptied box is.
        if (text.trimmed().isEmpty() || !Data().isEmpty())
            selectionChanged();
    }));
    // New items (a fill by the data-access layer) show the field's value among them.
    auto reread = [this] {
        // A fill that inserts many rows queues a single reread, which runs when control is back in
        // the event loop and the rows are in place.
        if (m_rereadQueued || m_reading)
            return;
        m_rereadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rereadQueued = false;
            readField();
        });
    };
    // These connections belong to the model in use now; a model set later would not trigger the
    // reread.
    connect(model(), &QAbstractItemModel::rowsInserted, this, reread);
    connect(model(), &QAbstractItemModel::modelReset, this, reread);
}

void Tx11dbFixedDropList::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class handles the key, since the value is lost with the text. If
    // textEdited has already led to selectionChanged, the second call finds the data equal to
    // m_lastData and does nothing.
    const QString before = Data();
    Tx11CustomLookupCombo::keyPressEvent(event);
    // Backspace and Delete empty the list's text: the field is emptied as well.
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && currentText().isEmpty()
        && !before.isEmpty())
        guarded([this] { selectionChanged(); });
}

void Tx11dbFixedDropList::set_DataSource(DataSource* source) { m_link.setDataSource(source); }

void Tx11dbFixedDropList::set_DataField(const QString& name) { m_link.setFieldName(name); }

void Tx11dbFixedDropList::FillFromItems(const QList<TxDropListItem>& items, bool showKey)
{
    // Holds back both the queued reread and selectionChanged while the list is being replaced;
    // readField then runs once on the finished list.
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
    // Without a field the list keeps whatever is selected, so it also works unbound.
    if (!f)
        return;
    m_reading = true;
    try {
        // Items for a Boolean field need the values "-1" for true and "0" for false to be found
        // here; a null field selects nothing.
        if (f->dataType() == DataType::Boolean)
            set_Data(f->isNull() ? QString() : (f->asBoolean() ? QStringLiteral("-1") : QStringLiteral("0")));
        else
            set_Data(f->asString());
    } catch (...) {
        set_Data(QString());
    }
    // Taken from the list and not from the field, because selectionChanged compares it with the
    // list's Data().
    m_lastData = Data();
    m_reading = false;
}

void Tx11dbFixedDropList::selectionChanged()
{
    if (m_reading)
        return;
    const QString data = Data();
    // Picking the item already shown does not put the data set into edit state.
    if (data == m_lastData)
        return;
    Field* f = m_link.field();
    if (!f)
        return;
    // The record's change notices (entering edit state, the write) must not reset the choice being made.
    m_writing = true;
    // Clears the flag on every way out, also when writing to the field throws; otherwise readField
    // would stay switched off.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_writing};
    if (!T11_dbControls_Choice_detail::beginEdit(m_link)) {
        // The value cannot change now: the list shows the field's value again.
        m_writing = false;
        readField();
        return;
    }
    m_lastData = data;
    // Blank data clears the field instead of being converted or stored as text.
    if (data.trimmed().isEmpty())
        f->clear();
    else if (f->dataType() == DataType::Boolean) {
        // The platform's text-to-Boolean: a number is True unless 0, else "True"/"False".
        bool isNumber = false;
        // "-1" gives n = -1 and so true, "0" gives false, which matches what readField shows. Text
        // that is no whole number goes to IsTrueText.
        const int n = data.trimmed().toInt(&isNumber);
        f->setAsBoolean(isNumber ? n != 0 : IsTrueText(data.trimmed()));
    }
    else
        f->setAsString(data);
}
