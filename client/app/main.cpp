// NorvantaClient: the workstation program (Client_Program.h).
#include "Client_Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return RunNorvantaClient(argc, argv);
}
