#pragma once
// The owners of the vehicles (TOwnersList, "OwnersList"): name, identity
// document and phone. An owner that a vehicle names cannot be deleted. Opened by
// the command "OwnersList" (main menu, the vehicle window's "..." beside Owner).

#include "Party_List_Form.h"

class TOwnersList : public TPartyListForm {
    Q_OBJECT
public:
    explicit TOwnersList(QWidget* parent = nullptr);

    Tx11dbFixedDropList* xID_type;
    Tx11dbEdit* xID_number;
    TMasterDateEdit* xID_date;
    Tx11dbEdit* xID_source;
    Tx11dbEdit* xPhone;
    TMasterMemo* xRemarks;

protected:
    void NewRecord() override;
    void BeforePost() override;
    void BeforeDelete() override;
};

void OwnersList();
void RegisterOwnersList();
