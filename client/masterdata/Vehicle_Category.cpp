#include "Vehicle_Category.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Widgets.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace Vehicle_Category {

Tx11Label* fieldLabel(QWidget* parent, const char16_t* a, const char* e)
{
    auto* l = new Tx11Label(QString::fromUtf16(a), QString::fromLatin1(e), parent);
    l->setMinimumWidth(120);
    return l;
}

} // namespace Vehicle_Category

TVehicleCategory::TVehicleCategory(QWidget* parent)
    : TCodeTableForm(QStringLiteral("VehicleCategory"), QStringLiteral("Vehicle_Category"),
                     QStringLiteral("LVehicleCategory"), parent)
{
    using Vehicle_Category::fieldLabel;
    InUseTests = {{QStringLiteral("Vehicles"), QStringLiteral("VehicleCategory_ID =%1")}};
    Fx->set_Captions(QStringLiteral("فئات السيارات"), QStringLiteral("Vehicle Classes"));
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

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    G1 = AddListGrid(outer, QStringLiteral("#"), QStringLiteral("#"), 40, QStringLiteral("اسم الفئة"),
                     QStringLiteral("Vehicle class"), 190, 270);

    auto* right = new QVBoxLayout;
    outer->addLayout(right, 1);
    xPanel2 = AddEditBar(right, atDelete, atCloseForm);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(8, 12, 8, 8);
    fields->setVerticalSpacing(8);
    auto edit = [this](const char* name, const char* field) { return NewDbEdit(name, field); };
    xItem_id = edit("xItem_id", "Item_id");
    xItem_id->setMaximumWidth(80);
    xName_a = edit("xName_a", "Name_a");
    xName_a->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    xName_e = edit("xName_e", "Name_e");
    xName_e->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    xDayRate = edit("xDayRate", "DayRate");
    xMonthRate = edit("xMonthRate", "MonthRate");
    xYearRate = edit("xYearRate", "YearRate");
    for (Tx11dbEdit* e : {xDayRate, xMonthRate, xYearRate})
        e->setMaximumWidth(140);
    const struct {
        const char16_t* a;
        const char* e;
        QWidget* control;
    } rows[] = {
        {u"رقم الفئة", "Vehicle Type", xItem_id},
        {u"الاسم العربى", "Arabic name", xName_a},
        {u"الاسم الأجنبي", "English name", xName_e},
        {u"سعر التأجير اليومي", "Rate/Day", xDayRate},
        {u"سعر التأجير الشهري", "Rate/Month", xMonthRate},
        {u"سعر الـتأجير السنوي", "Rate/Year", xYearRate},
    };
    int row = 0;
    for (const auto& r : rows) {
        fields->addWidget(fieldLabel(this, r.a, r.e), row, 0);
        // The names take the whole width, the numbers their own.
        if (r.control == xName_a || r.control == xName_e)
            fields->addWidget(r.control, row, 1);
        else
            fields->addWidget(r.control, row, 1, Qt::AlignLeft);
        ++row;
    }
    fields->setColumnStretch(1, 1);
    right->addLayout(fields);

    iTypeImage = new QLabel(this);
    iTypeImage->setObjectName(QStringLiteral("iTypeImage"));
    iTypeImage->setFixedSize(56, 56);
    iTypeImage->setAlignment(Qt::AlignCenter);
    iTypeImage->setFrameShape(QFrame::StyledPanel);
    auto* imageRow = new QHBoxLayout;
    imageRow->setContentsMargins(8, 0, 8, 8);
    imageRow->addStretch(1);
    imageRow->addWidget(iTypeImage);
    right->addLayout(imageRow);
    right->addStretch(1);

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
    iTypeImage->setPixmap(pixmap.scaled(iTypeImage->contentsRect().size(), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
}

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

void TVehicleCategory::db1BeforePost()
{
    RefuseDuplicateNames(9, 10);
    TakeNextIdWhenInserting();
    RequireAName(1, nullptr);
    // A rate is never refused: a missing or negative one is 0.
    for (const char* name : {"DayRate", "MonthRate", "YearRate"}) {
        Field* rate = db->fieldByName(QString::fromLatin1(name));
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

void RegisterVehicleCategory()
{
    RegisterProcedure(QStringLiteral("VehicleClassesList"), [] { ShowVehicleCategory(); });
}
