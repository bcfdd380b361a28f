#pragma once
// Whether the start-up's check of the figures (each contract's, each
// customer's balance: Server_Startup_Check.h) may be left out: it reads every
// contract of the office, seconds of the writer's time on a large one. It is
// left out when the database file is exactly as this server left it when it
// last stopped cleanly, having served it without another program committing
// to it meanwhile and having finished its own check: its own saves keep the
// figures right, so nothing could have put them wrong since the last check. A
// crash, a copy put in place, another program's commit (while the server ran,
// or while it was stopped), a check stopped half way or a file of another
// size or time leaves a full check.

#include <QString>

class SqliteConnection;

namespace StartupFigures {

// Whether the file is as the server noted it at its last clean stop. The
// note is dropped: a server that does not stop cleanly leaves none.
bool TakeUnchanged(const QString& DatabaseFile);
// The main connection is open: other programs' commits are counted from now.
void Opened(SqliteConnection& Db);
// Before the main connection closes: whether no other program committed.
bool NoneOtherCommitted(SqliteConnection& Db);
// After the server closed the file cleanly: the file as it is now is noted.
void Remember(const QString& DatabaseFile);

} // namespace StartupFigures
