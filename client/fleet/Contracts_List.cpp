/*
 * Shows contracts in a grid with filters and totals, and starts payments, adjustments, invoices
 * and deletions for the current row. A filter change leads to Requery, which builds the SQL from
 * the filter controls and PickedDate, reloads db, then refreshes the totals and the payment
 * buttons. Vouchers and invoices are run by entry name through the fleet registry, so those
 * entries must be registered first. After a voucher or a completed deletion the list is read
 * again. DeleteContract does not depend on the window and sends its changes as one batch.
 */
#include "Contracts_List.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Document_Batches.h"
#include "Save_Runner.h"

#include "Client_Main_Form.h"
#include "ClientDataSet.h"
#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "DisplayFormat.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "ReportClientDataSet.h"
#include "ReportPreview.h"
#include "Server_Classes.h"
#include "Synch_Form.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "WireText.h"
#include "T60_dbGrid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace Contracts_List {

// Shared by the window's Delete and by DeleteContract, so a missing privilege reads the same in
// both.
QString PermissionText()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                           QStringLiteral("You do not have permission to do this task"));
}

Tx11Label* Caption(QWidget* parent, const QString& a, const QString& e)
{
    return new Tx11Label(a, e, parent);
}

Tx11Label* TotalLabel(QWidget* parent)
{
    auto* l = new Tx11Label(parent);
    l->set_Rectangle(true);
    l->set_RectColor(QColor(0xa0, 0xa8, 0xb4));
    l->set_Alignment(Qt::AlignRight);
    l->setMinimumWidth(90);
    return l;
}

// Sums one field with the dataset's aggregate and formats the result as an amount. A closed
// dataset or an invalid sum gives an empty string, which leaves the label blank.
QString Total(const ClientDataSet* db, const char* field)
{
    if (!db->active())
        return QString();
    const QVariant v = db->aggregate(QString::fromLatin1(field), ClientDataSet::Aggregate::Sum);
    if (!v.isValid())
        return QString();
    return dataset::formatNumber(Amounts::AmountPicture(true, true), v.value<Currency>());
}

} // namespace Contracts_List

// OpeningPlate must be set before buildForm runs, which reads it for the captions, for locking the
// plate box and for the first ResetFilters.
TContractsList::TContractsList(const QString& PlateText, QWidget* parent)
    : QWidget(parent)
    , OpeningPlate(PlateText)
{
    setObjectName(QStringLiteral("ContractsList"));
    buildForm();
}

// The order matters: the dataset exists before the grid and the Close button are bound to it, the
// drop-down lists are filled before their signals are connected, and the first query comes last,
// when the controls it reads and the labels it fills exist.
void TContractsList::buildForm()
{
    using namespace Contracts_List;
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->BiStrings.Add(1, QStringLiteral("تأجير"), QStringLiteral("Rent"), RaNothing);
    Fx->BiStrings.Add(2, QStringLiteral("رحلة"), QStringLiteral("Tour"), RaNothing);
    Fx->BiStrings.Add(3, QStringLiteral("جميع العقود"), QStringLiteral("All Contracts"), RaNothing);
    // Opening: the plate, when given, is in both captions and fixes the plate filter.
    QString capA = QStringLiteral("قائمة العقود"), capE = QStringLiteral("Contracts List");
    if (!OpeningPlate.isEmpty()) {
        capA += QStringLiteral(" - (") + OpeningPlate + QStringLiteral(")");
        capE += QStringLiteral(" - (") + OpeningPlate + QStringLiteral(")");
    }
    Fx->set_Captions(capA, capE);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Contract_Date")));
    db->addCalculatedField(QStringLiteral("sContractdate"), DataType::String, 10);
    db->addCalculatedField(QStringLiteral("sCheck_IN"), DataType::String, 2);
    // Fills the calculated fields from the row's own columns. Check_IN is fetched with findField
    // and tested for null, so a result without that column shows no tick.
    db->onCalcFields = [](ClientDataSet& d) {
        d.fieldByName(QStringLiteral("sContractdate"))
            ->setAsString(IntDateToStr(d.fieldByName(QStringLiteral("Contract_Date"))->asInteger()));
        const Field* c = d.findField(QStringLiteral("Check_IN"));
        d.fieldByName(QStringLiteral("sCheck_IN"))->setAsString(c && c->asBoolean() ? QStringLiteral("✓") : QString());
    };
    ds = new DataSource(db, this);

    auto* filters = new Tx11Panel(this);
    filters->set_ShowCaption(false);
    filters->set_BevelOuter(bvLowered);
    ContractID = new Tx11Edit(filters);
    ContractID->setObjectName(QStringLiteral("ContractID"));
    ContractID->set_DataEntry(DeInteger);
    ContractDate = new Tx11Edit(filters);
    ContractDate->setObjectName(QStringLiteral("ContractDate"));
    // The box only displays the date; the query uses the number in PickedDate. Whatever changes
    // one must change the other, or the list is filtered by a date the user does not see.
    ContractDate->setReadOnly(true);
    btnContrcatDate = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), filters);
    btnContrcatDate->setFixedWidth(26);
    VehiclePlateID = new Tx11Edit(filters);
    VehiclePlateID->setObjectName(QStringLiteral("VehiclePlateID"));
    CustomerName = new Tx11Edit(filters);
    CustomerName->setObjectName(QStringLiteral("CustomerName"));
    ContractType = new QComboBox(filters);
    ContractType->setObjectName(QStringLiteral("ContractType"));
    cbPaid = new QComboBox(filters);
    cbPaid->setObjectName(QStringLiteral("cbPaid"));
    auto caption = [filters](const char16_t* a, const char* e) {
        return Caption(filters, QString::fromUtf16(a), QString::fromLatin1(e));
    };
    TLay::Grid(6, {caption(u"رقم العقد", "Contract no."), ContractID,
                   caption(u"تاريخ العقد", "Contract Date"), TLay::Row({TLay(ContractDate).Grow(1), btnContrcatDate}).Spacing(2),
                   caption(u"نوع العقد", "Contract Type"), ContractType,
                   caption(u"السيارة", "Vehicle ID"), VehiclePlateID,
                   caption(u"اسم العميل", "Customer name"), CustomerName,
                   caption(u"المسدد", "Paid"), cbPaid})
        .Margins(6)
        .Spacing(6, -1)
        .ColumnStretch({0, 1, 0, 1, 0, 1})
        .Into(filters);

    G = new Tx60DBGrid(this);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds);
    // A column takes two field names, which differ where the query returns one per language, as
    // with ContractTypeA and ContractTypeE; elsewhere the same name is given twice. The names must
    // match the columns of RequerySQL or the calculated fields.
    G->AddColumn(QStringLiteral("Contract_id"), QStringLiteral("Contract_id"), QStringLiteral("رقم العقد"), QStringLiteral("ID"), 60);
    G->AddColumn(QStringLiteral("Contract_Date"), QStringLiteral("Contract_Date"), QStringLiteral(" التاريخ"), QStringLiteral("Date"), 78);
    G->AddColumn(QStringLiteral("ContractTypeA"), QStringLiteral("ContractTypeE"), QStringLiteral("نوع العقد"), QStringLiteral("Type"), 52);
    G->AddColumn(QStringLiteral("CustomerNameA"), QStringLiteral("CustomerNameE"), QStringLiteral("اسم العميل"),
                 QStringLiteral("Customer Name"), 150);
    G->AddColumn(QStringLiteral("Plate_id"), QStringLiteral("Plate_id"), QStringLiteral("رقم السيارة"), QStringLiteral("Plate ID"), 80);
    G->AddColumn(QStringLiteral("sCheck_IN"), QStringLiteral("sCheck_IN"), QStringLiteral("تم التسليم؟"), QStringLiteral("Check-IN"), 62);
    G->AddColumn(QStringLiteral("TotalCost"), QStringLiteral("TotalCost"), QStringLiteral("التكلفة"), QStringLiteral(" Cost"), 70);
    G->AddColumn(QStringLiteral("Credits"), QStringLiteral("Credits"), QStringLiteral("المسدد"), QStringLiteral("Credits"), 70);
    G->AddColumn(QStringLiteral("Dues"), QStringLiteral("Dues"), QStringLiteral("المتبقي"), QStringLiteral("Dues"), 70);
    G->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G->set_ReadOnly(true);

    auto* totalsCaption = Caption(this, QStringLiteral("الإجمــالي :  "), QStringLiteral("Totals :  "));
    SumCost = TotalLabel(this);
    SumCredits = TotalLabel(this);
    SumDues = TotalLabel(this);

    // A row holds what one button needs, and the loop below creates the button and stores it
    // through the pointer to its member. Function keys are offsets from F1, so VK::F1 + 7 is F8.
    struct B {
        Tx11SpeedButton** button;
        const char* a;
        const char* e;
        TShortCut key;
        std::function<void()> click;
    } buttons[] = {
        {&btnPay, "تسديد", "Payment", VK::F1 + 7, [this] { Pay(); }},
        {&btnAdjust, "تسوية", "Adjust", scCtrl | (VK::F1 + 7), [this] { Adjust(); }},
        {&btnPrint, "طباعة الفاتورة", "Print Invoice", VK::F1 + 9, [this] { PrintInvoice(); }},
        {&btnDel, "حذف", "Delete", scCtrl | VK::Delete, [this] { Delete(); }},
        {&btnPrintAll, "طباعة العقود", "Print All", VK::F1 + 9, [this] { PrintAll(); }},
        {&btnClearAll, "إخلاء", "clear Filters", VK::F1 + 2,
         [this] {
             // A list opened for a plate keeps its plate: the reset puts it back.
             VehiclePlateID->clear();
             ResetFilters();
         }},
    };
    std::vector<TLay> bar;
    for (const B& b : buttons) {
        *b.button = new Tx11SpeedButton(QString::fromUtf8(b.a), QString::fromUtf8(b.e), this);
        (*b.button)->set_HotKey(b.key);
        (*b.button)->setToolButtonStyle(Qt::ToolButtonTextOnly);
        (*b.button)->setMinimumWidth(80);
        connect(*b.button, &QAbstractButton::clicked, this, guardedSlot(b.click));
        bar.push_back(*b.button);
    }
    btnClose = new Tx11dbSpeedButton(QStringLiteral("خروج"), QStringLiteral("Close"), this);
    btnClose->set_HotKey(VK::Escape);
    btnClose->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnClose->setMinimumWidth(80);
    btnClose->set_DataSource(ds);
    btnClose->set_DataAction(atCloseForm);
    bar.insert(bar.end(), {btnClose, TLay::Stretch()});

    TLay::Column({filters, TLay(G).Grow(1),
                  TLay::Row({TLay::Stretch(), totalsCaption, SumCost, SumCredits, SumDues}), TLay::Row(bar)})
        .Margins(6)
        .Spacing(6)
        .Into(this);

    connect(btnContrcatDate, &QAbstractButton::clicked, this, guardedSlot([this] { PickContractDate(); }));
    // Qt emits textEdited for the user's typing but not for setText, so ResetFilters can fill
    // these boxes without starting a query for each.
    for (Tx11Edit* e : {ContractID, VehiclePlateID, CustomerName})
        connect(e, &QLineEdit::textEdited, this, guardedSlot([this] { Requery(); }));
    ContractDate->installEventFilter(this);
    // The payment buttons depend on the current row's figures, so both a move to another row and a
    // change of the data must recompute them.
    connect(ds, &DataSource::scrolled, this, guardedSlot([this] { RowChanged(); }));
    connect(ds, &DataSource::dataChanged, this, guardedSlot([this] { RowChanged(); }));

    // Opening: the plate, the two drop-down lists, then the filters reset.
    if (!OpeningPlate.isEmpty())
        SetControlsEditable({VehiclePlateID}, false);
    // Positions matter, because RequerySQL tests the index: 0 is rent, 1 is tour, and 2 adds no
    // condition. A new entry must keep these places or change the query and ResetFilters with it.
    ContractType->addItems({Fx->GetStr(1), Fx->GetStr(2), Fx->GetStr(3)});
    const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
    // Here too the query goes by position: 1 asks for dues other than zero, 2 for zero, and 0 adds
    // nothing. The text matters as well, since PrepareList prints the chosen entry.
    if (rtl)
        cbPaid->addItems({QStringLiteral("الكل "), QStringLiteral("المتبقي "), QStringLiteral("غير المتبقي ")});
    else
        cbPaid->addItems({QStringLiteral("All "), QStringLiteral("With Dues "), QStringLiteral("Without Dues ")});
    // Connected after the items are added, because the first item added to an empty combo box
    // moves its index from -1 to 0 and would start a query during the build.
    for (QComboBox* c : {ContractType, cbPaid})
        connect(c, &QComboBox::currentIndexChanged, this, guardedSlot([this] { Requery(); }));

    setFixedSize(735, 602);
    Fx->Loaded();
    guarded([this] { ResetFilters(); });
}

// Puts the filters back to their opening state and runs a single query. The plate box gets
// OpeningPlate, which is empty for a list opened without a plate.
void TContractsList::ResetFilters()
{
    VehiclePlateID->setText(OpeningPlate);
    CustomerName->clear();
    ContractID->clear();
    PickedDate = 0;
    ContractDate->clear();
    for (auto [combo, index] : {std::pair<QComboBox*, int>{ContractType, 2}, {cbPaid, 0}}) {
        // Without the blocker, setting the index would emit currentIndexChanged and run Requery
        // while the filters are still being reset. It ends with the loop body, so the combo box
        // signals again afterwards.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    Requery();
}

// Starts from a condition that is always true and adds one for each filter in use. With rent
// chosen and 12 typed as the number, it adds CA.Contract_Type =0 and CA.Contract_id Like '12%',
// which matches 12, 120 and 1234.
QString TContractsList::RequerySQL() const
{
    using Layout_Unit::QuotedStr;
    // The left joins keep a contract in the list even when its customer, vehicle or type has no
    // matching row; the joined columns are then null.
    QString sql = QStringLiteral(
        "SELECT CA.Contract_id, CA.Contract_Date, CA.Contract_Type, CA.TotalCost, CA.Credits, CA.Dues, CT.Name_a As "
        "ContractTypeA, CT.Name_e As ContractTypeE, CA.Vehicle_id, CA.Check_IN, C.Name_a As CustomerNameA, C.Name_e As "
        "CustomerNameE, V.Plate_id FROM ((( Contracts_a CA LEFT JOIN Customers C ON CA.Cust_id = C.Item_id ) LEFT JOIN "
        "Vehicles V ON CA.Vehicle_id = V.Item_id ) LEFT JOIN LContractType CT ON CA.Contract_Type = CT.Item_id) ");
    QString where = QStringLiteral("(1=1) ");
    if (ContractType->currentIndex() == 0)
        AddCondition(QStringLiteral("CA.Contract_Type =0"), where, true);
    else if (ContractType->currentIndex() == 1)
        AddCondition(QStringLiteral("CA.Contract_Type =1"), where, true);
    const QString number = ContractID->text();
    if (!number.isEmpty())
        AddCondition("CA.Contract_id Like " + QuotedStr(number + "%"), where, true);
    if (PickedDate > 0)
        AddCondition("CA.Contract_Date=" + QString::number(PickedDate), where, true);
    QString customer = CustomerName->text();
    if (!customer.isEmpty()) {
        // A typed star becomes the SQL wildcard, and the name in the current language is matched
        // anywhere: Sea*Co is searched as %Sea%Co%.
        customer.replace(QLatin1Char('*'), QLatin1Char('%'));
        const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
        AddCondition((rtl ? "C.Name_a Like " : "C.Name_e Like ") + QuotedStr("%" + customer + "%"), where, true);
    }
    // The plate is compared whole, unlike the number and the name, so a partly typed plate finds
    // nothing unless it equals a plate itself.
    const QString plate = VehiclePlateID->text();
    if (!plate.isEmpty())
        AddCondition("V.Plate_id =" + QuotedStr(plate), where, true);
    // The test is for any value other than zero, so a contract with negative dues also appears
    // under the second entry.
    if (cbPaid->currentIndex() == 1)
        AddCondition(QStringLiteral("Dues <> 0"), where, true);
    else if (cbPaid->currentIndex() == 2)
        AddCondition(QStringLiteral("Dues = 0"), where, true);
    return sql + QStringLiteral("Where ") + where + QStringLiteral(" ORDER BY CA.Contract_id, CA.Contract_Type ");
}

// Reloads db and then refreshes what depends on its rows. If the query fails, the totals and the
// buttons are not recomputed and the error is shown here, so callers carry on and must check that
// db is active.
void TContractsList::Requery()
{
    try {
        OpenQuery(*db, QStringLiteral("Contracts_List"), RequerySQL());
        ShowTotals();
        RowChanged();
    } catch (const EAbort&) {
        // An abort is passed on without a message. This handler stands first to keep it out of the
        // general one, which would show it as an error.
        throw;
    } catch (const Exception& e) {
        ShowError(e.message());
    }
}

void TContractsList::ShowTotals()
{
    using Contracts_List::Total;
    SumCost->set_Captions(Total(db, "TotalCost"), Total(db, "TotalCost"));
    SumCredits->set_Captions(Total(db, "Credits"), Total(db, "Credits"));
    SumDues->set_Captions(Total(db, "Dues"), Total(db, "Dues"));
}

// Enables payment and adjustment when the row's credits differ from its cost in either direction.
// With a cost of 500, credits of 200 or 700 enable both buttons and credits of 500 disable both;
// so does a closed or empty list.
void TContractsList::RowChanged()
{
    bool pay = false;
    if (db->active() && !db->isEmpty())
        pay = db->fieldByName(QStringLiteral("Credits"))->asCurrency() !=
              db->fieldByName(QStringLiteral("TotalCost"))->asCurrency();
    btnPay->setEnabled(pay);
    btnAdjust->setEnabled(btnPay->isEnabled());
}

// Gives -1 when there is no current row. OpenVoucher and PrintInvoice stop at zero or less, and
// DeleteContract refuses such a number.
int TContractsList::CurrentContractId() const
{
    if (!db->active() || db->isEmpty())
        return -1;
    return db->fieldByName(QStringLiteral("Contract_id"))->asInteger();
}

void TContractsList::PickContractDate()
{
    int date = 0;
    // The picker writes to a local variable, so cancelling it leaves the earlier date filter in
    // force. The list is queried again either way.
    if (SelectDate(date, false) && date > 0) {
        PickedDate = date;
        ContractDate->setText(IntDateToStr(date));
    }
    Requery();
}

// Gives the read-only date box its keys: space opens the picker, and Delete or Backspace drops the
// date filter. Returning true swallows the key before the box sees it; Tab and Backtab return
// false so that the focus can still move on.
bool TContractsList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ContractDate && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            guarded([this] { PickContractDate(); });
        } else if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            PickedDate = 0;
            ContractDate->clear();
            guarded([this] { Requery(); });
        } else if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            return false;
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs the named voucher entry for the current contract, then reloads the list and returns to the
// same contract. The id is kept in a local variable because the reload replaces the rows it was
// read from.
void TContractsList::OpenVoucher(const QString& Entry)
{
    const int id = CurrentContractId();
    if (id <= 0)
        return;
    TContract c;
    c.Load(id);
    TFleetEntryArgs args;
    args.ContractId = id;
    args.VehicleId = c.Vehicle_id;
    args.VoucherId = -1;
    // Without a MasterLayout the entry is run with a null tile; the vehicle's number is still
    // passed.
    args.Tile = MasterLayout ? MasterLayout->FindVehicle(c.Vehicle_id) : nullptr;
    RunFleetEntry(Entry, args);
    // What the voucher paid shows at once: the server set the contract's
    // figures as it saved the voucher; the list reads them again.
    Requery();
    // Requery may have failed and left db closed. The filters also still apply, so under the
    // filter for dues a contract that is now fully paid is no longer there to be located.
    if (db->active())
        db->locate(QStringLiteral("Contract_id"), id);
}

void TContractsList::Pay()
{
    if (!db->active() || db->isEmpty())
        return;
    const Currency credits = db->fieldByName(QStringLiteral("Credits"))->asCurrency();
    const Currency total = db->fieldByName(QStringLiteral("TotalCost"))->asCurrency();
    if (credits == total)
        return;
    // Credits below the cost are collected and credits above it are paid out: for a cost of 500,
    // credits of 200 open OpenVoucherCollect and credits of 700 open OpenVoucherOutlay. Equal
    // amounts have returned above.
    OpenVoucher(credits < total ? QStringLiteral("OpenVoucherCollect") : QStringLiteral("OpenVoucherOutlay"));
}

void TContractsList::Adjust()
{
    if (!db->active() || db->isEmpty())
        return;
    OpenVoucher(QStringLiteral("OpenVoucherAdjust"));
}

// Picks the report by the type of the loaded contract: 0 runs PrintRep401 and 1 runs PrintRep402.
// Any other type prints nothing.
void TContractsList::PrintInvoice()
{
    const int id = CurrentContractId();
    if (id <= 0)
        return;
    TContract c;
    c.Load(id);
    TFleetEntryArgs args;
    args.ContractId = id;
    args.VehicleId = c.Vehicle_id;
    args.Tile = MasterLayout ? MasterLayout->FindVehicle(c.Vehicle_id) : nullptr;
    if (c.Contract_Type == 0)
        RunFleetEntry(QStringLiteral("PrintRep401"), args);
    else if (c.Contract_Type == 1)
        RunFleetEntry(QStringLiteral("PrintRep402"), args);
}

void TContractsList::Delete()
{
    // DeleteContract checks the same privilege for its other callers; testing it here refuses
    // before the contract is loaded.
    if (!HasPrivilege(QStringLiteral("Contracts_List"), QStringLiteral("Delete")))
        ShowErrorAndAbort(Contracts_List::PermissionText());
    const int id = CurrentContractId();
    TContract c;
    // Loaded before the deletion, because the vehicle's number is needed afterwards to find the
    // tile to reload and the contract's rows are gone by then.
    c.Load(id);
    // False covers a declined question as well as a batch that did not succeed; the tile and the
    // list are then left as they are.
    if (!DeleteContract(id))
        return;
    if (MasterLayout)
        if (TVehicle* tile = MasterLayout->FindVehicle(c.Vehicle_id))
            tile->Reload();
    Requery();
}

// Fills the report from the rows now in db, so it prints what the current filters show. If
// template 433 cannot be loaded it returns false with Pages untouched, and PrintAll shows no
// preview.
bool TContractsList::PrepareList(report::Report& Rep, report::PreparedReport& Pages)
{
    if (!LoadReportTemplate(Rep, QStringLiteral("433")))
        return false;
    // A value, printed as it stands (no quoting for a script).
    Rep.setVariable(QStringLiteral("_ContractsPaid"), report::Value(cbPaid->currentText()));
    // The view is a local wrapper around db and ends with this method, so prepare must run here,
    // while the report's pointer to it is still valid.
    report::ClientDataSetView view(*db);
    Rep.setDataSet(QStringLiteral("db"), &view);
    Pages = Rep.prepare();
    return true;
}

void TContractsList::PrintAll()
{
    report::Report rep;
    report::PreparedReport pages;
    if (PrepareList(rep, pages))
        report::showPreview(pages, this);
}

// ---------------------------------------------------------------------------

void OpenContractsList(const QString& PlateText)
{
    if (!HasPrivilege(QStringLiteral("Contracts_List"), QStringLiteral("Open")))
        return;
    // An empty PlateText leaves the plate box editable and the list without a plate condition; any
    // other text locks the box to that plate.
    ShowMDIChild(new TContractsList(PlateText));
}

// The privilege, the number, the lock and the vouchers are checked before the user is asked, so
// the question appears only for a contract that passed them. Returns false when the user declines,
// otherwise the result of the batch.
bool DeleteContract(int ContractId)
{
    // The checks that use this have no return after them: ShowErrorAndAbort is expected to leave
    // by an exception, and the code below depends on it.
    auto refuse = [](const char* a, const char* e) {
        ShowErrorAndAbort(ArabicOrEnglish(QString::fromUtf8(a), QString::fromUtf8(e)));
    };
    if (!HasPrivilege(QStringLiteral("Contracts_List"), QStringLiteral("Delete")))
        ShowErrorAndAbort(Contracts_List::PermissionText());
    if (ContractId <= 0)
        refuse("يجب تحديد رقم عقد الإيجار.", "Contract number must be specified.");
    const QString id = QString::number(ContractId);
    if (TSynchForm::IsSynchLocked(CurrentUser.User_id, QStringLiteral("TContractsList"), QStringLiteral("Contract"), id,
                                  QStringLiteral("-1"), QStringLiteral("-1"), false))
        refuse("لا يمكن حذف العقد لأنه جارى إستخدامه.", "Can't delete this contract, because it's currently used.");
    // Vouchers refer to their contract by number, so deleting it first would leave them pointing
    // at a contract that no longer exists.
    if (ServerDCount(QStringLiteral("Vouchers"), "Contract_id = " + id) > 0)
        refuse("لا يمكن حذف العقد لوجود سندات مالية له.", "Can't delete this contract, because there are vouchers to it.");
    QString question = ArabicOrEnglish(QStringLiteral("سيتم حذف العقد رقم (@)."), QStringLiteral("Contract number (@) will be deleted."));
    // The @ stands for the number in both languages, so contract 57 asks "Contract number (57)
    // will be deleted."
    question.replace(QLatin1Char('@'), id);
    if (!Sure(question, false))
        return false;

    // Loaded for two values the SQL needs: the type, which decides whether contracts_b is touched,
    // and the vehicle to free.
    TContract c;
    c.Load(ContractId);
    // Everything the contract posts goes back where it was posted, by the
    // server as it deletes the rows: the rent less discount and the damages
    // at the contract's date, and for a checked-in contract its extras at the
    // return date, as the rows hold them (a damage saved meanwhile included).
    // The rows and the vehicle are one batch: all or nothing.
    TAtomicBatch batch;
    // The vehicle is freed only when this is its running contract.
    QString sql;
    // A contract of type 1 also has rows in contracts_b under the same number; they go before the
    // contracts_a row they belong to.
    if (c.Contract_Type == 1)
        sql += "Delete From contracts_b Where Contract_id=" + id + "; ";
    sql += "Delete From contracts_a Where Contract_id=" + id + "; ";
    sql += "Delete From Damages Where Contract_id=" + id + "; ";
    // If vehicle 8 now runs contract 60, deleting contract 57 matches no row here, and the vehicle
    // keeps its status and its contract.
    sql += "update Vehicles set Status_id = 0 , Contract_id =-1 Where Item_ID = " + QString::number(c.Vehicle_id) +
           " And Contract_id = " + id;
    // The statements, separated by semicolons, are encoded and added as a single call, so their
    // order in the text is the order they are sent in.
    batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(sql)));
    return TSaveRunner(batch).Run();
}
