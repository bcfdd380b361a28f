#pragma once
// The start-up's check of the figures the server keeps by rule (each
// contract's totals, each customer's balance: Figures_Rule.h), run while the
// server serves. On a large office it takes seconds (minutes over an office
// whose figures were never set), and the server answered nothing meanwhile.
// So it runs on a thread of its own once the server listens:
//  - what is off is read a range of rows at a time on a read-only connection
//    of its own (a reader's snapshot in the log holds no save);
//  - the rows found are set right on the writer's own connection (so that
//    its commits are not another program's: Server_Startup_Figures.h), in
//    short steps, each its own transaction and turn on the writer
//    (TWriterTurn): a save that waits stops a step, which keeps nothing and
//    is taken again, smaller, after the save; no step holds a save past the
//    writer's bound;
//  - each row is worked out again inside its step and written only where it
//    is still off (a save may have set it right since it was read);
//  - the log names each row set right (or that cannot be), as before, and
//    ends with "checked in N s (M set right or named above)".
// A stop (the server stopping, the database restored or closed) ends it
// between two steps: what was written stays, and Finished() stays false, so
// that the next start checks again.

#include "Figures_Rule.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TServerContext;
class SqliteConnection;

class TStartupFiguresCheck {
public:
    // Starts checking the database file the context's main connection
    // serves (its name as that connection has it).
    TStartupFiguresCheck(TServerContext& context, const QString& file);
    // Stops the check where it is (between two steps) and waits for it.
    ~TStartupFiguresCheck();
    TStartupFiguresCheck(const TStartupFiguresCheck&) = delete;
    TStartupFiguresCheck& operator=(const TStartupFiguresCheck&) = delete;

    // Whether every row was checked (and set right where it could be).
    bool Finished() const { return m_finished.load(); }

private:
    struct TTally {
        int Set = 0;          // the log's lines of rows set right or named
        int Steps = 0;        // steps written
        int Yielded = 0;      // steps that gave way to saves (kept nothing)
        qint64 HeldMs = 0;    // the writer held in all
        qint64 LongestMs = 0; // and at most at once
        qint64 ReadMs = 0;    // reading what is off
    };
    void Run();
    // Checks the table; false when the check is to stop (said in the log).
    bool Check(const FiguresRule::TTable& Table, SqliteConnection& Reader, TTally& Tally);
    // Sets the rows right in steps; false when the check is to stop.
    bool Write(const FiguresRule::TTable& Table, const std::vector<qint64>& Rows, TTally& Tally);
    // Whether the check is to stop: the server stops, or the writer serves
    // another file than the one checked (a restore, a close); *Why says which.
    bool Stopping(QString* Why = nullptr) const;

    TServerContext& m_context;
    QString m_file;
    QJsonObject m_stamp;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    bool m_elsewhere = false;  // the check's thread's own
    std::mutex m_readerMutex;
    SqliteConnection* m_reader = nullptr;  // while it reads: interrupted by a stop
    std::thread m_thread;
};
