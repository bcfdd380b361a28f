/*
 * Gives the money windows their common steps for saving, writing SQL values and building controls.
 * A window can take its typed values with FieldValues, send its batch through RunSave and put the
 * values back with SetFieldValues if the save fails. The control makers bind to the DataSource
 * they are given, and the date and time setters write to the current record, leaving browse state
 * first.
 */
#include "Voucher_Common.h"

#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "ClientDataSet.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Server_Classes.h"
#include "DataSource.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_dbControls.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QObject>

namespace Voucher_Common {

bool RunSave(TAtomicBatch& Batch, const std::function<void()>& Refused)
{
    // The cash check's refusal (and a silent abort) reach the user as they
    // did when they were calls of their own.
    return TSaveRunner(Batch)
        .Raises(QStringLiteral("TMethodAdmin.ValidateCashLedger"))
        .OnFailure(Refused)
        .Run();
}

// Names without a field are skipped, so one list can serve data sets that differ, such as vouchers
// with and without Check_date.
QVariantMap FieldValues(ClientDataSet& DataSet, const QStringList& Names)
{
    QVariantMap values;
    for (const QString& name : Names) {
        if (Field* f = DataSet.findField(name))
            values.insert(name, f->value());
    }
    return values;
}

void SetFieldValues(ClientDataSet& DataSet, const QVariantMap& Values)
{
    // The map runs in the sorted order of its keys, not in the order the names were given:
    // Check_date is set before Voucher_time either way.
    for (auto it = Values.cbegin(); it != Values.cend(); ++it) {
        if (Field* f = DataSet.findField(it.key()))
            f->setValue(it.value());
    }
}

void PrintVoucher(const QString& ReportName, int VoucherID)
{
    TFleetEntryArgs args;
    args.VoucherId = VoucherID;
    RunFleetEntry(ReportName, args);
}

QString SqlAmount(Currency Amount)
{
    return Amount.toString();
}

QString SqlText(const QVariant& Value)
{
    if (Value.isNull() || !Value.isValid())
        return QStringLiteral("Null");
    return Layout_Unit::QuotedStr(Value.toString());
}

// Text that is no number becomes 0, not Null: "12" gives 12 and "abc" gives 0.
QString SqlInt(const QVariant& Value)
{
    if (Value.isNull() || !Value.isValid())
        return QStringLiteral("Null");
    return QString::number(Value.toLongLong());
}

void Transparent(Tx11Label* Label)
{
    Label->set_Transparent(true);
}

TMake<Tx11Label> Caption(QWidget* Parent, const QString& CaptionA, const QString& CaptionE)
{
    return TMake<Tx11Label>::New(CaptionA, CaptionE, Parent).With(Transparent);
}

Tx11dbSpeedButton* BarButton(QWidget* Parent, QHBoxLayout* Bar, DataSource* Ds, const char* CaptionA,
                             const char* CaptionE, TxActionType Action, TShortCut Key, int MinWidth)
{
    auto* b = new Tx11dbSpeedButton(QString::fromUtf8(CaptionA), QString::fromUtf8(CaptionE), Parent);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(MinWidth);
    b->set_DataSource(Ds);
    b->set_DataAction(Action);
    b->set_HotKey(Key);
    Bar->addWidget(b);
    return b;
}

TVoucherBar NewVoucherBar(QWidget* Parent, QVBoxLayout* Outer, DataSource* Ds, const std::function<void()>& OnPrint,
                          TxEnabledWhenType PrintWhen)
{
    auto* bar = new QHBoxLayout;
    Outer->addLayout(bar);
    const auto button = [&](const char* a, const char* e, TxActionType action, TShortCut key) {
        return BarButton(Parent, bar, Ds, a, e, action, key);
    };
    // Zeroed first, so Print stays null when OnPrint is empty; a caller must test it before use.
    TVoucherBar b{};
    // Function keys are counted from F1: F1 + 1 is F2 for Save, and F1 + 9 is F10 for Print.
    b.Save = button("حفظ", "Save", atSave, VK::F1 + 1);
    b.Cancel = button("إهمال", "Cancel", atCancel, VK::Escape);
    if (OnPrint) {
        b.Print = button("طباعة", "Print", atUserOnClick, VK::F1 + 9);
        b.Print->set_EnabledWhen(PrintWhen);
        // OnPrint is captured by copy because the button outlives the reference passed in.
        b.Print->OnClick = [OnPrint](QObject*) { OnPrint(); };
    }
    bar->addStretch(1);
    b.Close = button("إغلاق", "Close", atCloseForm, VK::Escape);
    return b;
}

TMake<Tx11dbEditButton> DateBox(Tx11dbEditButton*& Box, QWidget* Parent, DataSource* Ds, const QString& FieldName,
                                const std::function<void()>& OnClick)
{
    return TMake(Box, Parent).Field(Ds, FieldName).HotKey(scCtrl | 'D').OnClick(OnClick).Width(130);
}

void PickDate(ClientDataSet& DataSet, Field* DateField)
{
    // 0 stands for no date on both sides: an invalid stored value goes in as 0, and a 0 that comes
    // back leaves the field as it was.
    int date = IsValidIntDate(DateField->asInteger()) ? DateField->asInteger() : 0;
    if (SelectDate(date, false) && date != 0) {
        // Only browse state needs the change; a record being inserted or edited stays in the state
        // it has.
        if (DataSet.state() == DataSetState::Browse)
            DataSet.edit();
        DateField->setAsInteger(date);
    }
}

void SetVoucherTime(ClientDataSet& DataSet, const QTime& Time)
{
    if (DataSet.state() == DataSetState::Browse)
        DataSet.edit();
    DataSet.fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(TimeToInt(Time));
}

} // namespace Voucher_Common
