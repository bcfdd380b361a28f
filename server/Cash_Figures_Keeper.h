#pragma once
// Keeps the writer's cash figures (Cash_Figures.h) made and current while the
// server serves, so that no save makes them in its own time: made as the
// server starts serving, and made again after another program's commit that
// changed the vouchers (not after the nightly backup's date or a setting:
// the file counts its vouchers' changes, Cash_Figures.h) or a restore. Each
// making is a turn of its own on the writer (TWriterTurn) that gives way to a
// save waiting for it (nothing of it kept; tried again later, after longer
// and longer pauses while the office is busy). Meanwhile a save's cash check
// sums the vouchers, as it does where the figures cannot be kept.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TServerContext;
class Tx11AdoConnection;

class TCashFiguresKeeper {
public:
    explicit TCashFiguresKeeper(TServerContext& context);
    ~TCashFiguresKeeper();
    TCashFiguresKeeper(const TCashFiguresKeeper&) = delete;
    TCashFiguresKeeper& operator=(const TCashFiguresKeeper&) = delete;

    // Whether a keeper serves this process: a check then reads the figures
    // only when they are current, and never makes them.
    static bool Running();
    // Makes the figures on the main connection as it opens, before anyone is
    // served: the first saves after a start read them (a keeper started
    // later finds them current). Logged; where they cannot be made the
    // keeper tries again once it serves.
    static void MakeBeforeServing(Tx11AdoConnection& conn);

private:
    // One look on the writer: false when the figures were wanted and could
    // not be made (the office was busy, or they cannot be kept).
    bool Look();
    void Run();

    TServerContext& m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_said = false;
    std::thread m_thread;
};
