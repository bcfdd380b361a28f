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

#include <QHBoxLayout>

namespace Damages_Common {

Tx11Panel* NewToolBar(QWidget* Parent, QHBoxLayout*& Layout)
{
    auto* bar = new Tx11Panel(Parent);
    bar->setObjectName(QStringLiteral("pToolBar"));
    bar->set_ShowCaption(false);
    bar->set_GradFill(true);
    bar->set_ColorFrom(QColor(Qt::white));
    bar->set_ColorTo(QColor(0xF0, 0xF0, 0xF0));
    Layout = new QHBoxLayout(bar);
    Layout->setContentsMargins(4, 2, 4, 2);
    return bar;
}

Tx11dbSpeedButton* NewButton(QWidget* Bar, const QString& CaptionA, const QString& CaptionE, const QString& Name,
                             DataSource* Ds, int HotKey)
{
    auto* b = new Tx11dbSpeedButton(CaptionA, CaptionE, Bar);
    b->setObjectName(Name);
    b->set_DataSource(Ds);
    b->set_HotKey(HotKey);
    return b;
}

Tx11Label* NewVehicleTitle(QWidget* Parent)
{
    auto* title = new Tx11Label(QString(), QString(), Parent);
    title->setObjectName(QStringLiteral("VehicleTitle"));
    title->set_Alignment(Qt::AlignHCenter);
    QFont f = title->font();
    f.setBold(true);
    title->set_Font_a(f);
    title->set_Font_e(f);
    title->set_FontColor(QColor(0x80, 0x00, 0x80));
    title->setMinimumHeight(24);
    return title;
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
