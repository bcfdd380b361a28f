#pragma once
// The version stamp of the database (setting 1, "Version") is brought up to
// the server's version before sessions use the main connection: "4.0.0" and
// "4.0.1" become "4.0.2"; another text is written back unchanged. Whenever the
// stamp was not "4.0.2" the message "Program upgrade completed to Version:"
// and the stamp are logged (the server may run without a screen) and handed
// to the notifier, if any (a tray message when there is a desktop). The
// schema itself is not changed.

#include <QString>

#include <functional>

class Tx11AdoConnection;

using UpgradeNotifier = std::function<void(const QString& message)>;

// Runs the step on an open connection; returns the message shown, empty when
// the stamp was already current. A missing row gets "4.0.2" without message.
// Throws EDatabaseError when the settings cannot be read or written.
QString RunDatabaseUpgrade(Tx11AdoConnection& Connection, const UpgradeNotifier& notify = {});
// The same over a connection of its own on the database file.
QString RunDatabaseUpgrade(const QString& DatabaseFile, const UpgradeNotifier& notify = {});

extern const QString ServerDatabaseVersion; // "4.0.2"
