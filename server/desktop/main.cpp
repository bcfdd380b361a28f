// NorvantaSvrDesktop: NorvantaSvr with its windows (the notification-area
// icon and its menu, the port, database, options and restore dialogs).
// NorvantaSvr starts it with its own arguments where a desktop is.

#include "Server_Program.h"
#include "Server_Windows.h"

int main(int argc, char** argv)
{
    return ServerProgramMain(argc, argv, [] { return std::make_shared<TServerWindows>(); });
}
