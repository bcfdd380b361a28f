/*
 * Hooks permission checks into the base data set's insert, edit and delete events, and offers a
 * bulk write of one value. The constructor installs the checks as lambdas that read the switches
 * at each event, so a changed switch counts from the next operation on. Message texts are looked
 * up through the parent object's form when they are needed.
 */
#include "T11_AdoDB_DataSet.h"

#include "Errors.h"
#include "Field.h"
#include "T11_Controls_Form.h"
#include "T11_Messages.h"

#include <QWidget>

namespace T11_AdoDB_DataSetImpl {

// 'text' with inner single quotes doubled.
QString Quoted(QString text)
{
    // The argument is a by-value copy, so replacing in place leaves the caller's string alone:
    // O'Hara becomes 'O''Hara'.
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

Tx11Form* FormOf(QObject* owner)
{
    if (!owner)
        return nullptr;
    // A widget is asked for its form first; other owners, and widgets without one, fall through to
    // a search of direct children only.
    if (auto* w = qobject_cast<QWidget*>(owner))
        if (Tx11Form* f = Tx11Form::Of(w))
            return f;
    return owner->findChild<Tx11Form*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace T11_AdoDB_DataSetImpl

Tx11AdoDataSet::Tx11AdoDataSet(QObject* owner)
    : ClientDataSet(owner)
{
    beforeInsert = [this](ClientDataSet& ds) {
        if (!_AllowInsert)
            throw EAbort();
        if (BeforeInsert)
            BeforeInsert(ds);
    };
    beforeEdit = [this](ClientDataSet& ds) {
        if (currentIsLocked())
            ShowErrorAndAbort(GetFormMsg(_LockedMsgID));
        if (BeforeEdit)
            BeforeEdit(ds);
    };
    // The order matters: the question comes after both refusals, so nobody confirms a delete that
    // is then refused.
    beforeDelete = [this](ClientDataSet& ds) {
        if (!_AllowDelete)
            throw EAbort();
        if (currentIsLocked())
            ShowErrorAndAbort(GetFormMsg(_LockedMsgID));
        if (_ConfirmDel && !Sure(GetFormMsg(_ConfirmMsgID), false))
            throw EAbort();
        if (BeforeDelete)
            BeforeDelete(ds);
    };
}

bool Tx11AdoDataSet::currentIsLocked() const
{
    // A blank or all-spaces name means no lock column, so no field is looked up.
    if (_LockedField.trimmed().isEmpty())
        return false;
    const Field* f = fieldByName(_LockedField.trimmed());
    return f->asBoolean();
}

QString Tx11AdoDataSet::GetFormMsg(int N) const
{
    const Tx11Form* form = T11_AdoDB_DataSetImpl::FormOf(parent());
    return form ? form->GetStr(N) : QStringLiteral("Can't find Tx11Form component in the form!.");
}

void Tx11AdoDataSet::ApplyValue(const QString& pFieldName, const QVariant& pValue)
{
    if (!active() || readOnly() || isEmpty())
        return;
    const Bookmark place = bookmark();
    disableControls();
    try {
        first();
        while (!eof()) {
            edit();
            fieldByName(pFieldName)->setValue(pValue);
            post();
            next();
        }
    } catch (const EAbort&) {
        // A refusal already said what it had to say.
    } catch (const Exception& e) {
        // A failure between edit and post leaves the record in edit; its change is dropped before
        // the cursor moves back.
        if (state() != DataSetState::Browse)
            cancel();
        ShowError(objectName() + QStringLiteral(".ApplyValue(") + T11_AdoDB_DataSetImpl::Quoted(pFieldName)
                  + QStringLiteral(", ") + T11_AdoDB_DataSetImpl::Quoted(pValue.toString()) + QStringLiteral(")\r\n")
                  + e.message());
    }
    // Reached after success and after either handler above, so the position and the controls are
    // restored in those cases too.
    if (bookmarkValid(place))
        gotoBookmark(place);
    enableControls();
}
