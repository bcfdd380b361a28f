// Pictures of the money windows in both languages (build/screenshots/), to be
// looked at: Arabic shaped and right to left, nothing clipped.
#include "TypingTestSupport.h"
#include "VoucherTestSupport.h"

#include "Cash_Book.h"
#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "GrVouchers_List.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"

#include "T11_Gui.h"
#include "T11_dbControls.h"
#include "Shown_Window_Checks.h"

#include <QDir>

#include <tuple>

namespace Voucher_Screens_test {

// Opens the voucher windows, the cash book and the group voucher list on prepared rows and saves a
// picture of each, first in English and then in Arabic. The rows are inserted once by SQL, and
// both rounds use them, so nothing in the loop may save a voucher. Shoot shows a window, checks it
// for the language and writes the file. Besides the pictures, the test checks a typed decimal
// amount, the cash book's sums and that no message appeared.
class VoucherScreens : public VoucherTestSupport::VoucherTest {
protected:
    void TearDown() override
    {
        // The loop ends in Arabic, and a failed ASSERT can leave it there too. English is set
        // again here so that the next test does not start in the wrong language.
        SetApplicationLanguage(false);
        VoucherTest::TearDown();
    }
    // Takes the picture after pending events have run, so that layout is settled. The language
    // only picks the checks and the file suffix: the caller must have set it before the window was
    // made.
    void Shoot(QWidget* w, const QString& name, bool arabic)
    {
        w->show();
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(w, arabic);
        // save returns false when the file cannot be written, which fails the test instead of
        // leaving an old picture unnoticed.
        EXPECT_TRUE(w->grab().save(dir + "/" + name + (arabic ? "_ar.png" : "_en.png"))) << name.toStdString();
    }
    QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
};

TEST_F(VoucherScreens, MoneyWindowsInBothLanguages)
{
    ApplyApplicationFont();
    // QPixmap::save creates no folders, so the folder has to exist before the first picture.
    QDir().mkpath(dir);
    // A day in the cash book, amounts with halalas: a collect, an outlay, a
    // deposit and a deleted draw.
    const int admin = ServerTestSupport::InProcessServer::AdminUserId;
    // The types are 0 collect, 1 outlay, 3 deposit and 4 draw. In each text %1 becomes the day and
    // %2 the user.
    for (const QString& sql :
         {QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, "
                         "Debits, Pay_method, User_id, Remarks) VALUES (0, 10, %1, 1, 1001, 1000.5, 0, 0, %2, 'دفعة')"),
          QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, "
                         "Debits, Pay_method, User_id) VALUES (1, 10, %1, 3, 1006, 0, 349.25, 0, %2)"),
          QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits, Debits, Pay_method, "
                         "User_id) VALUES (3, 10, %1, 701.5, 0, 0, %2)"),
          QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits, Debits, Pay_method, "
                         "User_id, Deleted) VALUES (4, 10, %1, 0, 200, 0, %2, 1)")})
        server->Execute(sql.arg(Today).arg(admin));
    // A group collect of 600 over two contracts of one customer.
    server->Execute(QStringLiteral("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Cust_id, Credits, Pay_method, User_id) "
                                   "VALUES (1, %1, 4, 600, 0, %2)").arg(Today).arg(admin));
    // The two parts, 450 and 150, add up to the group's 600, and Parent_Voucher_id 1 ties them to
    // it.
    for (const auto& [id, contract, amount] : {std::tuple{20, 1004, 450}, std::tuple{21, 1008, 150}})
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                       "Credits, Debits, Pay_method, User_id, Parent_Voucher_id) VALUES (0, %1, %2, 4, %3, "
                                       "%4, 0, 0, %5, 1)")
                            .arg(id)
                            .arg(Today)
                            .arg(contract)
                            .arg(amount)
                            .arg(admin));
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // Set before any window of the round is made. Each window lives in its own block, so it is
        // destroyed, and a voucher's lock on its contract released, before the next one opens.
        SetApplicationLanguage(arabic);
        {
            auto w = std::make_unique<TVoucherCollect>(Calculated(1001), -1);
            Shoot(w.get(), "voucher_collect", arabic);
        }
        {
            // An amount with decimals typed as the clerk types it, in the digits of the language.
            auto w = std::make_unique<TVoucherCollect>(Calculated(1001), -1);
            w->show();
            Tx11dbEdit* box = nullptr;
            // Takes the first box bound to Credits that can be typed in, passing over read-only
            // boxes on the same field.
            for (Tx11dbEdit* e : w->findChildren<Tx11dbEdit*>())
                if (!box && e->field() && e->field()->fieldName() == QLatin1String("Credits") && !e->isReadOnly())
                    box = e;
            ASSERT_NE(box, nullptr);
            box->setFocus(Qt::OtherFocusReason);
            // A new collect already proposes the contract's dues, so the old text is selected for
            // the typing to replace it.
            box->selectAll();
            // The Arabic text uses Arabic-Indic digits and the Arabic decimal separator; both
            // texts must give 1234.5.
            TypingTestSupport::TypeText(box, arabic ? QStringLiteral(u"١٢٣٤٫٥٠") : QStringLiteral("1234.50"));
            // Moves the typed text into the field without leaving the box.
            box->UpdateRecord();
            EXPECT_EQ(w->db->fieldByName("Credits")->asCurrency(), Currency::fromString(QStringLiteral("1234.5")));
            Shoot(w.get(), "voucher_collect_decimal", arabic);
        }
        {
            // A receipt opened again: which it is, and New payment beside it.
            auto w = std::make_unique<TVoucherCollect>(Calculated(1001), 10);
            // 10 is the collect of 1000.5 inserted above.
            Shoot(w.get(), "voucher_collect_opened", arabic);
        }
        {
            auto w = std::make_unique<TVoucherOutlay>(Calculated(1006), -1);
            w->show();
            // Pay method 1 brings up the cheque boxes, so it is set before they are filled and
            // photographed.
            Set(w->db, "Pay_method", 1);
            Set(w->db, "Check_id", "000123");
            Set(w->db, "Check_date", 20240410);
            Set(w->db, "Check_bank", arabic ? "بنك الرياض" : "Riyadh Bank");
            Shoot(w.get(), "voucher_outlay_cheque", arabic);
        }
        {
            auto w = std::make_unique<TVoucherAdjust>(Calculated(1004), -1);
            Shoot(w.get(), "voucher_adjust", arabic);
        }
        {
            auto w = std::make_unique<TGrVoucherCollect>(1);
            w->show();
            // Pay method 2 is the card, which shows the card's boxes instead of the cheque's.
            Set(w->db, "Pay_method", 2);
            Shoot(w.get(), "grvoucher_collect_card", arabic);
        }
        {
            auto w = std::make_unique<TCashDeposit>(0);
            Shoot(w.get(), "cash_deposit", arabic);
        }
        {
            // Draw 10 was inserted with Deleted set, so this pictures how a deleted voucher looks.
            auto w = std::make_unique<TCashDraw>(10);
            Shoot(w.get(), "cash_draw_deleted", arabic);
        }
        {
            auto w = std::make_unique<TCashBook>();
            // A set size keeps the picture the same from run to run.
            w->resize(720, 493);
            Shoot(w.get(), "cash_book", arabic);
            // The day's figures with the currency's decimals, beside the cash
            // the deposit window shows for the same box.
            EXPECT_EQ(w->SumCredits->Caption_e(), QStringLiteral("2,302.00"));  // with the group collect's 600
            // Only the outlay counts: the deleted draw's 200 would have made it 549.25. The
            // credits above are 1000.5 + 701.5 + 600 = 2302.
            EXPECT_EQ(w->SumDebits->Caption_e(), QStringLiteral("349.25"));
            // Opened while the cash book is still up, so both show the cash of the same moment.
            auto deposit = std::make_unique<TCashDeposit>(0);
            deposit->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(w->CurrCash->Caption_e(), deposit->xCurCashAmount->text());
        }
        {
            auto w = std::make_unique<TGrVouchersList>();
            Shoot(w.get(), "grvouchers_list", arabic);
        }
    }
    // Checked once after both rounds: a message from any window in either language fails here.
    EXPECT_EQ(messages.texts, QStringList());
}

} // namespace Voucher_Screens_test
