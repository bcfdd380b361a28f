#include "Data_Module_Connection.h"

#include "Data_Module_Link.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

int TCP_Port = 2012;
int HTTP_Port = 8081;

namespace Data_Module_Connection {

NorvantaClient::TDM* theDM = nullptr;

// The ini's text as a whole number; a value that is none is refused with the
// key named, so that the connection error says what to correct.
int iniInteger(const QString& key, int defaultValue)
{
    const QString text = ReadIniValue(QStringLiteral("Connection"), key, defaultValue).toString().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value (Connection/%2).").arg(text, key));
    return value;
}

QString quoted(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString kindName(int kind)
{
    switch (kind) {
    case coLocal:
        return QStringLiteral("coLocal");
    case coNetwork:
        return QStringLiteral("coNetwork");
    default:
        return QStringLiteral("coWeb");
    }
}

}  // namespace Data_Module_Connection

TConnectionSettings ReadConnectionSettings()
{
    TCP_Port = Data_Module_Connection::iniInteger(QStringLiteral("TCP"), TCP_Port);
    HTTP_Port = Data_Module_Connection::iniInteger(QStringLiteral("HTTP"), HTTP_Port);
    TConnectionSettings s;
    // The kind is stored as a number but used as one byte.
    s.Kind = std::uint8_t(Data_Module_Connection::iniInteger(QStringLiteral("Type"), 0));
    s.Host = ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QString()).toString();
    s.Path = ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), QString()).toString();
    return s;
}

void WriteConnectionSettings(const TConnectionSettings& Settings)
{
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), TCP_Port);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("HTTP"), HTTP_Port);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), Settings.Kind);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), Settings.Host);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), Settings.Path);
}

namespace NorvantaClient {

TDM::TDM(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DM"));
    Msg = new Tx11BiDiStrings(this);
    Msg->setObjectName(QStringLiteral("Msg"));
    Msg->BiStrings().Add(1, QStringLiteral("لم يمكن الإتصال بخادم Archivon نتيجة للخطأ التالي:"),
                         QStringLiteral("Can't connect to Archivon server due to the following error:"), RaAbort);
    Data_Module_Connection::theDM = this;
}

TDM::~TDM()
{
    CloseConnection();
    if (Data_Module_Connection::theDM == this)
        Data_Module_Connection::theDM = nullptr;
}

void TDM::BuildConnectionParams(QStringList& Params, int Kind, const QString& Host, const QString& Path)
{
    LogBegin(QStringLiteral("TDM.BuildConnectionParams (TStrings, %1, %2, %3)")
                 .arg(Data_Module_Connection::kindName(Kind), Data_Module_Connection::quoted(Host),
                      Data_Module_Connection::quoted(Path)));
    Params.clear();
    const auto tcp = [&] {
        Params << QStringLiteral("CommunicationProtocol=tcp/ip") << QStringLiteral("Port=%1").arg(TCP_Port);
    };
    const auto http = [&] {
        Params << QStringLiteral("CommunicationProtocol=http") << QStringLiteral("Port=%1").arg(HTTP_Port);
    };
    switch (Kind) {
    case coLocal:
        Params << QStringLiteral("HostName=LocalHost");
        if (TCP_Port > 0)
            tcp();
        break;
    case coNetwork:
        if (TCP_Port > 0)
            tcp();
        else if (HTTP_Port > 0)
            http();
        Params << QStringLiteral("HostName=") + Host;
        break;
    case coWeb:
        if (HTTP_Port > 0)
            http();
        else if (TCP_Port > 0)
            tcp();
        Params << QStringLiteral("HostName=") + Host << QStringLiteral("URLPath=") + Path;
        break;
    default:
        break;
    }
    LogEnd();
}

std::unique_ptr<RpcChannel> TDM::CreateChannel(const QStringList& Params)
{
    return RpcChannel::create(RpcConnectionParams::fromStrings(Params));
}

bool TDM::ServerConnect()
{
    LogBegin(QStringLiteral("TDM.ServerConnect"));
    bool connected = false;
    try {
        const TConnectionSettings s = ReadConnectionSettings();
        BuildConnectionParams(m_params, s.Kind, s.Host, s.Path);
        // The old session goes first, with its providers and login.
        CloseConnection();
        std::unique_ptr<RpcChannel> conn = CreateChannel(m_params);
        conn->open();
        m_conn = std::move(conn);
        ConnectServerLink(*m_conn);
        connected = true;
    } catch (const Exception& e) {
        CloseConnection();
        ShowError(Msg->GetStr(1) + QStringLiteral("\r\n") + e.message());
    } catch (const std::exception& e) {
        CloseConnection();
        ShowError(Msg->GetStr(1) + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    }
    LogEnd();
    return connected;
}

void TDM::CloseConnection()
{
    DisconnectServerLink();
    if (m_conn) {
        m_conn->close();
        m_conn.reset();
    }
}

bool TDM::Connected() const
{
    return m_conn && ServerLinkConnected();
}

TDM* DM()
{
    return Data_Module_Connection::theDM;
}

}  // namespace NorvantaClient
