/*
 * Asks the injected function first; the fallback count of milliseconds starts at the first call
 * that needs it.
 */
#include "Server_Clock.h"

#include <QElapsedTimer>

QDateTime TServerClock::now() const
{
    return Now ? Now() : QDateTime::currentDateTime();
}

qint64 TServerClock::elapsedMs() const
{
    if (ElapsedMs)
        return ElapsedMs();
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}
