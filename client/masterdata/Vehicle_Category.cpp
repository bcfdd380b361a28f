/*
 * Edits the vehicle classes with their default rates and shows the icon of the class under the
 * cursor. The constructor lays out the controls on top of TCodeTableForm, which supplies the data
 * set, the rights checks and the sending of changes, and then hooks the data set's events to the
 * handlers here. Moving to another row redraws the icon; a save passes through db1BeforePost for
 * its checks and then dbAfterPost, which also serves deletions.
 */
#include "Vehicle_Category.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Widgets.h"
#include "Errors.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>

namespace Vehicle_Category {

TMake<Tx11Label> fieldLabel(QWidget* parent, const char16_t* a, const char* e)
{
    return TMake<Tx11Label>::New(QString::fromUtf16(a), QString::fromLatin1(e), parent).MinWidth(120);
}

} // namespace Vehicle_Category

TVehicleCategory::TVehicleCategory(QWidget* parent)
    : TCodeTableForm(QStringLiteral("VehicleCategory"), QStringLiteral("Vehicle_Category"),
                     QStringLiteral("LVehicleCategory"), parent)
{
    using Vehicle_Category::fieldLabel;
    // Names where a class can be referred to: %1 stands for the class number, so class 4 is looked
    // for in Vehicles as VehicleCategory_ID =4. Another table that comes to refer to classes needs
    // its own entry here.
    InUseTests = {{QStringLiteral("Vehicles"), QStringLiteral("VehicleCategory_ID =%1")}};
    Fx->set_Captions(QStringLiteral("فئات السيارات"), QStringLiteral("Vehicle Classes"));
    // The handlers below pass these numbers on: 1, 9 and 10 before a save and 2 before a deletion.
    const struct {
        int id;
        const char16_t* a;
        const char* e;
    } messages[] = {
        {1, u"من فضلك أدخل الإسم العربي والأجنبي.", "Please enter Arabic and English names."},
        {2, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
         "Can't delete this record because it is already deployed."},
        {9, u"الاسم العربي مكرر.", "Arabic name already exists."},
        {10, u"الاسم الأجنبي مكرر.", "English name already exists."},
    };
    for (const auto& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf16(m.a), QString::fromLatin1(m.e), RaNothing);

    NewListGrid(G1, QStringLiteral("#"), QStringLiteral("#"), 40, QStringLiteral("اسم الفئة"),
                QStringLiteral("Vehicle class"), 190, 270);
    TLay editBar = NewEditBar(xPanel2, atDelete, atCloseForm);
    // AlignAbsolute keeps the Arabic name on the right and the English one on the left. Without it
    // Qt swaps the two sides when the window is laid out from right to left.
    const auto name = [this](Tx11dbEdit*& out, const char* objectName, const char* field, Qt::Alignment side) {
        return NewDbEdit(out, objectName, field).With([side](Tx11dbEdit* e) { e->setAlignment(side | Qt::AlignAbsolute); });
    };
    // The names take the whole width, the numbers their own.
    const auto number = [this](Tx11dbEdit*& out, const char* objectName, const char* field, int widest) {
        return NewDbEdit(out, objectName, field).MaxWidth(widest).Align(
            Qt::AlignLeft);
    };
    TLay::Row({
        G1,
        TLay::Column({
            editBar,
            TLay::Grid(2, {
                fieldLabel(this, u"رقم الفئة", "Vehicle Type"), number(xItem_id, "xItem_id", "Item_id", 80),
                fieldLabel(this, u"الاسم العربى", "Arabic name"), name(xName_a, "xName_a", "Name_a", Qt::AlignRight),
                fieldLabel(this, u"الاسم الأجنبي", "English name"), name(xName_e, "xName_e", "Name_e", Qt::AlignLeft),
                fieldLabel(this, u"سعر التأجير اليومي", "Rate/Day"), number(xDayRate, "xDayRate", "DayRate", 140),
                fieldLabel(this, u"سعر التأجير الشهري", "Rate/Month"), number(xMonthRate, "xMonthRate", "MonthRate", 140),
                fieldLabel(this, u"سعر الـتأجير السنوي", "Rate/Year"), number(xYearRate, "xYearRate", "YearRate", 140),
            }).Margins(8, 12, 8, 8).Spacing(-1, 8).ColumnStretch({0, 1}),
            TLay::Row({
                TLay::Stretch(),
                TMake(iTypeImage, this).Name(QStringLiteral("iTypeImage")).With([](QLabel* i) {
                    i->setFixedSize(56, 56);
                    i->setAlignment(Qt::AlignCenter);
                    i->setFrameShape(QFrame::StyledPanel);
                }),
            }).Margins(8, 0, 8, 8),
            TLay::Stretch(),
        }).Grow(1),
    }).Margins(4).Into(this);

    setFixedSize(665, 359);

    db->beforeInsert = [this](ClientDataSet&) { db1BeforeInsert(); };
    db->onNewRecord = [this](ClientDataSet&) { db1NewRecord(); };
    db->beforeEdit = [this](ClientDataSet&) { db1BeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPost(); };
    db->afterDelete = [this](ClientDataSet&) { dbAfterPost(); };
    db->beforeDelete = [this](ClientDataSet&) { db1BeforeDelete(); };
    db->afterScroll = [this](ClientDataSet&) { db1AfterScroll(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->Loaded();
}

// The class number is taken from the server, so its box is closed to typing.
void TVehicleCategory::FxOpen(bool& Cancel)
{
    OpenTable(Cancel, true, QStringLiteral("Select * From LVehicleCategory Order By Item_id;"));
    SetControlsEditable({xItem_id}, false);
}

void TVehicleCategory::ShowCategoryIcon()
{
    Field* image = db->fieldByName(QStringLiteral("Image_ID"));
    const QString file = VehicleIconFileName(QStringLiteral("Rent"), image->asInteger());
    QPixmap pixmap;
    if (!pixmap.load(file))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\".").arg(QDir::toNativeSeparators(file)));
    // Scaled to the space inside the label's frame, a little less than its 56 by 56, with the
    // proportions kept.
    iTypeImage->setPixmap(pixmap.scaled(iTypeImage->contentsRect().size(), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
}

// Gives the new class a provisional number and icon 1. Image_ID has to be set before the icon is
// drawn, because ShowCategoryIcon reads the number from that field.
void TVehicleCategory::db1NewRecord()
{
    db->fieldByName(QStringLiteral("Item_id"))
        ->setValue(ServerGetNextID(QStringLiteral("LVehicleCategory"), QStringLiteral("Item_Id"), QString()));
    db->fieldByName(QStringLiteral("Image_ID"))->setAsInteger(1);
    ShowCategoryIcon();
}

void TVehicleCategory::db1BeforeInsert()
{
    xName_a->setFocus(Qt::OtherFocusReason);
    RequirePrivilege(QStringLiteral("Add"));
}

void TVehicleCategory::db1BeforeEdit()
{
    RequirePrivilege(QStringLiteral("Edit"));
}

// Runs its checks before the row is posted, so a refusal leaves the user in the row with what was
// typed. The number is taken anew for an insertion only; an existing class keeps the one its
// vehicles refer to.
void TVehicleCategory::db1BeforePost()
{
    RefuseDuplicateNames(9, 10);
    TakeNextIdWhenInserting();
    RequireAName(1, nullptr);
    // A rate is never refused: a missing or negative one is 0.
    for (const char* name : {"DayRate", "MonthRate", "YearRate"}) {
        Field* rate = db->fieldByName(QString::fromLatin1(name));
        // A rate of -50 or an empty one is stored as 0, while 120 stays as it is.
        if (rate->isNull() || rate->asCurrency() < Currency())
            rate->setAsCurrency(Currency());
    }
}

void TVehicleCategory::dbAfterPost()
{
    SendChanges();
}

void TVehicleCategory::db1BeforeDelete()
{
    RequirePrivilege(QStringLiteral("Delete"));
    if (IsItemInUse(CurrentId()))
        ShowErrorAndAbort(Fx->GetStr(2));
}

// The Delete button is brought up to date before the early return, so it is also right when the
// table is empty. An empty table has no Image_ID to read, so the picture is just cleared.
void TVehicleCategory::db1AfterScroll()
{
    UpdateDeleteButton();
    if (db->isEmpty()) {
        iTypeImage->clear();
        return;
    }
    // A missing icon is reported and the list stays usable.
    if (!guarded([this] { ShowCategoryIcon(); }))
        iTypeImage->clear();
}

QWidget* ShowVehicleCategory()
{
    return OpenCodeTableWindow(QStringLiteral("Vehicle_Category"), QStringLiteral("VehicleCategory"),
                               [] { return new TVehicleCategory; });
}

// The command name differs from the window's name. The vehicle window's button beside the class
// list runs this same command, so the two spellings must agree.
void RegisterVehicleCategory()
{
    RegisterProcedure(QStringLiteral("VehicleClassesList"), [] { ShowVehicleCategory(); });
}
