// TMethodAdmin: deleting a voucher. A voucher is never removed: it is marked
// Deleted, after the cash check has agreed that no cash box goes negative
// without it; marking it takes what it posted back out of the customer ledger
// and, for cash, the cash ledger, in the same statement (Document_Ledgers),
// so a failure leaves the ledgers and the voucher as they were. A voucher
// whose date names no day was never posted: its deletion posts nothing.
//
// The vouchers of this database link to no bill or rental, so there are no
// bill credits to give back and no closed account to refuse.

#include "Method_Admin.h"

#include "Common_Types_Shared.h"
#include "Document_Ledgers.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Messages.h"
#include "Voucher_Types.h"

namespace Method_Admin_VouchersImpl {

// The voucher as a document of the ledgers, and the user whose cash box it is.
struct Voucher : Postings::TVoucherDoc {
    int UserId = 0;
};

int IntOf(const QVariant& v)
{
    return v.isNull() ? 0 : int(v.toLongLong());
}

// Reads the voucher inside the caller's transaction; a missing or already
// deleted voucher aborts with its text (nothing has changed yet).
Voucher Read(TMethodAdmin& self, int type, int id)
{
    const SqlResult r = self.Conn().Db().query(
        QStringLiteral("SELECT Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, Deleted, "
                       "User_ID FROM Vouchers WHERE Voucher_type = ? AND Voucher_id = ?"),
        {type, id});
    if (r.isEmpty()) {
        self.ErrorMsg = ArabicOrEnglish(QStringLiteral("السند رقم (@) غير موجود."), QStringLiteral("Voucher number (@) not found."))
                            .replace(QStringLiteral("@"), QString::number(id));
        ShowErrorAndAbort(self.ErrorMsg);
    }
    const QVariantList& row = r.rows[0];
    Voucher v;
    v.Voucher_type = IntOf(row[0]);
    v.Voucher_id = IntOf(row[1]);
    v.Voucher_date = IntOf(row[2]);
    v.Cust_id = IntOf(row[3]);
    v.Debits = Method_Admin_Money::MoneyOf(row[4]);
    v.Credits = Method_Admin_Money::MoneyOf(row[5]);
    v.Pay_method = IntOf(row[6]);
    v.Deleted = IntOf(row[7]) != 0;
    v.UserId = IntOf(row[8]);
    // Taking its amounts out a second time would corrupt both ledgers.
    if (v.Deleted) {
        self.ErrorMsg = ArabicOrEnglish(QStringLiteral("السند رقم (@) ملغى من قبل."),
                                        QStringLiteral("Voucher number (@) is already deleted."))
                            .replace(QStringLiteral("@"), QString::number(id));
        ShowErrorAndAbort(self.ErrorMsg);
    }
    return v;
}

void MarkDeleted(TMethodAdmin& self, const Voucher& v)
{
    self.Conn().Db().execute(QStringLiteral("UPDATE Vouchers SET Deleted = 1 WHERE Voucher_type = ? AND Voucher_id = ?"),
                             {v.Voucher_type, v.Voucher_id});
}


} // namespace Method_Admin_VouchersImpl

bool TMethodAdmin::DeleteVoucher(int Voucher_type, int Voucher_id)
{
    using namespace Method_Admin_VouchersImpl;
    // The vouchers of the customers and of the cash box (0 to 4); the
    // insurance box's have a deletion of their own.
    const VoucherTypes::TVoucherType* type = VoucherTypes::Find(Voucher_type);
    if (!type || (type->Box != VoucherTypes::TBox::Cash && type->Customer == VoucherTypes::TCustomerSide::None))
        return false;
    SqliteTransaction tx(Conn().Db());
    const Voucher v = Read(*this, Voucher_type, Voucher_id);
    if (type->Box == VoucherTypes::TBox::Cash && v.Pay_method == 0) {
        // The amount that left or entered the box: Credits for a receipt,
        // Debits for a payment.
        ValidateCashLedger(v.UserId, 0, Currency(), v.Voucher_date, VoucherTypes::AmountOf(*type, v.Debits, v.Credits),
                           v.Voucher_type, true);
    }
    // Marked deleted, what the voucher posted is taken back where it was
    // posted. A ledger that refuses answers False (nothing is changed), its
    // text logged and kept in ErrorMsg as UpdateCustLedger and
    // UpdateCashLedger report theirs; any other failure reaches the caller.
    Document_Ledgers::TakeRefusedPosting();
    try {
        MarkDeleted(*this, v);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception&) {
        const std::optional<Document_Ledgers::TRefusedPosting> refused = Document_Ledgers::TakeRefusedPosting();
        if (!refused)
            throw;
        ErrorMsg = refused->Method + QStringLiteral(": ") + refused->Reason;
        ShowError(ErrorMsg);
        return false;
    }
    tx.commit();
    return true;
}

bool TMethodAdmin::DeleteInsuranceVoucher(int Voucher_type, int Voucher_id)
{
    using namespace Method_Admin_VouchersImpl;
    const VoucherTypes::TVoucherType* type = VoucherTypes::Find(Voucher_type);
    if (!type || !type->IsInsurance())
        return false;
    SqliteTransaction tx(Conn().Db());
    const Voucher v = Read(*this, Voucher_type, Voucher_id);
    if (v.Pay_method == 0)
        ValidateInsuranceCashLedger(v.UserId, 0, Currency(), v.Voucher_date,
                                    VoucherTypes::AmountOf(*type, v.Debits, v.Credits), v.Voucher_type, true);
    // Insurance vouchers post to no ledger.
    MarkDeleted(*this, v);
    tx.commit();
    return true;
}

void RegisterMethodAdminVouchers(RpcDispatcher& d)
{
    RegisterMethodAdmin(d, QStringLiteral("DeleteVoucher"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.DeleteVoucher(a.at(0).toInt(), a.at(1).toInt()));
    });
    RegisterMethodAdmin(d, QStringLiteral("DeleteInsuranceVoucher"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.DeleteInsuranceVoucher(a.at(0).toInt(), a.at(1).toInt()));
    });
}
