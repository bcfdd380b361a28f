#include "Voucher_Common.h"

#include "ClientDataSet.h"
#include "Data_Module_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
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
#include <QObject>

namespace Voucher_Common {

Currency RoundToWhole(Currency Amount)
{
    constexpr int64_t unit = 10000;
    const int64_t raw = Amount.raw();
    int64_t whole = raw / unit;  // toward zero
    const int64_t rest = raw % unit;
    const int64_t twice = (rest < 0 ? -rest : rest) * 2;
    if (twice > unit || (twice == unit && (whole % 2) != 0))
        whole += raw < 0 ? -1 : 1;
    return Currency::fromUnits(whole);
}

bool ApplyRow(ClientDataSet& DataSet, const QString& ProviderName)
{
    try {
        DataSet.applyUpdates(0);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowError(QStringLiteral("Error: ") + e.message());
        try {
            DataSet.cancelUpdates();
        } catch (const Exception&) {
        }
        return false;
    }
    try {
        AdminClient().RefreshProvider(WireText::encodeLP(ProviderName));
    } catch (const Exception&) {
        // The row is written; a provider that cannot requery changes nothing for this window.
    }
    return true;
}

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

QString SqlInt(const QVariant& Value)
{
    if (Value.isNull() || !Value.isValid())
        return QStringLiteral("Null");
    return QString::number(Value.toLongLong());
}

QString PostingFailedText(bool CustomerLedger, const QString& ServerText, bool TakenBack)
{
    QString text = CustomerLedger ? BiText(QStringLiteral("لم يتم حفظ السند: تعذر الترحيل إلى حساب العميل."),
                                           QStringLiteral("The voucher was not saved: posting to the customer ledger failed."))
                                  : BiText(QStringLiteral("لم يتم حفظ السند: تعذر الترحيل إلى حساب الصندوق."),
                                           QStringLiteral("The voucher was not saved: posting to the cash ledger failed."));
    if (TakenBack)
        text += QStringLiteral(" ") + BiText(QStringLiteral("لم يتغير شيء."), QStringLiteral("Nothing was changed."));
    if (!ServerText.trimmed().isEmpty())
        text += QStringLiteral("\r\n") + ServerText.trimmed();
    return text;
}

QString TakeBackFailedText(const QString& Done)
{
    return BiText(QStringLiteral("تعذر إرجاع ما تم ترحيله، وبقي على الحسابات:"),
                  QStringLiteral("What was posted could not be taken back; the ledgers still hold:"))
           + QStringLiteral("\r\n") + Done;
}

QString VoucherWhere(int VoucherType, int VoucherID)
{
    return QStringLiteral(" Where (Voucher_type=") + QString::number(VoucherType) + QStringLiteral(") And (Voucher_id=")
           + QString::number(VoucherID) + QStringLiteral(")");
}

QString RowNotRestoredText()
{
    return BiText(QStringLiteral("تعذر إرجاع السند إلى ما كان عليه."),
                  QStringLiteral("The voucher row could not be put back as it was."));
}

Tx11Label* Caption(QWidget* Parent, const QString& CaptionA, const QString& CaptionE)
{
    auto* l = new Tx11Label(CaptionA, CaptionE, Parent);
    l->set_Transparent(true);
    return l;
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

Tx11dbEditButton* NewDateEdit(QWidget* Parent, DataSource* Ds, const QString& FieldName,
                              const std::function<void(Tx11dbEditButton*)>& OnClick)
{
    auto* e = new Tx11dbEditButton(Parent);
    e->set_DataSource(Ds);
    e->set_DataField(FieldName);
    e->set_HotKey(scCtrl | 'D');
    e->OnButtonClick = OnClick;
    e->set_FixedSize(0);
    e->setMinimumWidth(130);
    return e;
}

void PickDate(ClientDataSet& DataSet, Field* DateField)
{
    int date = IsValidIntDate(DateField->asInteger()) ? DateField->asInteger() : 0;
    if (SelectDate(date, false) && date != 0) {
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

void ShowPayMethod(int Method, const TPayControls& C)
{
    const bool other = Method == 1 || Method == 2;
    C.lblCheckId->setVisible(other);
    C.lblCheckDate->setVisible(other);
    C.lblCheckBank->setVisible(other);
    C.CheckId->setVisible(other);
    C.CheckDate->setVisible(other);
    C.CheckBank->setVisible(Method == 1);
    if (C.CardType)
        C.CardType->setVisible(Method == 2);
    if (Method == 1) {
        C.lblCheckId->set_Captions(QStringLiteral("رقم الشيك :"), QStringLiteral("Cheque no. :"));
        C.lblCheckBank->set_Captions(QStringLiteral("اسم البنك :"), QStringLiteral("Cheque bank :"));
    } else if (Method == 2) {
        C.lblCheckId->set_Captions(QStringLiteral("رقم البطاقة :"), QStringLiteral("Card no. :"));
        C.lblCheckBank->set_Captions(QStringLiteral("نوع البطاقة :"), QStringLiteral("Card type :"));
    }
}

} // namespace Voucher_Common

void TLedgerPostings::AddCust(int CustId, int Date, Currency Debits, Currency Credits)
{
    m_list.push_back(Posting{true, CustId, Date, Debits, Credits});
}

void TLedgerPostings::AddCash(int Date, Currency Debits, Currency Credits)
{
    m_list.push_back(Posting{false, 0, Date, Debits, Credits});
}

bool TLedgerPostings::PostOne(const Posting& P, bool Negate, QString& ServerText)
{
    const Currency d = Negate ? -P.Debits : P.Debits;
    const Currency c = Negate ? -P.Credits : P.Credits;
    try {
        const bool ok = P.Customer ? AdminClient().UpdateCustLedger(Currency(P.CustId), P.Date, d, c)
                                   : AdminClient().UpdateCashLedger(P.Date, d, c);
        if (ok)
            return true;
        try {
            ServerText = AdminClient().ErrorMessage();
        } catch (const Exception&) {
        }
    } catch (const Exception& e) {
        ServerText = e.message();
    }
    return false;
}

QString TLedgerPostings::Describe(const Posting& P)
{
    const QString ledger = P.Customer ? BiText(QStringLiteral("حساب العميل %1").arg(P.CustId),
                                               QStringLiteral("customer %1 ledger").arg(P.CustId))
                                      : BiText(QStringLiteral("حساب الصندوق"), QStringLiteral("cash ledger"));
    return QStringLiteral("%1 %2: %3 / %4").arg(ledger, IntDateToStr(P.Date), P.Debits.toString(), P.Credits.toString());
}

bool TLedgerPostings::Post(QString& Failure)
{
    m_posted = 0;
    for (const Posting& p : m_list) {
        QString serverText;
        if (!PostOne(p, false, serverText)) {
            QString takeBack;
            const bool takenBack = TakeBack(takeBack);
            Failure = Voucher_Common::PostingFailedText(p.Customer, serverText, takenBack);
            if (!takenBack)
                Failure += QStringLiteral("\r\n") + takeBack;
            return false;
        }
        ++m_posted;
    }
    return true;
}

bool TLedgerPostings::TakeBack(QString& Failure)
{
    QStringList left;
    for (int i = m_posted - 1; i >= 0; --i) {
        QString serverText;
        if (!PostOne(m_list[size_t(i)], true, serverText))
            left << Describe(m_list[size_t(i)]);
    }
    m_posted = 0;
    if (left.isEmpty())
        return true;
    Failure = Voucher_Common::TakeBackFailedText(left.join(QStringLiteral("\r\n")));
    return false;
}
