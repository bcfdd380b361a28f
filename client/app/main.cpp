// NorvantaClient: the workstation program (Client_Program.h).
#include "Client_Program.h"
#include "Master_Layout.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterFleetBoard();
    return RunNorvantaClient(argc, argv);
}
