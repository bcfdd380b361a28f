/*
 * Reads and writes the two port numbers in section Port of the ini file.
 */
#include "Setting_Port.h"

#include "T11_Routines.h"

namespace Setting_PortImpl {

// Trims the text, then accepts 0 to 65535: "8080" gives 8080, while "70000", "-1" or "abc" is
// logged and gives 0.
int ReadPort(const QString& key)
{
    const QString text = ReadIniValue(QStringLiteral("Port"), key, 0).toString().trimmed();
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        WriteLog(QStringLiteral("Section Port, key %1: \"%2\" is not a port number; 0 is taken.").arg(key, text));
        return 0;
    }
    return port;
}

} // namespace Setting_PortImpl

TServerPorts ReadPortSection()
{
    return {Setting_PortImpl::ReadPort(QStringLiteral("TCP")), Setting_PortImpl::ReadPort(QStringLiteral("HTTP"))};
}

void WritePortSection(const TServerPorts& ports)
{
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), ports.TCP);
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), ports.HTTP);
}
