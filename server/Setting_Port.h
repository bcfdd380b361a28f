#pragma once
// The server's ports: section Port of the ini file (TCP, HTTP; 0 when
// missing). The port dialog that asks for them on a desktop when no TCP port
// is configured is TSettingPort (Setting_Port_Dialog.h).

#include <QString>

struct TServerPorts {
    int TCP = 0;   // 0: no port configured
    int HTTP = 0;  // 0: HTTP is off
};

// Reads TCP and HTTP of section Port; a missing key, or a value that is not a
// port number, reads 0 (a bad value is logged).
TServerPorts ReadPortSection();
void WritePortSection(const TServerPorts& ports);
