/*
 * Shows one day's cash vouchers, for one user or for all, with the balance brought in, the day's
 * sums and the cash that results. SelectedDate and SelectedUser decide what is shown: the day
 * buttons, the calendar and the user menu each change one of them and call LoadDay, which runs the
 * query, has ShowTotals add up the rows and lets AfterScroll set the buttons for the current row.
 * Editing opens the window that fits the voucher's type and then sums the loaded rows again.
 * Deleting is done by the server, after which the day is loaded anew.
 */
#include "Cash_Book.h"

#include "Amount_Decimals.h"
#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "ClientDataSet.h"
#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "DataSource.h"
#include "Server_Link.h"
#include "DisplayFormat.h"
#include "Errors.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Form_Rows.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"
#include "Voucher_Types.h"

#include <QKeyEvent>
#include <QMenu>

namespace Cash_Book {

// Opens the editing windows from the grid: a double click, or Enter without shift keys.
class GridKeys : public QObject {
public:
    // The book is also the QObject parent, so the filter is destroyed with it and m_book does not
    // outlive the form.
    GridKeys(TCashBook* book) : QObject(book), m_book(book) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The Enter key of the number pad carries KeypadModifier, so that bit is masked out
            // first; Shift, Ctrl or Alt still make the test fail.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                if (m_book->btnEdit->isEnabled())
                    guarded([this] { m_book->EditVoucher(); });
                // The key is consumed even when Edit is disabled, so the grid never handles a
                // plain Enter itself.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TCashBook* m_book;
};

// An amount with the amount decimals; nothing for zero.
QString Amount(Currency c)
{
    return dataset::formatNumber(Amounts::AmountPicture(true, true), c);
}

// The contract's amounts after one of its vouchers changed, and its tile.
void RecalcContract(int ContractId)
{
    // A voucher without a contract passes zero here, and negative ids are no contracts either;
    // both leave before anything is loaded.
    if (ContractId <= 0)
        return;
    TContract c;
    c.Load(ContractId);
    c.Calculate();
    // The tile is found by the vehicle id of the contract just loaded, and is skipped while there
    // is no master layout.
    if (MasterLayout)
        MasterLayout->RefreshVehicle(c.Vehicle_id);
}

} // namespace Cash_Book

void CashBook()
{
    // Without the right to open it the call ends silently, with no message.
    if (!HasPrivilege(QStringLiteral("Cash_Book"), QStringLiteral("Open")))
        return;
    // The name asked for is the objectName that the constructor gives the form; change the two
    // together, or an open book may no longer be found and a second one would be created.
    if (!BringFormToFront(QStringLiteral("CashBook")))
        ShowMDIChild(new TCashBook);
}

void RegisterCashBook()
{
    // The rights check sits inside CashBook(), so a start by name passes through it as well.
    RegisterProcedure(QStringLiteral("CashBook"), [] { CashBook(); });
}

// The order of the steps matters: the dataset and its source must exist before buildForm binds the
// grid to them, and the widgets must exist before the user's name is written or a day is loaded.
TCashBook::TCashBook(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CashBook"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoSaveSize | FoAutoFree;
    Fx->set_Captions(QStringLiteral("  يومية الصندوق"), QStringLiteral("  Cash book"));
    // Texts 3 and 4 are fetched by number with GetStr: 3 in FillUserMenu and SelectUser, 4 in
    // DeleteVoucher.
    Fx->BiStrings.Add(3, QStringLiteral("جميع المستخدمين"), QStringLiteral("All users"), RaNothing);
    Fx->BiStrings.Add(4, QStringLiteral("لايمكن إلغاء سند متعلق بحجوزات."),
                      QStringLiteral("Can't delete vouchers related to reservations."), RaNothing);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    // Added by hand before the first query, so the column is served by a date field; the day
    // itself is handled as an integer, as in SelectedDate.
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    // Runs after each opening, when the query's fields can be looked up; a column that is not
    // there is passed over. The picture is the one Amount uses, so grid and totals look alike.
    db->afterOpen = [this](ClientDataSet&) {
        for (const char* name : {"Debits", "Credits"})
            if (Field* f = db->findField(QString::fromLatin1(name)))
                f->setDisplayFormat(Amounts::AmountPicture(true, true));
    };
    // Keeps the buttons in step with the current row. ShowTotals takes this hook off while it
    // walks through the rows.
    db->afterScroll = [this](ClientDataSet&) { AfterScroll(); };

    buildForm();
    setMinimumSize(640, 493);

    // FormCreate: the current user is the one shown.
    SelectedUser = CurrentUser.User_id;
    guarded([this] {
        SelectedUserLabel->set_Captions(
            ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                          QStringLiteral("User_id = ") + QString::number(SelectedUser))
                .toString(),
            QString());
        // A user has one name for both languages, so the English caption repeats the Arabic one.
        SelectedUserLabel->set_Caption_e(SelectedUserLabel->Caption_a());
    });

    Fx->BeforeOpen = [this](QObject*, bool&) {
        int t = 0;
        // The starting day comes from the server, so a wrong clock on the workstation doesn't
        // matter. The time is returned as well but not used.
        AdminClient().GetServerDateAndTime(SelectedDate, t);
        LoadDay();
        const Qt::Alignment a = ApplicationIsRightToLeft() ? Qt::AlignLeft : Qt::AlignRight;
        for (Tx11Label* l : {PrevBalance, SumCredits, SumDebits, CurrCash})
            l->set_Alignment(a);
    };
    // Loads again whenever the form is activated, which picks up vouchers changed meanwhile in
    // other windows, such as a deposit left open beside the book.
    Fx->OnActivate = [this] { LoadDay(); };
    // Comes last, when the widgets and both hooks above are in place.
    Fx->Loaded();
}

void TCashBook::buildForm()
{
    // The first parameter is a reference to the form's own pointer, so listing a button in the
    // layout below also fills the member that bindHandlers connects later. A key of 0 means no hot
    // key.
    const auto speed = [this](Tx11SpeedButton*& out, const char* a, const char* e, TShortCut key) {
        return TMake(out, QString::fromUtf8(a), QString::fromUtf8(e), this).With([key](Tx11SpeedButton* b) {
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setMinimumWidth(70);
            if (key)
                b->set_HotKey(key);
        });
    };
    // Captions need no member, because their text is not changed after they are built.
    const auto caption = [this](const char* a, const char* e) {
        return TMake<Tx11Label>::New(QString::fromUtf8(a), QString::fromUtf8(e), this).With([](Tx11Label* l) {
            l->set_Transparent(true);
            l->set_Alignment(Qt::AlignHCenter);
        });
    };
    const auto value = [this](Tx11Label*& out, const char* name) {
        return TMake(out, this).Name(QString::fromLatin1(name)).With([](Tx11Label* l) {
            l->set_Rectangle(true);
            l->setMinimumWidth(100);
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        });
    };
    const auto text = [this](Tx11dbText*& out, const char* field) {
        return TMake(out, this).Field(ds, QString::fromLatin1(field)).With([](Tx11dbText* t) {
            t->set_Rectangle(true);
        });
    };
    // Created once and left empty; FillUserMenu fills it at each click, so the single connection
    // to its triggered signal keeps working.
    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("Menu"));
    TLay::Column({
        TLay::Row({
            speed(btnPrior, "اليوم السابق", "Prior day", 0x6D),
            speed(btnNext, "اليوم التالي", "Next day", 0x6B),
            speed(btnDate, "التاريخ", "Date", scCtrl | 'D'),
            TMake(DateName, this)
                .Name(QStringLiteral("DateName"))
                .With([](Tx11Label* l) {
                    l->set_Transparent(true);
                    QFont bold = l->font();
                    bold.setBold(true);
                    bold.setPointSize(bold.pointSize() + 2);
                    l->setFont(bold);
                })
                .Grow(1),
            speed(btnUser, "المستخدم", "User", scCtrl | 'U'),
            TMake(SelectedUserLabel, this).Name(QStringLiteral("SelectedUser")).Transparent().MinWidth(120),
        }),
        TMake(G, this)
            .Name(QStringLiteral("G"))
            .Source(ds)
            .Columns({{"Voucher_date", "Voucher_date", "التاريخ", "Date", 80},
                      {"VoucherTypeNameA", "VoucherTypeNameE", "نوع السند", "Type", 110},
                      {"Voucher_id", "Voucher_id", "رقم السند", "No.", 70},
                      {"name_a", "name_e", "اسم العميل", "Customer", 160},
                      {"Credits", "Credits", "وارد", "Credits", 90},
                      {"Debits", "Debits", "منصرف", "Debits", 90}})
            .Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection)
            .ReadOnly()
            .Grow(1),
        TLay::Row({
            text(UserName, "User_name").MinWidth(120),
            text(xdbText1, "Remarks").Grow(1),
        }),
        // The day's sums under their captions: previous + credits - debits = cash.
        TLay::Grid(7, {caption("رصيد سابق", "Previous Balance"), caption("+", "+"),
                       caption("إيراد اليوم", "Current Credit"), caption("-", "-"),
                       caption("منصرف اليوم", "Current Debit"), caption("=", "="),
                       caption("الرصيد الحالي ", "Current Cash"),
                       value(PrevBalance, "PrevBalance"), TLay::Stretch(), value(SumCredits, "SumCredits"),
                       TLay::Stretch(), value(SumDebits, "SumDebits"), TLay::Stretch(), value(CurrCash, "CurrCash")}),
        TLay::Row({
            speed(btnEdit, "تعديل", "Edit", scCtrl | 'E'),
            speed(btnDel, "إلغاء السند", "Delete", scCtrl | VK::Delete),
            // The two new-voucher buttons have no hot key: Ctrl+U stays the user menu's.
            speed(BtnDeposit, "إيداع", "Deposit", 0),
            speed(BtnDraw, "سحب", "Draw", 0),
            speed(btnPrint, "طباعة", "Print", scCtrl | 'P'),
            TLay::Stretch(),
            speed(btnClose, "إغلاق", "Close", VK::Escape),
        }),
    }).Into(this);
    // Neither label is in the layout, but ShowTotals writes to both without a null check, so they
    // have to exist before the first day is loaded.
    NetSum = new Tx11Label(this);
    NetSum->setObjectName(QStringLiteral("NetSum"));
    NetSum->hide();
    NetSum2 = new Tx11Label(this);
    NetSum2->setObjectName(QStringLiteral("NetSum2"));
    NetSum2->hide();
    // Needs the finished widgets, since it connects signals on the pointers the layout has just
    // filled.
    bindHandlers();
    // No query is open yet, so this first call turns Edit, Delete and Print off until a day has
    // rows.
    AfterScroll();
}

void TCashBook::bindHandlers()
{
    // Deleted vouchers stay listed, their text in grey.
    G->OnCellColor = [this](QObject*, int, QColor& font, QColor&) {
        if (G->RowValue(QStringLiteral("Deleted")).toBool())
            font = QColor(0x80, 0x80, 0x80);
    };
    // A double click does not pass through the button, so the button's state is tested here; it
    // tells whether there is a row to edit.
    connect(G, &QAbstractItemView::doubleClicked, this, guardedSlot([this] {
                if (btnEdit->isEnabled())
                    EditVoucher();
            }));
    G->installEventFilter(new Cash_Book::GridKeys(this));
    connect(btnPrior, &QAbstractButton::clicked, this, guardedSlot([this] { MoveDay(-1); }));
    connect(btnNext, &QAbstractButton::clicked, this, guardedSlot([this] { MoveDay(1); }));
    connect(btnDate, &QAbstractButton::clicked, this, guardedSlot([this] { PickDay(); }));
    // The menu is filled before each popup, so users added since the last one are offered too.
    connect(btnUser, &QAbstractButton::clicked, this, guardedSlot([this] {
                FillUserMenu();
                PopupUnderControl(btnUser, Menu);
            }));
    connect(btnEdit, &QAbstractButton::clicked, this, guardedSlot([this] { EditVoucher(); }));
    connect(btnDel, &QAbstractButton::clicked, this, guardedSlot([this] { DeleteVoucher(); }));
    // Id 0 asks for a new voucher; EditVoucher calls the same function with an existing number.
    connect(BtnDeposit, &QAbstractButton::clicked, this, guardedSlot([] { EditCashDeposit(0); }));
    connect(BtnDraw, &QAbstractButton::clicked, this, guardedSlot([] { EditCashDraw(0); }));
    connect(btnPrint, &QAbstractButton::clicked, this, guardedSlot([this] { Print(); }));
    connect(btnClose, &QAbstractButton::clicked, this, [this] { Fx->Close(); });
    // The action's data holds the user id, with 0 on the entry for all users.
    connect(Menu, &QMenu::triggered, this, guardedSlot([this](QAction* item) {
                SelectUser(item->data().toInt(), item->text());
            }));
}

void TCashBook::LoadDay()
{
    try {
        // A condition that is true for each row gives AddCondition something to extend, so none of
        // the calls below has to know whether it is the first.
        QString where = QStringLiteral("1=1");
        // The cash box's own kinds: money that went through it.
        AddCondition(VoucherTypes::SqlSet(VoucherTypes::BoxTypes(VoucherTypes::TBox::Cash),
                                          QStringLiteral("Vouchers.Voucher_type")),
                     where, true);
        AddCondition(QStringLiteral("Vouchers.Voucher_date=") + QString::number(SelectedDate), where, true);
        AddCondition(QStringLiteral("Vouchers.Pay_method=0"), where, true);
        // With SelectedUser at 0 the condition is left out and the vouchers of all users are
        // listed.
        if (SelectedUser > 0)
            AddCondition(QStringLiteral("Vouchers.User_id=") + QString::number(SelectedUser), where, true);
        // The left joins keep a voucher whose type, customer or user has no match: it shows with
        // empty names but still counts in the sums. As the date is fixed by the filter, the order
        // within the list comes from Voucher_id, highest first.
        const QString sql =
            QStringLiteral("SELECT Vouchers.*, LVType.Name_a AS VoucherTypeNameA, LVType.Name_e AS VoucherTypeNameE, "
                           "Customers.name_a, Customers.name_e, secUsers.User_name FROM ( ( Vouchers LEFT JOIN LVType "
                           "ON Vouchers.Voucher_type = LVType.Item_id ) LEFT JOIN Customers ON Vouchers.Cust_id = "
                           "Customers.Item_id  ) LEFT JOIN secUsers ON Vouchers.User_id = secUsers.User_id  ")
            + QStringLiteral(" Where ") + where
            + QStringLiteral(" ORDER BY Vouchers.Voucher_date DESC, Vouchers.Voucher_id DESC");
        OpenQuery(*db, QStringLiteral("Cash_Book"), sql);
        // Has to follow the query, because the sums are taken from the rows just loaded.
        ShowTotals();
        // Called directly so that the buttons are right for an empty day too, without relying on a
        // scroll event.
        AfterScroll();
        DateName->set_Captions(QStringLiteral("  ") + IntDateToLongStr(SelectedDate),
                               QStringLiteral("  ") + IntDateToLongStr(SelectedDate));
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        // Shows any Exception but EAbort, which the handler above swallows because it marks a
        // deliberate stop. As neither leaves LoadDay, callers such as DeleteVoucher carry on after
        // a failed load.
        ShowError(e.message());
    }
}

void TCashBook::ShowTotals()
{
    using Cash_Book::Amount;
    // The loaded rows cover the chosen day only, so the balance before it is asked from the
    // server, for the same day and user.
    PreviousBalance = AdminClient().PreviousCashAmountUser(SelectedDate, SelectedUser);
    PrevBalance->set_Captions(Amount(PreviousBalance), Amount(PreviousBalance));
    // Cleared before the early return below, because Print passes both sums on and must not send
    // those of the day shown before.
    CreditsSum = Currency();
    DebitsSum = Currency();
    const auto show = [](Tx11Label* l, const QString& text) { l->set_Captions(text, text); };
    // A day without vouchers shows blank sums, and its cash is the previous balance unchanged.
    if (!db->active() || db->isEmpty()) {
        for (Tx11Label* l : {SumCredits, SumDebits, NetSum, NetSum2})
            show(l, QString());
        show(CurrCash, PrevBalance->Caption_e());
        return;
    }
    // The rows are read where they are: the grid's record stays current.
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    Field* debits = db->fieldByName(QStringLiteral("Debits"));
    Field* credits = db->fieldByName(QStringLiteral("Credits"));
    // The position is remembered before the walk and set again after it; with the controls
    // disabled the grid does not follow each step.
    const int current = db->recNo();
    db->disableControls();
    // Without this, each step of the loop would run AfterScroll and switch the buttons row by row.
    // The exchange empties the hook and keeps the old one for putting back.
    auto scroll = std::exchange(db->afterScroll, nullptr);
    try {
        for (db->first(); !db->eof(); db->next()) {
            // Deleted vouchers stay in the list but not in the sums. If the query has no Deleted
            // column, each row counts.
            if (deleted && deleted->asBoolean())
                continue;
            DebitsSum += debits->asCurrency();
            CreditsSum += credits->asCurrency();
        }
        // Done while the hook is still off, so going back to the old row raises no AfterScroll
        // either.
        db->setRecNo(current);
    } catch (...) {
        // An error in the walk must not leave the grid frozen or the hook missing, so both are put
        // back before the error goes on to the caller.
        db->afterScroll = std::move(scroll);
        db->enableControls();
        throw;
    }
    db->afterScroll = std::move(scroll);
    db->enableControls();
    show(SumCredits, Amount(CreditsSum));
    show(SumDebits, Amount(DebitsSum));
    show(NetSum, Amount(CreditsSum - DebitsSum));
    show(NetSum2, Amount(CreditsSum - DebitsSum));
    // With 500 brought in, credits of 200 and debits of 50, the net is 150 and the cash shown is
    // 650.
    show(CurrCash, Amount(CreditsSum - DebitsSum + PreviousBalance));
}

void TCashBook::AfterScroll()
{
    // The tests run from left to right, so the dataset is asked for rows only once it is open.
    const bool row = db->active() && !db->isEmpty();
    Field* deleted = row ? db->findField(QStringLiteral("Deleted")) : nullptr;
    btnEdit->setEnabled(row);
    btnPrint->setEnabled(row);
    // A deleted voucher can still be opened and the day still printed, but it cannot be deleted a
    // second time.
    btnDel->setEnabled(row && !(deleted && deleted->asBoolean()));
}

void TCashBook::MoveDay(int Days)
{
    // Days is signed: the two buttons pass -1 and 1, and IncIntDay does the calendar step, so
    // nothing here has to care about month ends.
    SelectedDate = IncIntDay(SelectedDate, Days);
    LoadDay();
}

void TCashBook::PickDay()
{
    // The calendar opens on the day shown (the book follows the server's clock).
    int date = SelectedDate;
    // The calendar works on a copy, so a cancelled choice or an empty date (0) leaves the day
    // shown as it was.
    if (SelectDate(date, false) && date != 0) {
        SelectedDate = date;
        LoadDay();
    }
}

void TCashBook::FillUserMenu()
{
    Menu->clear();
    QAction* all = Menu->addAction(Fx->GetStr(3));
    // 0 is free to mean all users because the query below takes only ids above 0.
    all->setData(0);
    Menu->addSeparator();
    // A dataset of its own, so the book's rows and current record are not touched while the menu
    // is filled.
    ClientDataSet users;
    // The names only: the accounts' other columns are the user administration's to read.
    OpenQuery(users, QStringLiteral("CalcVehicles"), QStringLiteral("Select User_id, User_name From secUsers Where user_id > 0"));
    // If the list cannot be opened, the menu still offers the entry for all users.
    if (!users.active())
        return;
    for (users.first(); !users.eof(); users.next()) {
        QAction* item = Menu->addAction(users.fieldByName(QStringLiteral("User_name"))->asString());
        item->setData(users.fieldByName(QStringLiteral("User_id"))->asInteger());
    }
}

void TCashBook::SelectUser(int UserID, const QString& Caption)
{
    // Set before LoadDay, which reads it for the query and again for the previous balance.
    SelectedUser = UserID;
    const QString text = UserID == 0 ? Fx->GetStr(3) : Caption;
    SelectedUserLabel->set_Captions(text, text);
    LoadDay();
}

void TCashBook::EditVoucher()
{
    if (!db->active() || db->isEmpty())
        return;
    // Type and number are read before any window opens, since a reload of the book could change
    // the current row.
    const int type = db->fieldByName(QStringLiteral("Voucher_type"))->asInteger();
    const int id = db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    switch (type) {
    case 0:
    case 1: {
        // Types 0 and 1 share this branch because both belong to a contract: 0 opens the collect
        // window, 1 the outlay window, each under its own right. Without it the method ends here,
        // with no message.
        if (!HasPrivilege(type == 0 ? QStringLiteral("Voucher_Collect") : QStringLiteral("Voucher_Outlay"),
                          QStringLiteral("Edit")))
            return;
        // Both windows take a loaded contract besides the voucher's number, so it is fetched first
        // from the row's Contract_id.
        TContract contract;
        contract.Load(db->fieldByName(QStringLiteral("Contract_id"))->asInteger());
        if (type == 0)
            OpenVoucherCollect(contract, id);
        else
            OpenVoucherOutlay(contract, id);
        break;
    }
    case 3:
        // A missing right only skips the window here; unlike the contract vouchers above, the
        // method still goes on to the totals.
        if (HasPrivilege(QStringLiteral("Cash_Deposit"), QStringLiteral("Edit")))
            EditCashDeposit(id);
        break;
    case 4:
        if (HasPrivilege(QStringLiteral("Cash_Draw"), QStringLiteral("Edit")))
            EditCashDraw(id);
        break;
    // A voucher of another type has no editing window, so nothing opens.
    default: break;
    }
    // The customer vouchers reload the book themselves; a deposit or draw
    // window stays open beside it.
    ShowTotals();
}

void TCashBook::DeleteVoucher()
{
    if (!db->active() || db->isEmpty())
        return;
    // All three values are read now, because LoadDay below replaces the rows and the contract's id
    // is still needed after it.
    const int type = db->fieldByName(QStringLiteral("Voucher_type"))->asInteger();
    const int id = db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    const int contractId = db->fieldByName(QStringLiteral("Contract_id"))->asInteger();
    if (type == 0 || type == 1) {
        // A negative contract id marks a voucher that belongs to a reservation: -12 is refused
        // with text 4, while 0 or 12 goes on to the rights check.
        if (contractId < 0)
            ShowErrorAndAbort(Fx->GetStr(4));
        if (!HasPrivilege(type == 0 ? QStringLiteral("Voucher_Collect") : QStringLiteral("Voucher_Outlay"),
                          QStringLiteral("Delete")))
            ShowErrorAndAbort(NoPermissionText());
    } else if (type == 3 || type == 4) {
        // For deposits and draws a missing right ends the method silently, where the contract
        // vouchers above show an error.
        if (!HasPrivilege(type == 3 ? QStringLiteral("Cash_Deposit") : QStringLiteral("Cash_Draw"), QStringLiteral("Delete")))
            return;
    }
    // The server checks the cash box, takes the voucher's postings back from
    // both ledgers and marks it deleted, all or nothing; a refusal arrives as
    // an error with the server's text.
    if (!AdminClient().DeleteVoucher(type, id)) {
        // The server's own reason is preferred; the general sentence is used only when it sends
        // none.
        const QString text = AdminClient().ErrorMessage();
        ShowError(text.isEmpty() ? BiText(QStringLiteral("لم يتم إلغاء السند."), QStringLiteral("The voucher was not deleted."))
                                 : text);
        // After a refusal nothing is reloaded, so the list, the sums and the current row stay as
        // they were.
        return;
    }
    // The list again (the row shows as deleted and leaves the sums), and the
    // contract whose payments changed.
    LoadDay();
    // The reload lost the position, so the voucher is looked up again by type and number together,
    // the same pair the server was given.
    db->locate(QStringLiteral("Voucher_type;Voucher_id"), QVariantList{type, id});
    // The row is now marked deleted, so this turns the Delete button off even if the lookup caused
    // no scroll.
    AfterScroll();
    // Only types 0 and 1 change a contract's payments; an id of 0 is turned away inside
    // RecalcContract.
    if (type == 0 || type == 1)
        Cash_Book::RecalcContract(contractId);
}

void TCashBook::Print()
{
    // The report windows register the day sheet by name; until they do, the
    // entry says the window is not available yet.
    TFleetEntryArgs args;
    // Day, user and sums describe what the book shows. The sums are those of the last ShowTotals,
    // so deleted vouchers are left out, and a UserId of 0 again stands for all users.
    args.Date = SelectedDate;
    args.UserId = SelectedUser;
    args.Debits = DebitsSum;
    args.Credits = CreditsSum;
    RunFleetEntry(QStringLiteral("PrintRep408"), args);
}
