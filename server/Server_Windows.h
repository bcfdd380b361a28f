#pragma once
// What the backup, restore and database windows add to the server's start-up
// (Server_Startup.h): the database dialog of a desktop session, the start-up
// backup, and the "General Options" and "Restore Database" items of the
// icon's menu. Everything that touches the main connection runs on the
// database thread (the container's RunOnDatabaseThread).

#include "BackUp_RestoreSQLServer.h"
#include "Server_Startup.h"

class TServerContainer;

TServerStartupHooks ServerWindowHooks(bool desktop);

// The runner of a container: its database thread.
TDatabaseRunner DatabaseRunnerOf(TServerContainer& container);
