#pragma once
// The drivers who may drive a rented truck (TDriversList, "DriversList"): name,
// nationality, identity document, sponsor, driving licence and contact data.
// Every date shows beside it the same day in the other calendar. Opened by the
// command "DriversList" (main menu, the contract editor's new-driver button).

#include "Party_List_Form.h"

class TDriversList : public TPersonListForm {
    Q_OBJECT
public:
    explicit TDriversList(QWidget* parent = nullptr);

    TMasterDateEdit *xID_Exp_Date, *xLicense_Exp_Date;
    // The "Concurrent" label of each date, by field name.
    QMap<QString, Tx11Label*> Concurrent;

    void ShowConcurrentDates();

protected:
    void NewRecord() override;
    void BeforePost() override;
    void BeforeDelete() override;
    void AfterScroll() override { ShowConcurrentDates(); }

private:
    TMasterDateEdit* addDate(const char* field, int row, const QString& captionA, const QString& captionE, int column);
};

void DriversList();
void RegisterDriversList();
