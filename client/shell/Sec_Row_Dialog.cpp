/*
 * Shared steps for dialogs that edit one secUsers row. WireOpening arranges that the dialog's own
 * opening routine runs before it shows, and OpenRow is the query such a routine can use.
 * RefuseEditsWithoutRight guards the data sets from then on.
 */
#include "Sec_Row_Dialog.h"

#include "ClientDataSet.h"
#include "Data_Access.h"
#include "Modal_Form.h"
#include "Sec_Admin.h"
#include "Server_Link.h"
#include "T11_Controls_Form.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QDialog>

namespace Sec_Row_Dialog {

void WireOpening(Tx11Form* Fx, QDialog* Dialog, const std::function<void()>& Open)
{
    CloseOnEscape(Fx, Dialog);
    // Open is captured by copy, since the handler runs after this function has returned.
    Fx->BeforeOpen = [Open](QObject*, bool& Cancel) {
        if (!guarded([&] { Open(); }))
            Cancel = true;
    };
    Fx->Loaded();
}

void RefuseEditsWithoutRight(std::initializer_list<ClientDataSet*> DataSets)
{
    for (ClientDataSet* ds : DataSets)
        ds->beforeEdit = [](ClientDataSet&) {
            // The right is read at each edit, not when the handler is set, so a change of
            // CurrentUser takes effect at once.
            if (!CurrentUser.secUser.CanEditPerm)
                ShowErrorAndAbort(SecNoRightToRunCommand());
        };
}

bool OpenRow(QDialog* Dialog, ClientDataSet& Db, int Id)
{
    Dialog->setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    OpenQuery(Db, QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]  Where User_ID=") + QString::number(Id));
    return Db.active();
}

} // namespace Sec_Row_Dialog
