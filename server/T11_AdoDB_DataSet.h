#pragma once
// Tx11AdoDataSet: a data set with switches that refuse inserting or deleting,
// a lock column that refuses editing and deleting a record, a delete
// confirmation, and a data operation, ApplyValue. Its messages are
// the numbered messages of the Tx11Form of the window that owns it (the data
// set's parent).
//
// The checks run before the data set's own before-handlers: set the handlers
// of this class (BeforeInsert, BeforeEdit, BeforeDelete), which run after the
// checks; the base class's beforeInsert, beforeEdit and beforeDelete carry the
// checks and must be left to it.

#include "ClientDataSet.h"

class Tx11AdoDataSet : public ClientDataSet {
    Q_OBJECT
public:
    explicit Tx11AdoDataSet(QObject* owner = nullptr);

    bool _AllowInsert = true;   // False: every insert or append is a silent abort
    bool _AllowDelete = true;   // False: every delete is a silent abort
    QString _LockedField;       // a Boolean column; True there: the record cannot be edited or deleted
    int _LockedMsgID = 0;       // the owner's message shown for a locked record
    bool _ConfirmDel = false;   // asks before each delete ("No" focused)
    int _ConfirmMsgID = 0;      // the owner's message used as the question

    Handler BeforeInsert, BeforeEdit, BeforeDelete;

    // Writes pValue into the field of every record (edit, set, post), the
    // controls disabled and the current record kept. Nothing for a read-only
    // or empty data set. The first failure ends the walk with an error
    // message naming the call; the records posted before it stay changed.
    void ApplyValue(const QString& pFieldName, const QVariant& pValue);

    // Message N of the first Tx11Form of the owner, in the current language;
    // "Can't find Tx11Form component in the form!." when the owner has none.
    QString GetFormMsg(int N) const;

private:
    bool currentIsLocked() const;
};
