/*
 * Decides when a data-action button is enabled and whether its action is followed by an apply. The
 * button template passes the rule from EnabledWhenForAction to DataActionEnabled whenever its data
 * link reports a change. After an action, it asks ActionAppliesAfter before sending the changes
 * on.
 */
#include "T11_dbControls_Buttons.h"

TxEnabledWhenType EnabledWhenForAction(TxActionType action, TxEnabledWhenType current)
{
    switch (action) {
    case atSave:
    case atCancel: return txEditing;
    case atAdd:
    case atEdit:
    case atCloseForm:
    case atFirst:
    case atPrior:
    case atNext:
    case atLast:
    case atRefresh: return txBrowsing;
    case atDelete: return txBrowsingNotEmpty;
    case atApplyUpdates: return txAllways;
    case atUserOnClick: break;
    }
    return current;
}

bool DataActionEnabled(TxEnabledWhenType rule, bool active, bool editing, bool canModify, bool empty)
{
    if (!active)
        return false;
    switch (rule) {
    case txAllways: return true;
    // A read-only data set never enables a button with this rule, such as Save or Cancel.
    case txEditing: return canModify && editing;
    case txBrowsing: return !editing;
    case txBrowsingNotEmpty: return !editing && !empty;
    }
    return false;
}

// Adding or editing only opens a record, so there is nothing to send yet; atApplyUpdates has
// already applied the changes itself.
bool ActionAppliesAfter(TxActionType action)
{
    switch (action) {
    case atUserOnClick:
    case atSave:
    case atDelete:
    case atFirst:
    case atPrior:
    case atNext:
    case atLast: return true;
    default: return false;
    }
}

Tx11dbSpeedButton::Tx11dbSpeedButton(QWidget* parent)
    : TxDataActionButton<Tx11SpeedButton>(parent)
{
}

Tx11dbSpeedButton::Tx11dbSpeedButton(const QString& captionA, const QString& captionE, QWidget* parent)
    : TxDataActionButton<Tx11SpeedButton>(captionA, captionE, parent)
{
}

Tx11dbBitBtn::Tx11dbBitBtn(QWidget* parent)
    : TxDataActionButton<Tx11BitBtn>(parent)
{
}

Tx11dbBitBtn::Tx11dbBitBtn(const QString& captionA, const QString& captionE, QWidget* parent)
    : TxDataActionButton<Tx11BitBtn>(captionA, captionE, parent)
{
}

Tx11dbIconButton::Tx11dbIconButton(QWidget* parent)
    : TxDataActionButton<Tx11IconButton>(parent)
{
}
