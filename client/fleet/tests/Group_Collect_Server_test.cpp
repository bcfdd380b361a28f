// The group collect of a customer with many due contracts, saved by its
// dialog as a clerk holding the money windows' rights, against the real
// NorvantaSvr over TCP: one payment over every due contract, the oldest
// first, however many there are; the customer's ledger and the cash box take
// the whole payment once.
#include "VoucherTestSupport.h"

#include "ClerksServerTestSupport.h"
#include "GrVoucher_Collect.h"
#include "Server_Link.h"
#include "Table_Rights.h"

namespace Group_Collect_Server_test {

// Drives the collect dialog end to end over two connections to one server process: the clerk's
// channel carries what the dialog does, the administrator's channel seeds the rows and reads the
// results back. SetUp has to store the clerk's rights before it connects as the clerk, and only
// then points the workstation's link and CurrentUser at that account. The test then compares
// stored rows with figures worked out from the contract count, so it does not rely on what the
// dialog displays.
const QString Password = QStringLiteral("Group-Wire-1");
constexpr int ClerkId = 21;
// Entries are split at spaces, the screen from its rights at the colon, and the rights at commas,
// so no stray blanks may be added.
const QString ClerkRights = QStringLiteral("Voucher_Collect:Open,Add,Edit,Delete GrVouchers_List:Open,Add");

class GroupCollectServer : public VoucherTestSupport::VoucherTest {
protected:
    void SetUp() override
    {
        VoucherTest::SetUp();
        real.Start(Password, {{ClerkId, "Money"}});
        // A fatal assertion inside Start returns only from Start, so SetUp has to stop here
        // itself.
        if (HasFatalFailure())
            return;
        QStringList rows;
        // Every screen gives five fields, its key and then Open, Add, Edit, Delete, in that order:
        // GrVouchers_List becomes GrVouchers_List|TRUE|TRUE|FALSE|FALSE. A screen that ClerkRights
        // does not name gets four FALSE.
        for (const QString& key : TableRights::Screens()) {
            QStringList held;
            for (const QString& word : ClerkRights.split(u' '))
                if (word.section(u':', 0, 0) == key)
                    held = word.section(u':', 1).split(u',');
            rows << key;
            for (const char* right : {"Open", "Add", "Edit", "Delete"})
                rows << (held.contains(QLatin1String(right)) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        }
        ASSERT_TRUE(TUserSecurityClient(*real.admin)
                        .UpdateAccountInfo(ClerkId, U(ClerksServerTestSupport::AccountIdentity(ClerkId, QStringLiteral("Money"), 0)),
                                           U(rows.join(u'|'))));
        clerk = real.Connect(QStringLiteral("Money"), Password);
        ASSERT_TRUE(clerk);
        // The workstation is the clerk's, on the real server.
        ConnectServerLink(*clerk);
        QString group, screens;
        TUserSecurityClient(*clerk).GetAccountInfo(QStringLiteral("Money"), group, screens);
        // The rights are decoded from what the server returns for the account, into a fresh
        // record, so none of an earlier user's remain.
        CurrentUser = TzSecUserInfo();
        DecodeUserRights(group, screens, CurrentUser);
    }
    void TearDown() override
    {
        // The link leaves the clerk's channel before that channel is destroyed, and the server
        // stops after its client has gone.
        ConnectServerLink(*counting);
        clerk.reset();
        real.Stop(4000);
        VoucherTest::TearDown();
    }
    void AdminExec(const QString& sql)
    {
        TMethodAdminClient a(*real.admin);
        ASSERT_TRUE(a.Exec(U(sql))) << a.ErrorMessage().toStdString();
    }
    QString RealLookup(const QString& table, const QString& field, const QString& criteria)
    {
        return TMethodAdminClient(*real.admin).DLookup(WireText::encodeLP(table), WireText::encodeLP(field), U(criteria));
    }

    ClerksServerTestSupport::ClerksServer real;
    std::unique_ptr<RpcChannel> clerk;
};

TEST_F(GroupCollectServer, OnePaymentOverManyDueContractsIsSavedWhole)
{
    constexpr int Customer = 7, Contracts = 211;
    AdminExec(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                             "VALUES (%1, 'عميل', 'Fleet customer', 1, 'C-7')")
                  .arg(Customer));
    // A contract a day, 100 each, the oldest first.
    QStringList contracts;
    // Ids run from 3000 to 3210 on consecutive days, so the order by age is unambiguous and the
    // newest contract has the highest id.
    for (int k = 0; k < Contracts; ++k)
        contracts << QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                                    "Rate, Freq, Check_in, Deleted) VALUES (%1, %2, 0, %3, 1, 100, 1, 1, 0)")
                         .arg(3000 + k)
                         .arg(IncIntDay(20230101, k))
                         .arg(Customer);
    AdminExec(contracts.join(QStringLiteral("; ")));

    // The constructor reads the due contracts, so the rows must be stored by now.
    auto dialog = std::make_unique<TGrVoucherCollect>(Customer);
    ASSERT_EQ(dialog->DueContracts.size(), Contracts);
    dialog->show();
    QCoreApplication::processEvents();
    // All of it but half a contract's dues: every contract but the newest paid in full.
    const Currency payment = Currency(100 * Contracts - 50);
    // 21050 against dues of 21100: 210 contracts take 100 each, and the last 50 go to contract
    // 3210.
    Set(dialog->db, "Credits", payment);
    dialog->btnSave->Click();
    EXPECT_EQ(messages.texts, QStringList());
    EXPECT_GT(dialog->VoucherID, 0);
    const QString group = QString::number(dialog->VoucherID);
    EXPECT_EQ(RealLookup(QStringLiteral("Vouchers"), QStringLiteral("count(*)"), QStringLiteral("Parent_Voucher_id = ") + group),
              QString::number(Contracts));
    // Equal plain and distinct counts show that no two shares were given the same voucher number.
    EXPECT_EQ(RealLookup(QStringLiteral("Vouchers"), QStringLiteral("count(DISTINCT Voucher_id)"),
                         QStringLiteral("Parent_Voucher_id = ") + group),
              QString::number(Contracts));
    // One string checks both which contracts still owe and how much: 3210:50.0, where SQLite
    // writes the real number with its decimal.
    EXPECT_EQ(RealLookup(QStringLiteral("Contracts_a"), QStringLiteral("group_concat(Contract_id || ':' || Dues, ' ')"),
                         QStringLiteral("Dues <> 0")),
              QStringLiteral("%1:50.0").arg(3000 + Contracts - 1));
    // The whole payment once on each ledger, whichever month it fell in.
    const int month = RealLookup(QStringLiteral("GrVouchers"), QStringLiteral("Voucher_date / 100"),
                                 QStringLiteral("GrVoucher_id = ") + group)
                          .toInt();
    // Passing the text through Currency makes 21050.0 and 21050 compare equal. Posting both the
    // shares and their group would give 42100.
    EXPECT_EQ(Currency::fromString(RealLookup(QStringLiteral("Cust_ledger"), QStringLiteral("Trans_credits"),
                                              QStringLiteral("Cust_id = %1 AND Year_id * 100 + Month_id = %2")
                                                  .arg(Customer)
                                                  .arg(month)))
                  .toString()
                  .toStdString(),
              payment.toString().toStdString());
    // The same money is a credit to the customer and a debit to the cash box.
    EXPECT_EQ(Currency::fromString(RealLookup(QStringLiteral("Cash_ledger"), QStringLiteral("Trans_debits"),
                                              QStringLiteral("Year_id * 100 + Month_id = %1").arg(month)))
                  .toString()
                  .toStdString(),
              payment.toString().toStdString());
    EXPECT_EQ(RealLookup(QStringLiteral("OpenedSynchForm"), QStringLiteral("count(*)"), QStringLiteral("1 = 1")),
              QStringLiteral("0"));
}

} // namespace Group_Collect_Server_test
