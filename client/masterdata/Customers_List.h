#pragma once
// The customers who rent (TCustomersList, "CustomersList"): name, nationality,
// identity document, sponsor, job, licence and contact data, and the account
// figures the ledger postings keep (debits and credits of the customer's latest
// ledger month), shown and never typed. Opened by the command "CustomersList"
// (main menu, the contract editor's new-customer button). A customer with
// vouchers or contracts cannot be deleted.

#include "Party_List_Form.h"

class TCustomersList : public TPersonListForm {
    Q_OBJECT
public:
    explicit TCustomersList(QWidget* parent = nullptr);

    Tx11dbFixedDropList* xJob_id;
    Tx11dbEdit *xDebits, *xCredits;

protected:
    void NewRecord() override;
    void BeforePost() override;
    void BeforeDelete() override;
    // A customer's sponsor is required: a number that names none is refused as no sponsor is.
    QString SponsorRefusal(int Code) const override;
};

void CustomersList();
void RegisterCustomersList();
