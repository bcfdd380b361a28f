#pragma once
// The shape of the four party windows (owners, sponsors, drivers, customers):
// a read-only grid of number and name on the left, the row's edits in the
// middle, the toolbar on the right, one data set "db" over one table. The
// window opens with the "Open" right, asks "Add", "Edit" and "Delete" before
// those actions, numbers new rows from the server, saves every change at once
// and finds a row by the start of its Arabic name (F3).
//
// A party window adds its edits to Details and fills in the hooks.

#include "Master_List_Form.h"
#include "T60_dbGrid.h"

#include <functional>

class QGridLayout;

class TPartyListForm : public TMasterListForm {
    Q_OBJECT
public:
    // What names the window and its table: the form, its screen and captions,
    // the table with its provider and query, the grid's name column and the
    // number's caption.
    struct TPartyNames {
        QString FormName, Screen, CaptionA, CaptionE;
        QString Table;         // Owners, Sponsors, Drivers, Customers
        QString ProviderName;  // the unit's name
        QString SQL;
        QString NameTitleA, NameTitleE;  // the grid's name column
        QString NoLabelA, NoLabelE;      // the caption of the number edit
    };
    explicit TPartyListForm(const TPartyNames& Names, QWidget* parent = nullptr);

    const TPartyNames Names;
    ClientDataSet* db;
    DataSource* ds;
    Tx60DBGrid* G;
    TToolbar Toolbar;
    Tx11dbEdit* xItem_id;
    Tx11dbEdit* xName_a;
    Tx11dbEdit* xName_e;
    // Rows 0..2 hold the number and the names; windows add theirs from row 3.
    QGridLayout* Details;
    QWidget* DetailsPanel;

    // The find texts (caption, prompt, not found).
    QString FindCaption, FindPrompt, FindNotFound;

    void FxOpen(bool& Cancel);
    void FindClick();

    // Helpers for the windows.
    Field* F(const char* Name) const;
    Tx11dbEdit* AddEdit(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE, int Column = 0);
    Tx11dbFixedDropList* AddDropList(const char* Name, const char* Field, const QString& SQL, int Row,
                                     const QString& CaptionA, const QString& CaptionE, int Column = 0,
                                     Tx11SpeedButton* QuickAdd = nullptr, QWidget* Before = nullptr);
    TMasterDateEdit* AddDate(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE,
                             int Column = 0, QWidget* Beside = nullptr);
    // A memo of Field ("x" + Field), FixedHeight when above 0, over ControlSpan columns.
    TMasterMemo* AddMemo(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE, int Column = 0,
                         int ControlSpan = 1, int FixedHeight = 0);
    // The sponsor on row 0 of the second column: its number, typed, before its
    // drop list of Sponsors (with the quick add of "SponsorsList"); a number
    // that names no sponsor is refused with Refusal's text.
    void AddSponsor(TMasterCodeEdit*& IdEdit, Tx11dbFixedDropList*& List, std::function<QString(int Code)> Refusal);
    // A "..." button that runs a command of another window. The drop list it
    // belongs to (AddDropList) is filled again when that window closes and
    // whenever this window is activated after the button was used, so that
    // what was added there can be chosen here at once.
    Tx11SpeedButton* QuickAdd(const QString& Command);
    // Fills every drop list with a "..." button again, keeping each field's value.
    void RefillQuickAddLists();
    // An identity document is a filled pair (a type and a number); the test is made as
    // the unique index makes it: another row with the same type and number. A party
    // without a document (no type or no number) is never refused. Aborts with Msg on a
    // match.
    void CheckIdPairFree(const QString& Msg, QWidget* Focus);
    // The pair differs from its value before the edit (always for a new row).
    bool IdPairChanged() const;

protected:
    bool event(QEvent* e) override;

    // The hooks: a new row (after its number and user), the checks before saving
    // and the in-use test before deleting (after the right).
    virtual void NewRecord() {}
    virtual void BeforePost() = 0;
    virtual void BeforeDelete() {}
    virtual void AfterScroll() {}

    // The window's messages, in both languages (the refusals of BeforePost and BeforeDelete).
    void AddMessage(int Id, const char16_t* Arabic, const char* English);
    // The next number of the table for a new row.
    void NumberNewRow();

private:
    void build();

    struct QuickAddList {
        Tx11dbFixedDropList* list;
        QString sql;
    };
    QList<QuickAddList> m_quickAddLists;
    bool m_quickAddUsed = false;  // a "..." was used: refill on the next activation
    bool m_watchingFrame = false;
};

// The windows of people (drivers and customers): besides the names, the same
// block of nationality, birth date, identity document, sponsor, contact data
// and licence on the same rows, and the remarks across the bottom. Each window
// makes its date edits its own way and adds its own rows between.
class TPersonListForm : public TPartyListForm {
    Q_OBJECT
public:
    Tx11dbFixedDropList *xNational_id, *xID_type, *xSponsor, *xLicensesource_id;
    Tx11dbEdit *xID_number, *xID_source, *xPhone, *xLicense_id;
    TMasterCodeEdit* xSponsor_id;
    TMasterDateEdit *xBirth_Date, *xID_date, *xLicense_date;
    TMasterMemo *xAddress, *xRemarks;

protected:
    // The find texts ask for the name the grid shows; the date fields of a person.
    explicit TPersonListForm(const TPartyNames& Names, QWidget* parent);

    using TDateMaker = std::function<TMasterDateEdit*(const char* Field, int Row, const QString& CaptionA,
                                                      const QString& CaptionE, int Column)>;
    // Rows 3 to 7 of the first column: nationality, birth date, identity type,
    // number and issue date. The window goes on from row 8 (the issue source
    // among its rows).
    void AddIdentityRows(const TDateMaker& Date);
    // Rows 0 to 5 of the second column: sponsor, phone, address, licence
    // number, source and date. The window goes on from row 6.
    void AddContactRows(const TDateMaker& Date);
    // The remarks across row 10, the stretches and the window's width; the window is built.
    void FinishRows(int Width);
    // The query of a code table's drop list.
    static QString CodeListSql(const char* Table);
    // The refusal of a sponsor's number that names no sponsor (a window whose
    // sponsor is required says it its own way).
    virtual QString SponsorRefusal(int Code) const;
};
