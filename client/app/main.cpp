// NorvantaClient: the workstation program (Client_Program.h).
#include "Admin_Windows.h"
#include "Client_Program.h"
#include "Fleet_Windows.h"
#include "Master_Layout.h"
#include "MasterData_Windows.h"
#include "Report_Windows.h"
#include "RpcAllocator.h"

#include <QApplication>

int main(int argc, char** argv)
{
    RpcTuneAllocatorForLargeMessages();
    QApplication app(argc, argv);
    RegisterFleetBoard();
    RegisterAdminWindows();
    RegisterFleetWindows();
    RegisterMasterDataWindows();
    RegisterReportWindows();
    return RunNorvantaClient(argc, argv);
}
