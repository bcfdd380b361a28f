#pragma once
// The version stamp of the database (setting 1, "Version") is brought up to
// the server's version before sessions use the main connection: "4.0.0" and
// "4.0.1" become "4.0.2"; another text is written back unchanged. Whenever the
// stamp was not "4.0.2" the message "Program upgrade completed to Version:"
// and the stamp are logged (the server may run without a screen) and handed
// to the notifier, if any (a tray message when there is a desktop). The
// schema is brought to the catalogue's where it grew: columns added since the
// database was made are added (SchemaCatalogue::addMissingColumns), indexes
// whose rule changed are made again. A customer or cash ledger that holds a month
// numbered like a Hijri year (filed there by servers that took a Hijri date's
// year and month as they stood) is rebuilt from the documents first. The file
// is made to count the changes of its vouchers (CashFigures::InstallChangeCount).

#include <QString>

#include <functional>

class Tx11AdoConnection;

using UpgradeNotifier = std::function<void(const QString& message)>;

// Runs the step on an open connection; returns the message shown, empty when
// the stamp was already current. A missing row gets "4.0.2" without message.
// Throws EDatabaseError when the settings cannot be read or written.
// The check of every contract's figures and customer's balance (Figures_Rule.h)
// is made Now, or LeftOut (the file is as this server left it:
// Server_Startup_Figures.h), or left to the server once it serves
// (WhileServing: Server_Startup_Check.h).
enum class FiguresCheck { Now, LeftOut, WhileServing };
QString RunDatabaseUpgrade(Tx11AdoConnection& Connection, const UpgradeNotifier& notify = {},
                           FiguresCheck Figures = FiguresCheck::Now);
// The ledgers that hold months numbered 1300..1499 rebuilt from the
// documents; how many were. A ledger whose documents cannot all be posted is
// left as it was (logged).
int RebuildLedgersOfHijriMonths(Tx11AdoConnection& Connection);
// The same over a connection of its own on the database file.
QString RunDatabaseUpgrade(const QString& DatabaseFile, const UpgradeNotifier& notify = {},
                           FiguresCheck Figures = FiguresCheck::Now);

extern const QString ServerDatabaseVersion; // "4.0.2"
