#pragma once
// The server's clock, injectable for tests. Now gives the local date and time
// (read it ONCE per call, so that a date and a time taken from it belong to
// the same instant); ElapsedMs a monotonic count of milliseconds (how long an
// address's failed logins are remembered). Unset members use the system clocks.
//
// The session context owns the server's one clock (Server_Session.h) and hands
// it to what needs the time of a call without knowing sessions: the rights
// guard of a connection dates the refusals it logs by it (Table_Rights_Guard.h).

#include <QDateTime>

#include <functional>

struct TServerClock {
    std::function<QDateTime()> Now;
    std::function<qint64()> ElapsedMs;

    QDateTime now() const;
    qint64 elapsedMs() const;
};
