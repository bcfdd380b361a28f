#pragma once
// What the office parts of the attack bench share (attack_office.cpp,
// attack_jobs.cpp): a large office written straight into a database file,
// sessions saving at a steady pace, and the machine's load.

#include "Attack_Wire.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace AttackOffice {

// An office's history written into the database file before the server
// serves it: `contracts` contracts over five years up to today of
// contracts / 15 customers (a tenth with two tour legs, a quarter with a
// damage, a third checked in), and 4/3 as many vouchers (collections naming
// a contract of their customer, outlays, deposits and draws of users 1 to 9,
// a tenth by cheque). Written as an earlier program would have left it: no
// ledger posted, no contract's figures set.
void SeedOffice(const QString& databaseFile, int contracts);

// Sessions of `user` saving, one save at a time each, every `everyMs`, until
// stopped; each session is made and used on a thread of its own. A save is an
// UPDATE through TMethodAdmin.Exec.
class Savers {
public:
    Savers(quint16 port, int sessions, int everyMs, const QString& password);
    ~Savers() { stop(); }
    void start();
    void stop();
    void print(const char* who) const { Print(who, times(), failed()); }
    static void Print(const char* who, const std::vector<double>& ms, int failed);
    std::vector<double> times() const;
    int failed() const;

private:
    quint16 m_port;
    int m_sessions;
    int m_everyMs;
    QString m_password;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_on{false};
    mutable std::mutex m_mutex;
    std::vector<double> m_ms;
    int m_failed = 0;
};

QString LoadAverage();

} // namespace AttackOffice
