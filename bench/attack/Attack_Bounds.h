#pragma once
// The attack bench's parts that hold the server across calls (a bound that
// holds for one call only does not help against them). Each starts a server
// of its own and prints its figures beside the quiet reference measured in
// the same run.

#include <QString>

namespace AttackBounds {

// Three clerks each looping a read stopped at the 2 s limit, started 0.6 s
// apart (one is always open), while the administrator saves for `seconds`:
// the log's (WAL's) peak, against the same saves without the reads.
void walUnderReaders(const QString& program, double seconds);
// A clerk looping slow writes (an UPDATE whose LIKE takes long, alone and as
// a batch step) while another session saves for `seconds`: the saves' p50,
// p99 and slowest, against the same saves without the clerk.
void slowWrites(const QString& program, double seconds);
// Eight clerks opening a 60 MB list at once, then one clerk sending eight
// 60 MB requests at once: the server's peak and settled memory, and another
// session's slowest save meanwhile, against its memory and saves at rest.
void memoryBursts(const QString& program);
// One runaway write of the administrator (an UPDATE counting to four
// billion, alone, then sent by a connection that closes at once) and eight
// clerks each sending a 60 MB DLookup at once, while another session saves
// and asks GetVersion: their p50, p99 and slowest against the same without
// the attack, and how long the runaway held the writer; the server's default
// limits (WriteSeconds 5, ClientQuerySeconds 30).
void runawayAndLargeRequests(const QString& program);
// `count` connections from ten addresses that never send a byte: how long a
// new login from another address takes, against the same login without them,
// and how many of them the server still holds.
void idleConnections(const QString& program, int count);
// `workstations` logged-in workstations from eight addresses live through a
// restart of the server, trying again on the workstation's schedule (connect
// and login within 3 s each): the time until every one is back, against
// workstations that wait for their login as long as it takes.
void restartStorm(const QString& program, int workstations);
// The office's time (attack_office.cpp): sixteen sessions saving every
// 100 ms, quiet for `quietSeconds`, then while one clerk's eight runaway
// reads run, eight clerks' runaway writes, four of the administrator's, and
// (over an office of `contracts` contracts; 0: none) the rebuilds of the
// ledgers: the saves' p50, p99 and slowest in each phase, with the machine's
// load.
void officeTime(const QString& program, double quietSeconds, int contracts);
// The office's long work (attack_jobs.cpp), over an office of `contracts`
// contracts: how soon the server answers GetVersion, a login and a read
// after it was started (the first time, again, and after a kill -9), and how
// long a cash save takes, the first after a start and after another
// program's commit (a backup, a setting) against the others.
void officeJobs(const QString& program, int contracts);

} // namespace AttackBounds
