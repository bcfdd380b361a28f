// The customer vouchers (collect, outlay, adjustment) against a server in
// process with the demo fleet: what a save writes and posts, what the cash
// box refuses, edits that repost, failures that leave nothing half-done.
#include "VoucherTestSupport.h"

#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"
#include "Voucher_Windows.h"

#include "Synch_Form.h"
#include "T11_Controls_Edits.h"
#include "T11_dbControls.h"

#include <QDir>
#include <QTest>
#include <QTimeEdit>

namespace Vouchers_test {

using VoucherTestSupport::VoucherTest;

class CustomerVouchers : public VoucherTest {
protected:
    // The demo user's cash box holds 17,300 on the demo day (collects 1000,
    // 10550 and 6000, one outlay of 250).
    static inline const Currency DemoCash = Currency(17300);

    template <class W>
    std::unique_ptr<W> Open(int contractId, int voucherId = -1)
    {
        auto w = std::make_unique<W>(Calculated(contractId), voucherId);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
};

TEST_F(CustomerVouchers, NewCollectProposesTheDuesAndPostsToCustomerAndCashLedgers)
{
    const TContract before = Calculated(1001);
    ASSERT_GT(before.Dues, Currency());
    auto d = Open<TVoucherCollect>(1001);
    ASSERT_EQ(d->db->state(), DataSetState::Insert);
    EXPECT_EQ(d->db->fieldByName("Credits")->asCurrency(), before.Dues);
    // Numbers count per type: collects 1 to 3 exist, outlay 1 too.
    EXPECT_EQ(d->db->fieldByName("Voucher_id")->asInteger(), 4);
    EXPECT_EQ(d->db->fieldByName("Voucher_date")->asInteger(), Today);
    EXPECT_EQ(d->xCustomerNameA->text(), QStringLiteral("Fresh Dairy Co."));
    EXPECT_EQ(LockCount(), 1);
    // Cash: no cheque boxes.
    EXPECT_TRUE(d->Pay.CheckId->isHidden());

    Set(d->db, "Credits", Currency(500));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(d->VoucherID, 4);
    EXPECT_FALSE(d->NewVoucher);
    EXPECT_EQ(d->db->state(), DataSetState::Browse);
    EXPECT_EQ(Money(VoucherValue(0, 4, "Credits")), Currency(500));
    EXPECT_EQ(VoucherValue(0, 4, "Contract_id").toInt(), 1001);
    EXPECT_EQ(VoucherValue(0, 4, "User_id").toInt(), ServerTestSupport::InProcessServer::AdminUserId);
    EXPECT_EQ(CustTransCredits(1), Currency(500));
    EXPECT_EQ(CustTransDebits(1), Currency());
    EXPECT_EQ(CashTransDebits(), Currency(500));
    EXPECT_EQ(CashTransCredits(), Currency());
    // The contract's figures follow.
    EXPECT_EQ(d->Contract.Dues, before.Dues - Currency(500));
    EXPECT_EQ(Money(server->Scalar("SELECT Dues FROM Contracts_a WHERE Contract_id=1001")), before.Dues - Currency(500));
    d.reset();
    EXPECT_EQ(LockCount(), 0);
}

// Two cashiers open a new collect voucher at the same moment: both are offered
// number 4. The first save takes 4, the second is not refused (it used to end
// in "UNIQUE constraint failed") but takes 5, and each dialog shows the
// number its voucher was saved under.
TEST_F(CustomerVouchers, TwoNewVouchersOfferedTheSameNumberBothSaveUnderNumbersOfTheirOwn)
{
    auto first = Open<TVoucherCollect>(1001);
    auto second = Open<TVoucherCollect>(1002);
    EXPECT_EQ(first->db->fieldByName("Voucher_id")->asInteger(), 4);
    EXPECT_EQ(second->db->fieldByName("Voucher_id")->asInteger(), 4);
    Set(first->db, "Credits", Currency(100));
    Set(second->db, "Credits", Currency(200));
    second->btnSave->Click();
    first->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(second->VoucherID, 4);
    EXPECT_EQ(first->VoucherID, 5);
    EXPECT_EQ(second->db->fieldByName("Voucher_id")->asInteger(), 4);
    EXPECT_EQ(first->db->fieldByName("Voucher_id")->asInteger(), 5);
    EXPECT_EQ(VoucherValue(0, 4, "Contract_id").toInt(), 1002);
    EXPECT_EQ(VoucherValue(0, 5, "Contract_id").toInt(), 1001);
    EXPECT_EQ(Money(VoucherValue(0, 5, "Credits")), Currency(100));
}

TEST_F(CustomerVouchers, ValidationRefusesWithTheDialogsMessages)
{
    struct Case {
        const char* name;
        int payMethod;
        const char* amount;
        const char* checkId;
        int checkDate;
        const char* bank;
        int cardType;
        const char* message;
    };
    const Case cases[] = {
        {"no amount", 0, "0", "", 0, "", 0, "Incorrect amount of money."},
        {"negative", 0, "-5", "", 0, "", 0, "Incorrect amount of money."},
        {"cheque without bank", 1, "100", "CH-1", 20240401, "", 0, "Please enter all cheque information correctly."},
        {"cheque of 1899", 1, "100", "CH-1", 18991231, "Bank", 0, "Please enter all cheque information correctly."},
        {"cheque without number", 1, "100", " ", 20240401, "Bank", 0, "Please enter all cheque information correctly."},
        {"card without type", 2, "100", "4111", 20250101, "", 0, "Please enter credit card information correctly."},
        {"card without number", 2, "100", "", 20250101, "", 1, "Please enter credit card information correctly."},
    };
    auto d = Open<TVoucherCollect>(1001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        Set(d->db, "Pay_method", c.payMethod);
        Set(d->db, "Credits", Currency::fromString(QString::fromLatin1(c.amount)));
        Set(d->db, "Check_id", QString::fromLatin1(c.checkId));
        Set(d->db, "Check_date", c.checkDate ? QVariant(c.checkDate) : QVariant());
        Set(d->db, "Check_bank", QString::fromLatin1(c.bank));
        Set(d->db, "Card_type", c.cardType);
        d->btnSave->Click();
        EXPECT_EQ(messages.texts, QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(d->db->state(), DataSetState::Insert);
    }
    EXPECT_EQ(VoucherCount(0), 3);
    EXPECT_EQ(CustTransCredits(1), Currency());
}

TEST_F(CustomerVouchers, OutlayThatWouldEmptyTheCashBoxIsRefusedWithTheServersText)
{
    auto d = Open<TVoucherOutlay>(1006);
    Set(d->db, "Debits", DemoCash + Currency(1));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("cash ledger will be less than zero")
                || messages.texts[0].contains(QStringLiteral("رصيد الصندوق")))
        << messages.texts[0].toStdString();
    // Nothing written, nothing posted; the user's amount is still there.
    EXPECT_EQ(VoucherCount(1), 1);
    EXPECT_EQ(CustTransDebits(3), Currency());
    EXPECT_EQ(CashTransCredits(), Currency());
    EXPECT_EQ(d->db->state(), DataSetState::Insert);
    EXPECT_EQ(d->db->fieldByName("Debits")->asCurrency(), DemoCash + Currency(1));

    // The whole cash is allowed, and goes out on the cash ledger's credit side.
    messages.texts.clear();
    Set(d->db, "Debits", DemoCash);
    d->btnSave->Click();
    EXPECT_EQ(messages.texts, QStringList());
    EXPECT_EQ(Money(VoucherValue(1, 2, "Debits")), DemoCash);
    EXPECT_EQ(CustTransDebits(3), DemoCash);
    EXPECT_EQ(CashTransCredits(), DemoCash);
}

TEST_F(CustomerVouchers, OutlayProposesTheRefundOfAnOverpaidContract)
{
    // Contract 1001 overpaid by 250: the collect proposes 0, the outlay the refund.
    const TContract c = Calculated(1001);
    server->Execute(QStringLiteral("UPDATE Vouchers SET Credits = Credits + %1 WHERE Voucher_type=0 AND Voucher_id=1")
                        .arg((c.Dues + Currency(250)).toString()));
    EXPECT_EQ(Open<TVoucherCollect>(1001)->db->fieldByName("Credits")->asCurrency(), Currency());
    EXPECT_EQ(Open<TVoucherOutlay>(1001)->db->fieldByName("Debits")->asCurrency(), Currency(250));
}

TEST_F(CustomerVouchers, EditingAVoucherTakesBackItsPostingAndPostsTheNewOne)
{
    auto d = Open<TVoucherCollect>(1001);
    Set(d->db, "Credits", Currency(500));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());

    // A new amount: the ledgers hold the new one (500 taken back, 800 posted).
    Set(d->db, "Credits", Currency(800));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(Money(VoucherValue(0, 4, "Credits")), Currency(800));
    EXPECT_EQ(CustTransCredits(1), Currency(800));
    EXPECT_EQ(CashTransDebits(), Currency(800));

    // A new date moves the posting to the month of that date.
    pickedDate = 20240215;
    d->xVoucher_date->DoButtonClick();
    EXPECT_EQ(d->db->fieldByName("Voucher_date")->asInteger(), 20240215);
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(CustTransCredits(1), Currency());
    EXPECT_EQ(CustTransCredits(1, 2), Currency(800));
    EXPECT_EQ(CashTransDebits(), Currency());
    EXPECT_EQ(CashTransDebits(2), Currency(800));

    // Cash turned into a cheque: the cash box gives the amount back, the customer keeps it.
    Set(d->db, "Pay_method", 1);
    EXPECT_FALSE(d->Pay.CheckId->isHidden());
    EXPECT_FALSE(d->Pay.CheckBank->isHidden());
    Set(d->db, "Check_id", "CH-77");
    Set(d->db, "Check_date", 20240410);
    Set(d->db, "Check_bank", "Riyadh Bank");
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(CustTransCredits(1, 2), Currency(800));
    EXPECT_EQ(CashTransDebits(2), Currency());
    EXPECT_EQ(VoucherValue(0, 4, "Check_bank").toString(), QStringLiteral("Riyadh Bank"));

    // Closed unchanged, an existing voucher answers its own number.
    d.reset();
    messages.texts.clear();
    WhenModal<TVoucherCollect>([](TVoucherCollect* w) {
        ASSERT_NE(w, nullptr);
        w->btnClose->Click();
    });
    EXPECT_EQ(OpenVoucherCollect(Calculated(1001), 4), 4);
}

// A receipt opened again (the contract's Payment opens its first one) says which it is — its number, the
// contract's, the amount it holds — in both languages; "New payment" drops what was typed over it and
// turns the window to a new receipt of the contract, which saves beside the old one.
TEST_F(CustomerVouchers, AnOpenedReceiptSaysWhichItIsAndANewPaymentIsOneClickAway)
{
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        auto d = Open<TVoucherCollect>(1001, 1);
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        EXPECT_TRUE(d->windowTitle().contains(arabic ? QStringLiteral("السند رقم ") : QStringLiteral("receipt no. ")))
            << d->windowTitle().toStdString();
        for (const QString& part : {QStringLiteral("1"), QStringLiteral("1001")})
            EXPECT_TRUE(d->windowTitle().contains(part)) << d->windowTitle().toStdString();
        ASSERT_NE(d->ReceiptNotice, nullptr);
        EXPECT_TRUE(d->ReceiptNotice->isVisible());
        EXPECT_TRUE(d->ReceiptNotice->text().contains(QStringLiteral("1,000.00"))) << d->ReceiptNotice->text().toStdString();
        EXPECT_TRUE(d->btnNewPayment->isVisible());
    }
    SetApplicationLanguage(false);

    auto d = Open<TVoucherCollect>(1001, 1);
    // The clerk meant a second payment and typed it over the first receipt.
    Set(d->db, "Credits", Currency::fromString(QStringLiteral("55.50")));
    d->btnNewPayment->click();
    EXPECT_EQ(Money(VoucherValue(0, 1, "Credits")), Currency(1000));
    EXPECT_TRUE(d->NewVoucher);
    EXPECT_EQ(d->db->state(), DataSetState::Insert);
    EXPECT_EQ(d->db->fieldByName("Voucher_id")->asInteger(), 4);
    EXPECT_EQ(d->db->fieldByName("Contract_id")->asInteger(), 1001);
    EXPECT_FALSE(d->windowTitle().contains(QStringLiteral("receipt no. 1 "))) << d->windowTitle().toStdString();
    EXPECT_FALSE(d->btnNewPayment->isVisible());
    Set(d->db, "Credits", Currency::fromString(QStringLiteral("55.50")));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(Money(VoucherValue(0, 4, "Credits")), Currency::fromString(QStringLiteral("55.50")));
    EXPECT_EQ(Money(VoucherValue(0, 1, "Credits")), Currency(1000));
    EXPECT_EQ(CustTransCredits(1), Currency::fromString(QStringLiteral("55.50")));
    EXPECT_EQ(d->VoucherID, 4);
}

TEST_F(CustomerVouchers, ChequeVoucherTouchesNoCash)
{
    auto d = Open<TVoucherCollect>(1001);
    Set(d->db, "Credits", Currency(300));
    Set(d->db, "Pay_method", 1);
    Set(d->db, "Check_id", "CH-1");
    Set(d->db, "Check_date", 20240320);
    Set(d->db, "Check_bank", "Al Rajhi");
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(VoucherValue(0, 4, "Pay_method").toInt(), 1);
    EXPECT_EQ(CustTransCredits(1), Currency(300));
    EXPECT_EQ(Moved(0, Year, March), (std::pair<Currency, Currency>()));  // nothing on the cash ledger
    // A card: number and type shown, the bank box is the card type's.
    auto e = Open<TVoucherCollect>(1005);
    Set(e->db, "Pay_method", 2);
    EXPECT_FALSE(e->Pay.CardType->isHidden());
    EXPECT_TRUE(e->Pay.CheckBank->isHidden());
    EXPECT_EQ(e->Pay.lblCheckId->Caption_e(), QStringLiteral("Card no. :"));
}

TEST_F(CustomerVouchers, AdjustmentPostsBothSidesToTheCustomerOnlyAndChecksItsAmounts)
{
    struct Case {
        int debits, credits;
        const char* message;
    };
    const Case refused[] = {{100, 50, "Error, Cann't enter debits and credits together."},
                            {0, 0, "Error, You must enter debits or credits."},
                            {-10, 0, "Error, Incorrect Debits Value."},
                            {0, -10, "Error, Incorrect Credits Value."}};
    auto d = Open<TVoucherAdjust>(1001);
    EXPECT_TRUE(d->zVoucherTime->isEnabled());
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        messages.texts.clear();
        Set(d->db, "Debits", Currency(c.debits));
        Set(d->db, "Credits", Currency(c.credits));
        d->btnSave->Click();
        EXPECT_EQ(messages.texts, QStringList{QString::fromLatin1(c.message)});
    }
    messages.texts.clear();
    Set(d->db, "Debits", Currency(75));
    Set(d->db, "Credits", Currency());
    d->zVoucherTime->setTime(QTime(9, 5));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(VoucherValue(2, 1, "Voucher_time").toInt(), 905);
    EXPECT_EQ(CustTransDebits(1), Currency(75));
    EXPECT_EQ(Moved(0, Year, March), (std::pair<Currency, Currency>()));  // nothing on the cash ledger
}

TEST_F(CustomerVouchers, AFailedPostingLeavesNoRowAndNoPostingAndKeepsTheTyping)
{
    // The ledgers refuse what they are given (a disk that is full), one or the other.
    const auto refuse = [&](const char* ledger) {
        for (const char* event : {"INSERT", "UPDATE"})
            server->Execute(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, "
                                           "'the disk is full'); END")
                                .arg(QLatin1String(ledger), QLatin1String(event)));
    };
    const auto accept = [&](const char* ledger) {
        for (const char* event : {"INSERT", "UPDATE"})
            server->Execute(QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(QLatin1String(ledger), QLatin1String(event)));
    };
    refuse("Cash_ledger");

    // A new voucher: nothing stays, and the dialog is back on what was typed.
    auto d = Open<TVoucherCollect>(1001);
    Set(d->db, "Credits", Currency(500));
    Set(d->db, "Remarks", "paid at the desk");
    d->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("The cash ledger could not take the posting of Voucher 0/4: the disk is full"))
        << messages.texts[0].toStdString();
    EXPECT_EQ(VoucherCount(0), 3);
    EXPECT_EQ(CustTransCredits(1), Currency());
    EXPECT_EQ(CashTransDebits(), Currency());
    EXPECT_EQ(d->db->state(), DataSetState::Insert);
    EXPECT_EQ(d->db->fieldByName("Credits")->asCurrency(), Currency(500));
    EXPECT_EQ(d->db->fieldByName("Remarks")->asString(), QStringLiteral("paid at the desk"));
    EXPECT_TRUE(d->NewVoucher);

    // Once the cash ledger answers, the same typing saves.
    accept("Cash_ledger");
    messages.texts.clear();
    d->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(CustTransCredits(1), Currency(500));
    EXPECT_EQ(CashTransDebits(), Currency(500));

    // An edit whose cash posting fails after its customer posting went
    // through (the edit posts the change, 400, to each ledger): the old amount
    // is back everywhere.
    refuse("Cash_ledger");
    messages.texts.clear();
    Set(d->db, "Credits", Currency(900));
    d->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(Money(VoucherValue(0, 4, "Credits")), Currency(500));
    EXPECT_EQ(CustTransCredits(1), Currency(500));
    EXPECT_EQ(CashTransDebits(), Currency(500));
    EXPECT_EQ(d->db->state(), DataSetState::Edit);
    EXPECT_EQ(d->db->fieldByName("Credits")->asCurrency(), Currency(900));
    accept("Cash_ledger");

    // A refused customer posting: still nothing changes, and the message
    // names the customer ledger.
    refuse("Cust_ledger");
    messages.texts.clear();
    d->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("The customers' ledger could not take the posting of Voucher 0/4"))
        << messages.texts[0].toStdString();
    EXPECT_EQ(Money(VoucherValue(0, 4, "Credits")), Currency(500));
    EXPECT_EQ(CustTransCredits(1), Currency(500));
    EXPECT_EQ(CashTransDebits(), Currency(500));
    EXPECT_EQ(d->db->fieldByName("Credits")->asCurrency(), Currency(900));
    accept("Cust_ledger");
}

TEST_F(CustomerVouchers, EntriesAnswerTheirResultsAndRefuseWhatTheyMust)
{
    RegisterVoucherWindows();
    for (const char* name : {"OpenVoucherCollect", "OpenVoucherOutlay", "OpenVoucherAdjust"})
        EXPECT_TRUE(FleetEntryRegistered(QString::fromLatin1(name))) << name;

    // No contract number.
    TContract none;
    bool aborted = false;
    try {
        OpenVoucherCollect(none, -1);
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Contract number must be specified.")});

    // Right "Open" denied: 0, nothing said, nothing opened.
    messages.texts.clear();
    TzSecUsersFormPreviliges denied;
    denied.ScreenKey = QStringLiteral("Voucher_Outlay");
    CurrentUserRights = {denied};
    EXPECT_EQ(OpenVoucherOutlay(Calculated(1006), -1), 0);
    EXPECT_EQ(messages.texts, QStringList());
    CurrentUserRights.clear();

    // A new voucher cancelled: -1, no row, the lock released.
    WhenModal<TVoucherCollect>([](TVoucherCollect* w) {
        ASSERT_NE(w, nullptr);
        w->btnCancel->Click();
    });
    EXPECT_EQ(OpenVoucherCollect(Calculated(1001), -1), -1);
    EXPECT_EQ(VoucherCount(0), 3);
    EXPECT_EQ(LockCount(), 0);

    // Saved, then closed: its number.
    WhenModal<TVoucherCollect>([this](TVoucherCollect* w) {
        ASSERT_NE(w, nullptr);
        Set(w->db, "Credits", Currency(100));
        w->btnSave->Click();
        w->btnClose->Click();
    });
    EXPECT_EQ(OpenVoucherCollect(Calculated(1001), -1), 4);

    // Reached by name (the contract editor's Payment), the number comes back through the arguments.
    WhenModal<TVoucherCollect>([this](TVoucherCollect* w) {
        ASSERT_NE(w, nullptr);
        Set(w->db, "Credits", Currency(50));
        w->btnSave->Click();
        w->btnClose->Click();
    });
    int answered = 0;
    TFleetEntryArgs byName;
    byName.ContractId = 1001;
    byName.Result = &answered;
    RunFleetEntry(QStringLiteral("OpenVoucherCollect"), byName);
    EXPECT_EQ(answered, 5);

    // The contract held by another window of this workstation: that window is named (and brought
    // forward), no dialog.
    messages.texts.clear();
    auto editor = std::make_unique<TVoucherOutlay>(Calculated(1006), -1);
    aborted = false;
    try {
        OpenVoucherCollect(Calculated(1006), -1);
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(messages.texts, QStringList{SynchLocks::OwnWindowText(editor->windowTitle())});
}

TEST_F(CustomerVouchers, TheBoardsPaymentItemOpensTheCollectAndTheTileFollows)
{
    RegisterVoucherWindows();
    TMasterLayout& b = BuiltBoard();
    TVehicle* tile = b.FindVehicle(9);  // contract 1001
    ASSERT_NE(tile, nullptr);
    const Currency dues = tile->Contract.Dues;
    ASSERT_GT(dues, Currency());
    WhenModal<TVoucherCollect>([this](TVoucherCollect* w) {
        ASSERT_NE(w, nullptr);
        Set(w->db, "Credits", Currency(200));
        w->btnSave->Click();
        w->btnClose->Click();
    });
    b.SelectVehicle(tile);
    b.Menu_Click(b.opPayments);
    EXPECT_EQ(messages.texts, QStringList());
    EXPECT_EQ(b.FindVehicle(9)->Contract.Dues, dues - Currency(200));
}

// The customer's name in every voucher of a contract is the one of the interface's language.
TEST_F(CustomerVouchers, TheCustomersNameFollowsTheInterfacesLanguage)
{
    const struct {
        const char* kind;
        std::function<std::unique_ptr<QWidget>()> open;
    } kinds[] = {
        {"collect", [this] { return std::unique_ptr<QWidget>(Open<TVoucherCollect>(1001)); }},
        {"outlay", [this] { return std::unique_ptr<QWidget>(Open<TVoucherOutlay>(1001)); }},
        {"adjustment", [this] { return std::unique_ptr<QWidget>(Open<TVoucherAdjust>(1001)); }},
    };
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(k.kind) + (arabic ? " (Arabic)" : ""));
            std::unique_ptr<QWidget> w = k.open();
            auto* v = dynamic_cast<TVoucherWindow*>(w.get());
            ASSERT_TRUE(v);
            EXPECT_EQ(v->xCustomerNameA->text(), arabic ? QStringLiteral("شركة الألبان الطازجة") : QStringLiteral("Fresh Dairy Co."));
            QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
            w->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/voucher_customer_name_%1_%2.png")
                               .arg(QLatin1String(k.kind), arabic ? QStringLiteral("ar") : QStringLiteral("en")));
        }
    }
    SetApplicationLanguage(false);
}

} // namespace Vouchers_test
