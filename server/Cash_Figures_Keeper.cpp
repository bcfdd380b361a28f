#include "Cash_Figures_Keeper.h"

#include "Cash_Figures.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Server_Session.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

namespace Cash_Figures_KeeperImpl {

std::atomic<int> Keepers{0};

// How often the writer is asked whether the figures are current (a look
// costs it two pragmas and a read of the temporary schema), and the longest
// pause after attempts the office's saves stopped.
constexpr int LookMs = 200;
constexpr int LongestPauseMs = 10000;

} // namespace Cash_Figures_KeeperImpl

TCashFiguresKeeper::TCashFiguresKeeper(TServerContext& context) : m_context(context)
{
    ++Cash_Figures_KeeperImpl::Keepers;
    m_thread = std::thread([this] { Run(); });
}

TCashFiguresKeeper::~TCashFiguresKeeper()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    --Cash_Figures_KeeperImpl::Keepers;
}

bool TCashFiguresKeeper::Running()
{
    return Cash_Figures_KeeperImpl::Keepers.load() > 0;
}

void TCashFiguresKeeper::MakeBeforeServing(Tx11AdoConnection& conn)
{
    SqliteConnection& db = conn.Db();
    QElapsedTimer took;
    took.start();
    try {
        if (!db.isOpen() || !CashFigures::Ready(db, conn.CashFiguresState()))
            return;
    } catch (const Exception&) {
        return;
    }
    WriteLog(QStringLiteral("The cash figures were made in %1 s, before serving; they are made again after another "
                            "program's commit that changes the vouchers")
                 .arg(double(took.elapsed()) / 1000.0, 0, 'f', 2));
}

bool TCashFiguresKeeper::Look()
{
    bool made = true;
    // A look waits behind any call; the figures' making then gives way to
    // the saves that wait (its turn's patience).
    m_context.OnWriterInBackground([&] {
        Tx11AdoConnection& conn = m_context.DM.Conn;
        SqliteConnection& db = conn.Db();
        if (!db.isOpen() || m_context.Restoring.load() || db.inTransaction())
            return;
        CashFigures::State& state = conn.CashFiguresState();
        if (CashFigures::Current(db, state))
            return;
        QElapsedTimer took;
        took.start();
        // The others may wait for it a quarter of a second at most.
        TWriterTurn turn(m_context, db, m_context.Writer.fullLimitMs(db.clientTimeLimit()), TWriterShare::MinLimitMs);
        try {
            const SqlGuard::ServerWork own(db);
            made = CashFigures::Ready(db, state);
        } catch (const Exception&) {
            made = false;
        }
        const TWriterTurn::Outcome outcome = turn.End();
        if (outcome.why != SqlCallLimits::Stop::None || !made) {
            made = false;
            try {
                CashFigures::Drop(db, state);
            } catch (const Exception&) {
                state.reset();
            }
            return;
        }
        // Each making is said: on a large office it takes seconds of the writer.
        const QString seconds = QString::number(double(took.elapsed()) / 1000.0, 'f', 2);
        if (!m_said)
            WriteLog(QStringLiteral("The cash figures were made in %1 s, outside any save; they are made again after "
                                    "another program's commit that changes the vouchers")
                         .arg(seconds));
        else
            WriteLog(QStringLiteral("The cash figures were made again in %1 s, outside any save: another program changed the "
                                    "vouchers or the schema, or the database was restored")
                         .arg(seconds));
        m_said = true;
    });
    return made;
}

void TCashFiguresKeeper::Run()
{
    using namespace Cash_Figures_KeeperImpl;
    int pauseMs = LookMs;
    for (;;) {
        bool made = true;
        try {
            made = Look();
        } catch (...) {
            made = false;  // the writer is gone (the server stops)
        }
        pauseMs = made ? LookMs : std::min(LongestPauseMs, pauseMs * 2);
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return m_stop; }))
            return;
    }
}
