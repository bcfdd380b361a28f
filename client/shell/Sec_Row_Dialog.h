#pragma once
// What the group's and the user's dialogs share (TGroupDetails,
// TUserDetails): each edits one row of secUsers, opened as the dialog opens,
// and refuses edits of rights to a user who may not change them.

#include <QString>

#include <functional>
#include <initializer_list>

class ClientDataSet;
class QDialog;
class Tx11Form;

namespace Sec_Row_Dialog {

// Esc closes the dialog; Open runs as the form opens, and the dialog stays
// closed when it fails (its message shown). Ends the form's loading.
void WireOpening(Tx11Form* Fx, QDialog* Dialog, const std::function<void()>& Open);
// An edit of any of these data sets is refused, with the message, to a user
// without the right to change rights.
void RefuseEditsWithoutRight(std::initializer_list<ClientDataSet*> DataSets);
// The secUsers row of that id into Db (the dialog laid out in the language
// in force); False when it could not be opened (OpenQuery showed why).
bool OpenRow(QDialog* Dialog, ClientDataSet& Db, int Id);

} // namespace Sec_Row_Dialog
