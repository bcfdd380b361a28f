// NorvantaClient: the workstation program (Client_Program.h).
#include "Admin_Windows.h"
#include "Client_Program.h"
#include "Fleet_Windows.h"
#include "Master_Layout.h"
#include "MasterData_Windows.h"
#include "Report_Windows.h"
#include "RpcAllocator.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Printed through fputs rather than as a format string, so a percent sign added to this text would
// come out as it stands.
const char Usage[] =
    "Usage:\n"
    "  NorvantaClient [--home DIR]\n"
    "  NorvantaClient --help | --version\n"
    "\n"
    "  --home DIR   the workstation's folder: its ini file NorvantaClient.ini (section [Connection]\n"
    "               says where the server is), its log, and Reports/ to override the templates\n"
    "               (installed: ~/.local/share/norvanta; otherwise the program's folder)\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application starts: neither needs a display.
    for (int i = 1; i < argc; ++i) {
        // The first match from the left decides: with "--version --help" the version is printed
        // and the help is not.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("NorvantaClient %s\n", NORVANTA_VERSION);
            return 0;
        }
    }
    // Placed after the early exits, which have no use for it, and before QApplication is built.
    RpcTuneAllocatorForLargeMessages();
    QApplication app(argc, argv);
    // The registrations finish before RunNorvantaClient, so whatever they register is in place
    // when the program proper begins.
    RegisterFleetBoard();
    RegisterAdminWindows();
    RegisterFleetWindows();
    RegisterMasterDataWindows();
    RegisterReportWindows();
    return RunNorvantaClient(argc, argv);
}
