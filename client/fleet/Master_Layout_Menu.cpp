// The board's tile menu: its items (made once with their captions and keys),
// which of them a tile's status enables, what each one opens, the board's
// keys, and what a double click on a tile opens.
#include "Master_Layout.h"

#include "Amount_Decimals.h"
#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Server_Link.h"
#include "Fleet_Entries.h"
#include "Data_Access.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_HotKeys.h"
#include "T11_Guard.h"
#include "T11_Messages.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace Master_Layout {

// One row per menu action. The member pointer lets buildMenu store each new QAction in its own
// field of the board, so a row and its field cannot drift apart. The name is read as Latin-1 and
// the captions as UTF-8.
struct MenuItemDef {
    QAction* TMasterLayout::*member;
    const char* name;
    const char* captionA;
    const char* captionE;
    TShortCut shortCut;
    bool separatorBefore;
};

// Row order is menu order, and a true last value starts a new group. HandleKey finds an item by
// its shortcut alone, so each row needs one of its own.
const MenuItemDef MenuItems[] = {
    {&TMasterLayout::opRent, "opRent", "تأجير", "Rent", 0x71, false},
    {&TMasterLayout::opTour, "opTour", "رحلة", "Tour", 0x72, false},
    {&TMasterLayout::opEditRent, "opEditRent", "تعديل العقد", "Edit Contract", 0x73, true},
    {&TMasterLayout::opCheckIn, "opCheckIn", "عودة", "Check IN", 0x74, false},
    {&TMasterLayout::opPayments, "opPayments", "سداد مستحقات", "Payments", 0x75, true},
    {&TMasterLayout::opFailures, "opFailures", "تلفيات", "Failures", 0x76, false},
    {&TMasterLayout::opInvoice, "opInvoice", "فاتورة", "Preview invoice", 0x77, false},
    {&TMasterLayout::opChangeToFree, "opChangeToFree", "تغيير إلى [متاح]", "Change to [Free]", scCtrl + 'F', true},
    {&TMasterLayout::opChangeToNA, "opChangeToNA", "تغيير إلى [غير متاح]", "Change to [N/A]", scCtrl + 'O', false},
    {&TMasterLayout::opChangeToPreparing, "opChangeToPreparing", "تغيير إلى [تحت التجهيز]", "Change to [Preparing]",
     scCtrl + 'P', false},
    {&TMasterLayout::opEdit, "opEdit", "تعديل بيانات السيارة", "Edit", scCtrl + 'E', true},
    {&TMasterLayout::opDelete, "opDelete", "إلغاء هذه السيارة", "Delete", scCtrl + 'D', false},
    {&TMasterLayout::opContractsList, "opContractsList", "عقود السيارة", "Contracts List", scCtrl + 'K', false},
    {&TMasterLayout::opDamagesHistory, "opDamagesHistory", "ملف الصيانة", "Maintenance History", scCtrl + 'M',
     false},
};

} // namespace Master_Layout

// Has to run before UpdateMenuItems, tileContextMenu or a menu key is used, since they reach
// opMenu and the item fields without a null check.
void TMasterLayout::buildMenu()
{
    opMenu = new QMenu(this);
    opMenu->setObjectName(QStringLiteral("opMenu"));
    for (const auto& d : Master_Layout::MenuItems) {
        if (d.separatorBefore)
            opMenu->addSeparator();
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(d.name));
        SetMenuItemShortCut(a, d.shortCut);  // served by the board's key handler
        opMenu->addAction(a);
        // For the first row this is the same as opRent = a. Menu_Click later tells the items apart
        // by comparing these pointers, not by name or caption.
        this->*(d.member) = a;
        Fx->BiMenuItems.AddEntry(a->objectName(), QString::fromUtf8(d.captionA), QString::fromUtf8(d.captionE));
    }
    // Done once after the loop, when all the actions exist, carry their names and have their
    // captions entered.
    Fx->BiMenuItems.ResolveMenuItems();
    Fx->BiMenuItems.UpdateAllMenus();
    // The board's list grows with every board made; lookups search the current board.
    RegisterBoardHotKeys(opMenu);
    SetBoardHotKeyOwner(this);
    connect(opMenu, &QMenu::aboutToShow, this, guardedSlot([this] { HideVehicleHint(); }));
    connect(opMenu, &QMenu::triggered, this, [this](QAction* a) { guarded([&] { Menu_Click(a); }); });
}


// Without a selected tile the items keep whatever state they had, so a caller has to test
// m_selected itself, as Menu_Click does.
void TMasterLayout::UpdateMenuItems()
{
    if (!m_selected)
        return;
    // Reloading comes first so that the states below follow the tile's fresh status and contract,
    // not what the board last showed.
    m_selected->Reload();
    const int s = m_selected->StatusInfoRec.ActualStatus_ID;
    const bool rented = s == 3 || s == 4;
    opRent->setEnabled(s == 0);
    opTour->setEnabled(s == 0);
    opEditRent->setEnabled(rented);
    opCheckIn->setEnabled(rented);
    // Dues the tile shows as 0.00 are none.
    opPayments->setEnabled(rented && !Amounts::RoundAmount(m_selected->Contract.Dues).isZero());
    opFailures->setEnabled(rented);
    opInvoice->setEnabled(rented);
    // A change is offered only from the other two of the statuses 0, 1 and 2. At status 1, for
    // example, Free and N/A are enabled and Preparing is not. Menu_Click writes 0 for Free, 2 for
    // N/A and 1 for Preparing.
    opChangeToFree->setEnabled(s == 1 || s == 2);
    opChangeToNA->setEnabled(s == 0 || s == 1);
    opChangeToPreparing->setEnabled(s == 0 || s == 2);
    opEdit->setEnabled(true);
    opDelete->setEnabled(s == 0 || s == 1 || s == 2);
    opContractsList->setEnabled(true);
    opDamagesHistory->setEnabled(true);
}

// Reached from the menu and from HandleKey. The states are worked out again here, so neither a
// shortcut nor a menu left open while the status changed can run an item that the tile no longer
// allows.
void TMasterLayout::Menu_Click(QAction* Item)
{
    UpdateMenuItems();
    TVehicle* tile = m_selected;
    if (!tile || !Item || !Item->isEnabled())
        return;
    const int id = tile->Item_id;
    // A reference into the tile, so it shows the contract as UpdateMenuItems has just reloaded it.
    const TContract& c = tile->Contract;
    TFleetEntryArgs args;
    args.Tile = tile;
    args.VehicleId = id;
    args.ContractId = c.Contract_id;
    args.Plate = tile->StaticInfoRec.Plate_id;
    // The tile is refreshed after the update so that the board shows the status now stored.
    const auto setStatus = [&](int status) {
        ServerExec("Update Vehicles Set Status_id =" + QString::number(status) + " Where Item_ID = " + QString::number(id));
        RefreshVehicle(id);
    };
    if (Item == opRent)
        RunFleetEntry(QStringLiteral("OpenRentContract"), args);
    else if (Item == opTour)
        RunFleetEntry(QStringLiteral("OpenTourContract"), args);
    else if (Item == opEditRent) {
        // Type 0 opens as a rent and type 1 as a tour; another type opens nothing. The invoice
        // below picks its report by the same rule.
        if (c.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("OpenRentContract"), args);
        else if (c.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("OpenTourContract"), args);
    } else if (Item == opCheckIn)
        RunFleetEntry(QStringLiteral("OpenCheckIn"), args);
    else if (Item == opPayments) {
        args.VoucherId = -1;
        // The sign of the rounded dues picks the voucher: 12.50 opens the collecting one, -12.50
        // the outlay. Rounding as UpdateMenuItems does keeps the enabled state and this choice in
        // agreement.
        const Currency dues = Amounts::RoundAmount(c.Dues);
        if (dues > Currency())
            RunFleetEntry(QStringLiteral("OpenVoucherCollect"), args);
        else if (dues < Currency())
            RunFleetEntry(QStringLiteral("OpenVoucherOutlay"), args);
    } else if (Item == opFailures)
        RunFleetEntry(QStringLiteral("OpenVehicleFailures"), args);
    else if (Item == opInvoice) {
        if (c.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("PrintRep401"), args);
        else if (c.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("PrintRep402"), args);
    } else if (Item == opChangeToFree)
        setStatus(0);
    else if (Item == opChangeToNA)
        setStatus(2);
    else if (Item == opChangeToPreparing)
        setStatus(1);
    else if (Item == opEdit)
        RunFleetEntry(QStringLiteral("EditVehicle"), args);
    else if (Item == opDelete)
        DeleteVehicle(id, true, true);
    else if (Item == opContractsList)
        RunFleetEntry(QStringLiteral("OpenContractsList"), args);
    else if (Item == opDamagesHistory)
        RunFleetEntry(QStringLiteral("OpenMaintainanceHistory"), args);
}

// Returns true when the key was used up. The tile menu is searched before the main menu, so a
// shortcut found in both goes to the tile's item while a tile is selected; with none selected it
// falls through to the main menu.
bool TMasterLayout::HandleKey(QKeyEvent* event)
{
    const TShortCut sc = ShortCutFromKeyEvent(event);
    if (sc == 0)
        return false;
    if (MainWindowReady && m_selected) {
        if (QAction* item = FindBoardMenuItemByShortCut(sc)) {
            guarded([&] { Menu_Click(item); });
            // Also true when the item is disabled: Menu_Click then does nothing, but the key does
            // not go on to the main menu.
            return true;
        }
    }
    if (QAction* item = FindMainMenuItemByShortCut(sc)) {
        if (TClientMainForm* main = ClientMainForm())
            guarded([&] { main->MenueClick(item); });
        return true;
    }
    return false;
}

void TMasterLayout::tileDoubleClick(TVehicle* tile)
{
    HideVehicleHint();
    // The drag state is settled before an entry opens a window, so the presses of the double click
    // leave no drag under way.
    m_dragging = false;
    m_skipMouseDown = true;
    TFleetEntryArgs args;
    args.Tile = tile;
    args.VehicleId = tile->Item_id;
    args.ContractId = tile->Contract.Contract_id;
    args.Plate = tile->StaticInfoRec.Plate_id;
    // Uses the status the tile already holds, without a reload. Statuses 0 to 2 edit the vehicle,
    // 3 opens the contract by its type and 4 goes to check-in; any other status opens nothing.
    switch (tile->StatusInfoRec.ActualStatus_ID) {
    case 0:
    case 1:
    case 2:
        RunFleetEntry(QStringLiteral("EditVehicle"), args);
        break;
    case 3:
        if (tile->Contract.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("OpenRentContract"), args);
        else if (tile->Contract.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("OpenTourContract"), args);
        break;
    case 4:
        RunFleetEntry(QStringLiteral("OpenCheckIn"), args);
        break;
    default:
        break;
    }
}

void TMasterLayout::tileContextMenu(TVehicle* tile, const QPoint& globalPos)
{
    // The menu's items act on m_selected, so there must be a selection before their states are
    // worked out.
    if (!m_selected)
        m_selected = tile;
    UpdateMenuItems();
    // popup returns at once; the choice arrives later through the triggered signal, which calls
    // Menu_Click.
    opMenu->popup(globalPos);
}
