// NorvantaSvr: the application server. The administrator's commands (create,
// select or check the database, backups) run and exit; otherwise the server
// starts (Server_Startup.h) and serves until it is shut down. Its windows are
// in the desktop program (Server_Program.h).

#include "Server_Program.h"

int main(int argc, char** argv)
{
    return ServerProgramMain(argc, argv, {});
}
