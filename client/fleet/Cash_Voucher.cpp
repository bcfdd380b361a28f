#include "Cash_Voucher.h"

#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "Field.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Routines.h"

QString NoPermissionText()
{
    return BiText(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                  QStringLiteral("You do not have permission to do this task"));
}

void TVoucherWindow::CalcFields()
{
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse)) {
        xDeletedMark->set_Captions(QString(), QString());
        xCurCashAmount->clear();
        return;
    }
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    const bool isDeleted = deleted && deleted->asBoolean();
    xDeletedMark->set_Captions(isDeleted ? Fx->BiStrings.GetStr(1) : QString(),
                                 isDeleted ? Fx->BiStrings.GetStr(1) : QString());
    int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    if (date == 0) {
        int t = 0;
        AdminClient().GetServerDateAndTime(date, t);
    }
    m_shownCash = Amounts::RoundAmount(
        AdminClient().CashAmount(db->fieldByName(QStringLiteral("User_id"))->asInteger(), date));
    xCurCashAmount->setText(Amounts::AmountText(m_shownCash));
}
