// An atomic batch against the real NorvantaSvr killed while it runs: after a
// restart the document is wholly there or wholly absent.
#include "ServerProcess.h"

#include "Atomic_Batch.h"
#include "Errors.h"
#include "IniFile.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Atomic_Batch_Server_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Atomic-Kill-1");

std::unique_ptr<RpcChannel> LoggedIn(const QString& home, quint16 port)
{
    auto channel = RpcChannel::create(ServerTestSupport::ServerParams(home, port));
    if (!TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")),
                                                  WireText::encodeUrlLP(Password)))
        return nullptr;
    return channel;
}

int Count(RpcChannel& channel, const QString& table, const QString& criteria)
{
    return TMethodAdminClient(channel).DCount(WireText::encodeLP(table), WireText::encodeUrlLP(criteria));
}

TEST(AtomicBatchAgainstNorvantaSvr, AServerKilledDuringABatchKeepsAllOfItOrNone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto created = ServerTestSupport::CreateDatabaseIn(home.path(), Password);
    ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
    const QStringList serve = {QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(FreePort()),
                               QStringLiteral("--http-port"), QString::number(FreePort())};
    const quint16 tcp = quint16(serve[6].toInt());
    // The long step must outlast the kill, not the server's time limit for a call: on a slow computer
    // the whole document sent again can take longer than the default limit.
    // The same for the writer's own limit, which holds the administrator's calls too.
    IniFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
    ini.writeString(QStringLiteral("Limits"), QStringLiteral("ClientQuerySeconds"), QStringLiteral("0"));
    ini.writeString(QStringLiteral("Limits"), QStringLiteral("WriteSeconds"), QStringLiteral("0"));

    // The document: a charge, many rows written by one long step, the vehicle
    // row and a second charge. The server is killed while it writes them.
    const auto document = [](TAtomicBatch& b) {
        b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(7), 20240310, Currency(100), Currency()));
        b.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(QStringLiteral(
            "Insert into Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, User_id, "
            "Deleted) Select 9, x, 20240310, 7, 0, 1, 5, 2, 0 From (With Recursive c(x) As (Select 1 Union All "
            "Select x + 1 From c Limit 3000000) Select x From c)"))));
        b.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
            QStringLiteral("Insert into Vehicles (Item_id, Plate_id, Status_id, Contract_id) Values (77, 'K-77', 3, 1)"))));
        b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(7), 20240410, Currency(50), Currency()));
    };

    ServerProcess server;
    ASSERT_TRUE(server.Start(serve)) << qPrintable(server.Stderr());
    {
        auto channel = LoggedIn(home.path(), tcp);
        ASSERT_TRUE(channel);
        ASSERT_TRUE(TMethodAdminClient(*channel).Exec(WireText::encodeUrlLP(QStringLiteral(
            "Insert into Customers (Item_id, Name_a, Name_e, ID_type, ID_number) Values (7, 'ع', 'C', 1, 'K-7')"))));
        // The workstation: its own session on a thread of its own.
        bool raised = false;
        std::atomic<bool> sending = false;
        std::thread workstation([&] {
            // Nothing may escape the thread, whenever the kill comes.
            try {
                auto own = LoggedIn(home.path(), tcp);
                if (!own)
                    return;
                TAtomicBatch b(*own);
                document(b);
                sending = true;
                b.Run();
            } catch (const Exception&) {
                raised = true;  // the connection went with the server
            }
        });
        // The login (a slow password hash on a busy computer) is over and the
        // batch on its way; then long enough for its first steps to run: the
        // long step takes longer than this.
        QDeadlineTimer loggedIn(60000);
        while (!sending && !loggedIn.hasExpired()) {
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
        }
        QEventLoop loop;
        QTimer::singleShot(700, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(server.Kill());
        workstation.join();
        EXPECT_TRUE(raised) << "the batch ended before the server was killed: make its long step longer";
    }

    ServerProcess again;
    ASSERT_TRUE(again.Start(serve)) << qPrintable(again.Stderr());
    auto channel = LoggedIn(home.path(), tcp);
    ASSERT_TRUE(channel);
    // Three million rows counted, or written again, take the server as long
    // as they take on a loaded machine (its limits are off): the workstation
    // waits for them.
    channel->setTimeout(600000);
    const int rows = Count(*channel, QStringLiteral("Vouchers"), QStringLiteral("Voucher_type = 9"));
    const int ledger = Count(*channel, QStringLiteral("Cust_ledger"), QStringLiteral("Cust_id = 7"));
    const int vehicle = Count(*channel, QStringLiteral("Vehicles"), QStringLiteral("Item_id = 77"));
    EXPECT_TRUE((rows == 0 && ledger == 0 && vehicle == 0) || (rows == 3000000 && ledger == 2 && vehicle == 1))
        << rows << " rows, " << ledger << " ledger months, " << vehicle << " vehicle";
    // The workstation sends the same document again: now it is there once.
    if (rows == 0) {
        TAtomicBatch b(*channel);
        document(b);
        ASSERT_TRUE(b.Run());
        EXPECT_EQ(Count(*channel, QStringLiteral("Cust_ledger"), QStringLiteral("Cust_id = 7")), 2);
        EXPECT_EQ(Count(*channel, QStringLiteral("Vehicles"), QStringLiteral("Item_id = 77")), 1);
    }
    EXPECT_EQ(again.Stop(), 0);
}

} // namespace Atomic_Batch_Server_test
