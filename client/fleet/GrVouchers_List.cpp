/*
 * Shows the group vouchers one at a time, with the vouchers each was split into in a grid below,
 * and lets the user add or print one. db1 holds the group rows and drives db2 through a master
 * link, so moving in db1 changes the grid. Both datasets are read-only: a new group is saved by
 * the dialog behind OpenGrVoucherCollect, after which both queries run again. The customer's name
 * and the two totals are calculated fields, looked up for a row whenever db1 computes it.
 */
#include "GrVouchers_List.h"

#include "Cash_Voucher.h"
#include "ClientDataSet.h"
#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "GrVoucher_Collect.h"
#include "Data_Access.h"
#include "Select_Customer.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"
#include "Voucher_Common.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

void GrVouchersList()
{
    if (!HasPrivilege(QStringLiteral("GrVouchers_List"), QStringLiteral("Open")))
        return;
    // The name looked for here is the object name the constructor sets; the two must stay the
    // same, or a second list could open beside the first.
    if (!BringFormToFront(QStringLiteral("GrVouchersList")))
        ShowMDIChild(new TGrVouchersList);
}

void RegisterGrVouchersList()
{
    RegisterProcedure(QStringLiteral("GrVouchersList"), [] { GrVouchersList(); });
    RegisterMenuRoutine(QStringLiteral("GrVouchersList"), [] { GrVouchersList(); });
}

TGrVouchersList::TGrVouchersList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GrVouchersList"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(QStringLiteral("سندات القبض المجمعة"), QStringLiteral("Grouping Vouchers"));

    db1 = new ClientDataSet(this);
    db1->setObjectName(QStringLiteral("db1"));
    ds1 = new DataSource(db1, this);
    // The calculated fields and their handler are set up before OpenLists first fills db1 at the
    // end of the constructor.
    db1->addCalculatedField(QStringLiteral("Cust_Name"), DataType::String, 50);
    db1->addCalculatedField(QStringLiteral("TDebits"), DataType::Currency);
    db1->addCalculatedField(QStringLiteral("TCredits"), DataType::Currency);
    db1->onCalcFields = [this](ClientDataSet&) { CalcFields(); };
    db1->setReadOnly(true);
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    ds2 = new DataSource(db2, this);
    // With group 12 current in db1, db2 holds the vouchers whose Parent_Voucher_id is 12.
    db2->setMasterSource(ds1, QStringLiteral("GrVoucher_id"), QStringLiteral("Parent_Voucher_id"));
    db2->setReadOnly(true);

    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    // Places a label in the given column and its edit in the next, so a second pair on the same
    // row has to start at column 2. The captions are decoded as UTF-8 because they hold Arabic.
    const auto edit = [&](const char* field, const char* a, const char* e, int row, int col) {
        auto* x = new Tx11dbEdit(this);
        x->set_DataSource(ds1);
        x->set_DataField(QString::fromLatin1(field));
        x->set_Readonly(true);
        auto* l = new Tx11Label(QString::fromUtf8(a), QString::fromUtf8(e), this);
        l->set_Transparent(true);
        grid->addWidget(l, row, col);
        grid->addWidget(x, row, col + 1);
        return x;
    };
    xGrVoucher_id = edit("GrVoucher_id", "رقم السند المجمع", "Grouping Voucher ID", 0, 0);
    xCust_Name = edit("Cust_Name", "اسم العميل", "Customer Name", 1, 0);
    xCust_Name->set_FixedSize(0);
    // The helper has put this edit in column 1 alone; adding it again moves it to span columns 1
    // to 3, the width of the two pairs in the row below.
    grid->addWidget(xCust_Name, 1, 1, 1, 3);
    xTCredits = edit("TCredits", "دائن", "Credit", 2, 0);
    xTDebits = edit("TDebits", "مدين", "Debit", 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    G2 = new Tx60DBGrid(this);
    G2->setObjectName(QStringLiteral("G2"));
    G2->set_DataSource(ds2);
    G2->AddColumn(QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id"), QStringLiteral("رقم السند"),
                  QStringLiteral("Voucher ID"), 110);
    G2->AddColumn(QStringLiteral("Contract_id"), QStringLiteral("Contract_id"), QStringLiteral("رقم العقد"),
                  QStringLiteral("Contract ID"), 110);
    G2->AddColumn(QStringLiteral("Credits"), QStringLiteral("Credits"), QStringLiteral("دائن"), QStringLiteral("Credit"), 140);
    G2->AddColumn(QStringLiteral("Debits"), QStringLiteral("Debits"), QStringLiteral("مدين"), QStringLiteral("Debit"), 140);
    G2->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G2->set_ReadOnly(true);
    outer->addWidget(G2, 1);

    auto* bar = new QHBoxLayout;
    outer->addLayout(bar);
    const auto button = [&](const char* a, const char* e, TxActionType action, TShortCut key) {
        return Voucher_Common::BarButton(this, bar, ds1, a, e, action, key, 60);
    };
    btnFirst = button("الأول", "First", atFirst, VK::Prior);
    btnPrior = button("السابق", "Prior", atPrior, 0x6D);
    btnNext = button("التالي", "Next", atNext, 0x6B);
    btnLast = button("الأخير", "Last", atLast, VK::Next);
    bar->addStretch(1);
    btnAdd = button("إضافة", "Add", atUserOnClick, VK::F1 + 3);
    btnAdd->set_EnabledWhen(txAllways);
    btnAdd->OnClick = [this](QObject*) { Add(); };
    btnPrint = button("طباعة", "Print", atUserOnClick, scCtrl | 'P');
    btnPrint->set_EnabledWhen(txBrowsingNotEmpty);
    btnPrint->OnClick = [this](QObject*) { Print(); };
    btnRefresh = button("تحديث", "Refresh", atUserOnClick, 0);
    btnRefresh->set_EnabledWhen(txAllways);
    btnRefresh->OnClick = [this](QObject*) {
        try {
            OpenLists();
        } catch (const Exception&) {
        }
    };
    btnRefresh->hide();
    btnClose = button("إغلاق", "Close", atCloseForm, VK::Escape);
    setFixedSize(650, 470);

    OpenLists();
    // Coming back to the window runs the queries again, so changes saved meanwhile show up. A
    // closed or empty list is left as it is.
    Fx->OnActivate = [this] {
        if (db1->active() && !db1->isEmpty())
            OpenLists();
    };
    Fx->Loaded();
}

// Opens the master first, because the detail query takes its :GrVoucher_ID from the master's row;
// if the first query throws, the second is not run. An EAbort ends quietly and other exceptions of
// the Exception family become a message, so the constructor and Add carry on after a failed query.
void TGrVouchersList::OpenLists()
{
    try {
        OpenQuery(*db1, QStringLiteral("GrVouchers_Listdb1"), QStringLiteral("Select * From GrVouchers Order By GrVoucher_id;"));
        OpenQuery(*db2, QStringLiteral("GrVouchers_Listdb2"),
                  QStringLiteral("Select * From Vouchers  Where  Deleted = 0 And  Parent_Voucher_id = :GrVoucher_ID "
                                 "Order By Parent_Voucher_id, Voucher_ID;"));
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

// Fills the calculated fields of the row db1 is working on. A row with vouchers costs four
// lookups: the name, the count and two sums. A row without a customer number returns early and
// gets none of the three values.
void TGrVouchersList::CalcFields()
{
    Field* cust = db1->findField(QStringLiteral("Cust_id"));
    const int custId = cust ? cust->asInteger() : 0;
    if (custId <= 0)
        return;
    const QString id = QString::number(db1->fieldByName(QStringLiteral("GrVoucher_id"))->asInteger());
    db1->fieldByName(QStringLiteral("Cust_Name"))
        ->setAsString(ServerDLookup(QStringLiteral("Customers"),
                                    ApplicationIsRightToLeft() ? QStringLiteral("Name_a") : QStringLiteral("Name_e"),
                                    QStringLiteral("Item_Id=") + QString::number(custId))
                          .toString());
    // In SQL a sum over no rows is null, not 0, so a group whose vouchers are all deleted gets its
    // zeros directly.
    if (ServerDCount(QStringLiteral("Vouchers"), QStringLiteral("(Deleted = 0) and (Parent_Voucher_ID=") + id + QStringLiteral(")")) < 1) {
        db1->fieldByName(QStringLiteral("TDebits"))->setAsCurrency(Currency());
        db1->fieldByName(QStringLiteral("TCredits"))->setAsCurrency(Currency());
        return;
    }
    const QString crit = QStringLiteral("(Deleted =0) and (Parent_Voucher_ID=") + id + QStringLiteral(")");
    // The totals come from the vouchers, not from the group's own row. A payment of 500 over dues
    // of 300 and 400 is split into 300 and 200, giving credits of 500 and debits of 0; with the
    // second voucher marked deleted the credits show 300.
    db1->fieldByName(QStringLiteral("TDebits"))->setAsCurrency(ServerDSum(QStringLiteral("Vouchers"), QStringLiteral("Debits"), crit));
    db1->fieldByName(QStringLiteral("TCredits"))->setAsCurrency(ServerDSum(QStringLiteral("Vouchers"), QStringLiteral("Credits"), crit));
}

void TGrVouchersList::Add()
{
    if (!HasPrivilege(QStringLiteral("GrVouchers_List"), QStringLiteral("Add")))
        ShowErrorAndAbort(NoPermissionText());
    // Starts at 0 so that a selection that leaves it untouched ends the routine below.
    int cust = 0;
    SelectCustomer(cust);
    if (cust <= 0)
        return;
    // Runs modally and answers -1 unless a group was saved, so printing and reloading follow a
    // successful save only.
    const int group = OpenGrVoucherCollect(cust);
    if (group <= 0)
        return;
    Voucher_Common::PrintVoucher(QStringLiteral("PrintRep446"), group);
    OpenLists();
    // Must come after OpenLists, since the rows loaded before do not hold the new group; the grid
    // then follows to its vouchers.
    db1->locate(QStringLiteral("GrVoucher_id"), group);
}

void TGrVouchersList::Print()
{
    // Without a current row there is no number to print, so an empty or closed list does nothing.
    if (db1->active() && !db1->isEmpty())
        Voucher_Common::PrintVoucher(QStringLiteral("PrintRep446"),
                                     db1->fieldByName(QStringLiteral("GrVoucher_id"))->asInteger());
}
