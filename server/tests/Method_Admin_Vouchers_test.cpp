// Voucher deletion through the client's proxies: what a deletion takes back
// out of the ledgers, what it refuses, and that it happens whole or not at all.

#include "MoneyTestSupport.h"

#include "Errors.h"
#include "Server_Classes.h"

using MoneyTestSupport::MoneyTest;

class VouchersTest : public MoneyTest {
protected:
    void SetUp() override
    {
        MoneyTest::SetUp();
        SetApplicationBiDiMode(bdLeftToRight);
        AddCustomer(4);
    }

    static Voucher V(int type, int id, int date, int debits, int credits, int cust, int payMethod = 0)
    {
        Voucher v;
        v.Type = type;
        v.Id = id;
        v.Date = date;
        v.Debits = debits;
        v.Credits = credits;
        v.Cust = cust;
        v.PayMethod = payMethod;
        return v;
    }
};

TEST_F(VouchersTest, DeletingACashOutlayTakesItOutOfBothLedgers)
{
    SaveVoucher(V(0, 1, 20150501, 0, 500, 4));
    SaveVoucher(V(1, 1, 20150510, 200, 0, 4));
    SaveVoucher(V(0, 2, 20150605, 0, 50, 4));
    ASSERT_EQ(Ledger(4), QStringLiteral("201505 S 0/0 T 200/500 E 0/300; 201506 S 0/300 T 0/50 E 0/350"));
    ASSERT_EQ(CashLedger(), QStringLiteral("201505 S 0/0 T 500/200 E 300/0; 201506 S 300/0 T 50/0 E 350/0"));

    EXPECT_TRUE(admin->DeleteVoucher(1, 1));
    // The customer's May loses 200 of debit, the box's May 200 of credit, and
    // June follows both.
    EXPECT_EQ(Ledger(4), QStringLiteral("201505 S 0/0 T 0/500 E 0/500; 201506 S 0/500 T 0/50 E 0/550"));
    EXPECT_EQ(CustomerBalance(4), QStringLiteral("0/550"));
    EXPECT_EQ(CashLedger(), QStringLiteral("201505 S 0/0 T 500/0 E 500/0; 201506 S 500/0 T 50/0 E 550/0"));
    EXPECT_TRUE(IsDeleted(1, 1));
    EXPECT_FALSE(IsDeleted(0, 1));
    EXPECT_EQ(admin->CashAmount(0, 20150531), Currency(500));
}

// Each voucher is saved as its window saves it and then deleted: every ledger
// returns to what it was before the voucher, whichever sides it was posted on.
TEST_F(VouchersTest, ADeletionTakesBackExactlyWhatTheVoucherPosted)
{
    struct Case {
        const char* Name;
        Voucher Deleted;
        bool CustomerChanges;
        bool CashChanges;
    };
    const Case cases[] = {
        {"a cash collection", V(0, 11, 20150512, 0, 120, 4), true, true},
        {"a cash outlay", V(1, 11, 20150512, 35, 0, 4), true, true},
        {"a deposit without a customer", V(3, 11, 20150512, 0, 60, 0), false, true},
        {"a draw without a customer", V(4, 11, 20150512, 45, 0, 0), false, true},
        {"a cheque collection touches no cash", V(0, 12, 20150512, 0, 5000, 4, 1), true, false},
        {"a card outlay touches no cash, not even the cash check", V(1, 12, 20150512, 5000, 0, 4, 2), true, false},
        {"a leveling voucher reverses the customer only", V(2, 11, 20150512, 40, 0, 4), true, false},
    };
    // Months that exist before each voucher, and a box that holds only 100.
    SaveVoucher(V(0, 1, 20150502, 0, 100, 4));
    SaveVoucher(V(1, 1, 20150503, 10, 0, 4));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150601, 1, 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150601, 1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString cust = Ledger(4), cash = CashLedger(), balance = CustomerBalance(4);
        SaveVoucher(c.Deleted);
        EXPECT_EQ(Ledger(4) != cust, c.CustomerChanges);
        EXPECT_EQ(CashLedger() != cash, c.CashChanges);

        EXPECT_TRUE(admin->DeleteVoucher(c.Deleted.Type, c.Deleted.Id));
        EXPECT_TRUE(IsDeleted(c.Deleted.Type, c.Deleted.Id));
        EXPECT_EQ(Ledger(4), cust);
        EXPECT_EQ(CustomerBalance(4), balance);
        EXPECT_EQ(CashLedger(), cash);
    }
}

TEST_F(VouchersTest, WhatCannotBeDeletedIsRefusedAndNothingChanges)
{
    SaveVoucher(V(0, 1, 20150505, 0, 100, 4));
    SaveVoucher(V(1, 1, 20150508, 80, 0, 4));
    SaveVoucher(V(4, 2, 20150509, 5, 0, 0));
    const QString cust = Ledger(4), cash = CashLedger();

    // The collection carries the later outlay: without it the box would end
    // below zero.
    EXPECT_REFUSED(admin->DeleteVoucher(0, 1));
    EXPECT_EQ(admin->ErrorMessage(),
              QStringLiteral("This procedure can not be completed. cash ledger will be less than zero on one of the future days"));
    EXPECT_FALSE(IsDeleted(0, 1));

    EXPECT_REFUSED(admin->DeleteVoucher(0, 77));
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("Voucher number (77) not found."));

    // Types outside the method's set answer False.
    for (int type : {-1, 5, 6, 8, 9})
        EXPECT_FALSE(admin->DeleteVoucher(type, 1)) << type;
    for (int type : {0, 1, 3, 4, 9})
        EXPECT_FALSE(admin->DeleteInsuranceVoucher(type, 1)) << type;

    // A voucher deleted once is not taken out of the ledgers a second time.
    ASSERT_TRUE(admin->DeleteVoucher(4, 2));
    const QString cashAfterOne = CashLedger();
    EXPECT_REFUSED(admin->DeleteVoucher(4, 2));
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("Voucher number (2) is already deleted."));
    EXPECT_EQ(CashLedger(), cashAfterOne);
    EXPECT_NE(cashAfterOne, cash);
    EXPECT_EQ(Ledger(4), cust);
}

TEST_F(VouchersTest, DeleteInsuranceVoucherChecksTheInsuranceBoxOnly)
{
    AddVoucher(V(5, 1, 20150501, 0, 100, 4));
    AddVoucher(V(6, 1, 20150505, 70, 0, 4));
    AddVoucher(V(7, 2, 20150502, 0, 100, 4));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150501, 0, 100));
    const QString cust = Ledger(4);

    EXPECT_TRUE(admin->DeleteInsuranceVoucher(5, 1));  // the other receipt still carries the outlay
    EXPECT_REFUSED(admin->DeleteInsuranceVoucher(7, 2));
    EXPECT_FALSE(IsDeleted(7, 2));
    EXPECT_TRUE(admin->DeleteInsuranceVoucher(6, 1));
    EXPECT_TRUE(admin->DeleteInsuranceVoucher(7, 2));
    EXPECT_REFUSED(admin->DeleteInsuranceVoucher(7, 2));
    EXPECT_TRUE(IsDeleted(5, 1) && IsDeleted(6, 1) && IsDeleted(7, 2));
    // Insurance vouchers post to no ledger.
    EXPECT_EQ(Ledger(4), cust);
    EXPECT_EQ(CashLedger(), QString());
}

// A failure at any step of a deletion leaves the ledgers, the customer's
// balance and the voucher as they were.
TEST_F(VouchersTest, AFailedDeletionLeavesEveryTableAsItWas)
{
    SaveVoucher(V(0, 1, 20150501, 0, 500, 4));
    SaveVoucher(V(1, 1, 20150510, 200, 0, 4));
    SaveVoucher(V(0, 2, 20150605, 0, 50, 4));
    const QString cust = Ledger(4), cash = CashLedger(), balance = CustomerBalance(4);

    struct Failure {
        const char* Name;
        const char* Event;
        const char* When;
        const char* Reply;  // the ledger that failed, "" when the call fails
    };
    const Failure failures[] = {
        {"the customer's later month", "UPDATE ON Cust_ledger", "NEW.Month_id = 6", "UpdateCustLedger: "},
        {"the customer's balance", "UPDATE ON Customers", "1", "UpdateCustLedger: "},
        {"the cash ledger, after the customer's was reversed", "UPDATE ON Cash_ledger", "NEW.Month_id = 6",
         "UpdateCashLedger: "},
        {"marking the voucher, after both ledgers were reversed", "UPDATE ON Vouchers", "1", ""},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.Name);
        FailWrites(QStringLiteral("fail_here"), QLatin1String(f.Event), QLatin1String(f.When));
        if (*f.Reply) {
            EXPECT_FALSE(admin->DeleteVoucher(1, 1));
            EXPECT_TRUE(admin->ErrorMessage().startsWith(QLatin1String(f.Reply))) << admin->ErrorMessage().toStdString();
        } else {
            EXPECT_THROW(admin->DeleteVoucher(1, 1), EDatabaseError);
        }
        server->Execute(QStringLiteral("DROP TRIGGER fail_here"));
        EXPECT_EQ(Ledger(4), cust);
        EXPECT_EQ(CustomerBalance(4), balance);
        EXPECT_EQ(CashLedger(), cash);
        EXPECT_FALSE(IsDeleted(1, 1));
    }
    EXPECT_TRUE(admin->DeleteVoucher(1, 1));
    EXPECT_TRUE(IsDeleted(1, 1));
}
