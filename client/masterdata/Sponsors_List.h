#pragma once
// The sponsors of drivers and customers (TSponsorsList, "SponsorsList"): firms
// with a commercial record, whose issue date is shown in the other calendar as
// well. A sponsor that a customer names cannot be deleted. Opened by the command
// "SponsorsList" (main menu, the "..." beside Sponsor in the driver and customer
// windows).

#include "Party_List_Form.h"

class TSponsorsList : public TPartyListForm {
    Q_OBJECT
public:
    explicit TSponsorsList(QWidget* parent = nullptr);

    Tx11dbEdit* xComputer_id;
    Tx11dbEdit* xPhone;
    Tx11dbEdit* xFax;
    Tx11dbEdit* xAddress;
    Tx11dbFixedDropList* xType_id;
    Tx11dbEdit* xCommRecord;
    TMasterDateEdit* xCommRecord_date;
    Tx11Label* lblConcurrent;  // the commercial-record date in the other calendar
    Tx11SpeedButton* btnConcurrentDate;
    Tx11dbEdit* xCommRecord_source;
    TMasterMemo* xRemarks;

    void ShowConcurrent();

protected:
    void NewRecord() override;
    void BeforePost() override;
    void BeforeDelete() override;
    void AfterScroll() override { ShowConcurrent(); }
};

void SponsorsList();
void RegisterSponsorsList();
