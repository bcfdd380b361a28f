#include "Damages_Common.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Data_Access.h"
#include "Document_Postings.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Form_Calendar.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Damages_Common {

namespace {

Tx11dbSpeedButton* newButton(QWidget* Bar, const QString& CaptionA, const QString& CaptionE, const QString& Name,
                             DataSource* Ds, int HotKey)
{
    auto* b = new Tx11dbSpeedButton(CaptionA, CaptionE, Bar);
    b->setObjectName(Name);
    b->set_DataSource(Ds);
    b->set_HotKey(HotKey);
    return b;
}

} // namespace

void NewTop(QWidget* Parent, QVBoxLayout* Main, DataSource* Ds, const QString& DeleteName, bool CloseFirst,
            Tx11Label*& Title, const TToolBar& b)
{
    auto* bar = new Tx11Panel(Parent);
    bar->setObjectName(QStringLiteral("pToolBar"));
    bar->set_ShowCaption(false);
    bar->set_GradFill(true);
    bar->set_ColorFrom(QColor(Qt::white));
    bar->set_ColorTo(QColor(0xF0, 0xF0, 0xF0));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);

    const auto close = [&] {
        b.Close = newButton(bar, QStringLiteral("إغلاق"), QStringLiteral("Close"), QStringLiteral("btnClose"), Ds,
                            VK::Escape);
    };
    if (CloseFirst)
        close();
    b.Save = newButton(bar, QStringLiteral("حفظ"), QStringLiteral("Save"), QStringLiteral("btnSave"), Ds, VK::F1 + 1);
    b.Save->set_DataAction(atSave);
    b.Cancel = newButton(bar, QStringLiteral("إلغاء الأمر"), QStringLiteral("Cancel"), QStringLiteral("btnCancel"), Ds,
                         VK::Escape);
    b.Cancel->set_DataAction(atCancel);
    b.Add = newButton(bar, QStringLiteral("إضافة"), QStringLiteral("Add"), QStringLiteral("btnAdd"), Ds, VK::F1 + 3);
    b.Add->set_DataAction(atAdd);
    b.Delete = newButton(bar, QStringLiteral("إلغاء"), QStringLiteral("Delete"), DeleteName, Ds, scCtrl | VK::Delete);
    if (!CloseFirst)
        close();
    for (QWidget* w : {static_cast<QWidget*>(b.Save), static_cast<QWidget*>(b.Cancel), static_cast<QWidget*>(b.Add),
                       static_cast<QWidget*>(b.Delete), static_cast<QWidget*>(b.Close)})
        row->addWidget(w);
    row->addStretch(1);
    Main->addWidget(bar);

    Title = new Tx11Label(QString(), QString(), Parent);
    Title->setObjectName(QStringLiteral("VehicleTitle"));
    Title->set_Alignment(Qt::AlignHCenter);
    QFont f = Title->font();
    f.setBold(true);
    Title->set_Font_a(f);
    Title->set_Font_e(f);
    Title->set_FontColor(QColor(0x80, 0x00, 0x80));
    Title->setMinimumHeight(24);
    Main->addWidget(Title);
}

Tx60DBGrid* NewGrid(QWidget* Parent, DataSource* Ds, bool ConfirmDelete)
{
    auto* g = new Tx60DBGrid(Parent);
    g->setObjectName(QStringLiteral("G"));
    g->set_DataSource(Ds);
    TxDBGridOptions options = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                              dgRowLines | dgTabs | dgCancelOnExit;
    if (ConfirmDelete)
        options |= dgConfirmDelete;
    g->set_Options(options);
    return g;
}

TxDBGridColumn* AddColumn(Tx60DBGrid* G, TColumn Column, int Width)
{
    struct TSpec {
        const char* FieldA;
        const char* FieldE;
        const char* CaptionA;
        const char* CaptionE;
        int Width;
        bool ReadOnly;
    };
    static const TSpec specs[] = {
        {"Damage_id", "Damage_id", "رقم التلفية", "Failure no.", 80, true},
        {"Damage_date", "Damage_date", "التاريخ", "Date", 100, false},
        {"FailureNameA", "FailureNameE", "الوصف", "Description", 220, false},
        {"Qty", "Qty", "الكمية", "Qty", 70, false},
        {"Cost", "Cost", "التكلفة", "Cost", 90, false},
        {"Gross", "Gross", "الإجمالي", "Gross", 100, true},
        // The repair state changes with the space bar only.
        {"Repaired", "Repaired", "تم الإصلاح", "Repaired", 80, true},
        {"Repairing_date", "Repairing_date", "تاريخ الإصلاح", "Repairing Date", 110, false},
    };
    const TSpec& s = specs[int(Column)];
    TxDBGridColumn* c = G->AddColumn(QString::fromUtf8(s.FieldA), QString::fromUtf8(s.FieldE),
                                     QString::fromUtf8(s.CaptionA), QString::fromUtf8(s.CaptionE),
                                     Width < 0 ? s.Width : Width);
    if (s.ReadOnly)
        c->set_ReadOnly(true);
    return c;
}

void AddDamageFields(ClientDataSet& Db, ClientDataSet& Repairs, const std::function<void()>& AddOwn)
{
    Db.addField(std::make_unique<Tx11DateField>(QStringLiteral("Damage_date")));
    Db.addField(std::make_unique<Tx11TimeField>(QStringLiteral("Damage_time")));
    // A quantity is counted in whole units, though its column is Money: its box refuses a point.
    auto quantity = std::make_unique<Field>(QStringLiteral("Qty"), DataType::Currency);
    quantity->setDecimals(0);
    Db.addField(std::move(quantity));
    if (AddOwn)
        AddOwn();
    Db.addCalculatedField(QStringLiteral("Gross"), DataType::Currency);
    Db.addLookupField(QStringLiteral("FailureNameA"), DataType::String, 50, QStringLiteral("Repair_id"), &Repairs,
                      QStringLiteral("Item_id"), QStringLiteral("Name_a"));
    Db.addLookupField(QStringLiteral("FailureNameE"), DataType::String, 50, QStringLiteral("Repair_id"), &Repairs,
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"));
}

int NextDamageId(const QString& Criteria)
{
    return ServerGetNextID(QStringLiteral("Damages"), QStringLiteral("Damage_id"), Criteria).toInt();
}

void FillNewDamage(ClientDataSet& Db, int ContractId, const QString& Criteria, int VehicleId)
{
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    Db.fieldByName(QStringLiteral("Contract_id"))->setAsInteger(ContractId);
    Db.fieldByName(QStringLiteral("Damage_id"))->setAsInteger(NextDamageId(Criteria));
    Db.fieldByName(QStringLiteral("Damage_date"))->setAsInteger(D);
    Db.fieldByName(QStringLiteral("Damage_time"))->setAsInteger(T);
    Db.fieldByName(QStringLiteral("Qty"))->setAsCurrency(Currency(1));
    Db.fieldByName(QStringLiteral("Repaired"))->setAsBoolean(false);
    Db.fieldByName(QStringLiteral("Vehicle_id"))->setAsInteger(VehicleId);
    Db.fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
}

void CalcGross(ClientDataSet& Db)
{
    // The amount the damage posts, by the ledgers' one rule.
    Db.fieldByName(QStringLiteral("Gross"))
        ->setValue(QVariant::fromValue(Postings::DamageAmount(Db.fieldByName(QStringLiteral("Cost"))->asCurrency(),
                                                              Db.fieldByName(QStringLiteral("Qty"))->asCurrency())));
}

void OpenDamages(ClientDataSet& Repairs, ClientDataSet& Db, const QString& Name, const QString& Sql,
                 Tx11Label* Title, const QString& TitleA, const QString& TitleE, const QString& Plate,
                 const QString& Who, bool& Cancel)
{
    try {
        OpenQuery(Repairs, Name + QStringLiteral("Q"), QStringLiteral("Select * from LRepair"));
        OpenQuery(Db, Name, Sql);
        if (!Repairs.active() || !Db.active()) {
            Cancel = true;
            return;
        }
        Title->set_Captions(TitleA + QStringLiteral(" - ") + Plate, TitleE + QStringLiteral(" - ") + Plate);
    } catch (const EAbort&) {
        Cancel = true;
    } catch (const Exception& e) {
        ShowError(Who + QStringLiteral(": ") + e.message());
        Cancel = true;
    }
}

void CheckRight(const QString& Unit, const QString& Right)
{
    if (!HasPrivilege(Unit, Right))
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
}

bool IsCharacterKey(int Key)
{
    return Key == Qt::Key_Backspace || (Key > 0 && Key < 0x01000000);
}

void PickInto(ClientDataSet& Db, Field* F)
{
    int picked = 0;
    if (SelectDate(picked, false) && picked > 0) {
        if (Db.state() == DataSetState::Browse)
            Db.edit();
        F->setAsInteger(picked);
    }
}

void ClearField(ClientDataSet& Db, Field* F)
{
    if (Db.state() == DataSetState::Browse)
        Db.edit();
    F->clear();
}

} // namespace Damages_Common
