#pragma once
// What the office parts of the attack bench share (attack_office.cpp,
// attack_jobs.cpp): a large office (Attack_Seed.h), sessions saving at a steady pace, and the machine's load.

#include "Attack_Seed.h"
#include "Attack_Wire.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace AttackOffice {

using AttackSeed::SeedOffice;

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
