#pragma once
// TdbMemo: a multi-line edit bound to a text field of the current record (an
// address, remarks): the data-aware memo of the library (Tx11dbMemo). Typing
// puts the data set into edit state (refused, with the data set's own message,
// when its before-edit handler refuses); the text is written into the field
// when the memo is left and before every post.
//
//     auto* xRemarks = new TdbMemo(this);
//     xRemarks->set_DataSource(ds);
//     xRemarks->set_DataField("Remarks");

#include "T11_dbControls_Memo.h"

class TdbMemo : public Tx11dbMemo {
    Q_OBJECT
public:
    explicit TdbMemo(QWidget* parent = nullptr) : Tx11dbMemo(parent) { NullShowsEmpty = false; }
};
