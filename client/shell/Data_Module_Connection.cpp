#include "Data_Module_Connection.h"

#include "Data_Module_Link.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "RpcRecoveringChannel.h"
#include "Server_Wait.h"
#include "Synch_Form.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"

#include <QSet>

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
    Msg->BiStrings().Add(MsgConnectionLost, QStringLiteral("انقطع الاتصال بالخادم؛ جارٍ إعادة المحاولة…"),
                         QStringLiteral("The connection to the server was lost; trying again…"), RaAbort);
    Msg->BiStrings().Add(MsgSaveMayNotBeDone,
                         QStringLiteral("انقطع الاتصال بالخادم أثناء الحفظ، وقد لا يكون الحفظ قد تم. "
                                        "تحقق من البيانات بعد عودة الاتصال ثم احفظ مرة أخرى."),
                         QStringLiteral("The connection to the server was lost while saving; the save may not have "
                                        "completed. Check the data once the connection is back, then save again."),
                         RaAbort);
    Msg->BiStrings().Add(MsgPasswordRefused,
                         QStringLiteral("رفض الخادم كلمة المرور للمستخدم %s؛ أدخلها مرة أخرى."),
                         QStringLiteral("The server refused the password of user %s; enter it again."), RaAbort);
    Msg->BiStrings().Add(MsgLocksTaken,
                         QStringLiteral("أثناء انقطاع الاتصال أخذ مستخدم آخر أو نافذة أخرى هذه السجلات؛ "
                                        "أغلق نوافذها ثم افتحها من جديد:"),
                         QStringLiteral("While the connection was lost another user or window took these records; "
                                        "close their windows and open them again:"),
                         RaAbort);
    Msg->BiStrings().Add(MsgGaveUp,
                         QStringLiteral("توقف انتظار رد الخادم. يُعاد الاتصال في الخلفية، وما كتبته باقٍ في النافذة؛ "
                                        "حاول مرة أخرى بعد قليل."),
                         QStringLiteral("Stopped waiting for the server. The workstation connects again in the "
                                        "background and what you typed stays in the window; try again in a moment."),
                         RaAbort);
    Msg->BiStrings().Add(MsgWaiting, QStringLiteral("بانتظار رد الخادم… (%1 ث)"),
                         QStringLiteral("Waiting for the server… (%1 s)"), RaAbort);
    Msg->BiStrings().Add(MsgStopWaiting, QStringLiteral("إيقاف الانتظار"), QStringLiteral("Stop waiting"), RaAbort);
    m_wait = std::make_unique<TServerWait>();
    Data_Module_Connection::theDM = this;
}

TDM::~TDM()
{
    CloseConnection();
    m_wait.reset();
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
        m_conn = makeRecovering(std::move(conn));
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
    // A session closed on purpose is not recovered.
    ForgetLogin();
    DisconnectServerLink();
    if (m_conn) {
        m_conn->close();
        m_conn.reset();
    }
    m_sessionCalls.clear();
    m_locksLost.clear();
}

bool TDM::RepeatableCall(const QString& Call)
{
    static const QSet<QString> reads = {
        QStringLiteral("AppServer.GetRecords"),
        QStringLiteral("TMethodAdmin.Get_Next_ID"),
        QStringLiteral("TMethodAdmin.DLookup"),
        QStringLiteral("TMethodAdmin.DMax"),
        QStringLiteral("TMethodAdmin.DMin"),
        QStringLiteral("TMethodAdmin.DCount"),
        QStringLiteral("TMethodAdmin.DSum"),
        QStringLiteral("TMethodAdmin.ErrorMessage"),
        QStringLiteral("TMethodAdmin.ErrorMessageCode"),
        QStringLiteral("TMethodAdmin.GetVersion"),
        QStringLiteral("TMethodAdmin.SetProviderSQLEncr"),
        QStringLiteral("TMethodAdmin.SetProviderSQL"),
        QStringLiteral("TMethodAdmin.SetProviderParams"),
        QStringLiteral("TMethodAdmin.RefreshProvider"),
        QStringLiteral("TMethodAdmin.GetServerDateAndTime"),
        QStringLiteral("TMethodAdmin.GetServerDateAndTimeS"),
        QStringLiteral("TMethodAdmin.GetCurrentSQLServerDateTime"),
        QStringLiteral("TMethodAdmin.GetAppSetupInfo"),
        QStringLiteral("TMethodAdmin.GetFirmInfo"),
        QStringLiteral("TMethodAdmin.GetVoucherFooter"),
        QStringLiteral("TMethodAdmin.ValidateCashLedger"),
        QStringLiteral("TMethodAdmin.ValidateInsuranceCashLedger"),
        QStringLiteral("TMethodAdmin.IsAccountValid"),
        QStringLiteral("TUserSecurity.ErrorMessage"),
        QStringLiteral("TUserSecurity.IsUserNameValid"),
        QStringLiteral("TUserSecurity.GetAccountInfo"),
        QStringLiteral("TUserSecurity.GetUserInfo"),
        QStringLiteral("TUserSecurity.GetUserMainPerm"),
        QStringLiteral("TUserSecurity.CanDeleteUser"),
    };
    if (reads.contains(Call))
        return true;
    // The cash, cheque and card amounts only add up what is stored.
    return Call.startsWith(QLatin1String("TMethodAdmin.")) && Call.contains(QLatin1String("Amount"));
}

std::unique_ptr<RpcChannel> TDM::makeRecovering(std::unique_ptr<RpcChannel> first)
{
    RpcRecoveringChannel::Hooks hooks;
    hooks.connect = [this] {
        std::unique_ptr<RpcChannel> c = CreateChannel(m_params);
        // An unreachable server, or one that takes connections but does not answer, must not hold the
        // window long at each attempt: the connect and the login that follows it have a short limit
        // (the channel gives the calls after them the normal one).
        c->setTimeout(ConnectTimeoutMs);
        c->open();
        return c;
    };
    hooks.setUp = [this](RpcChannel& channel) {
        const QString user = RememberedUserName();
        if (!user.isEmpty()
            && !TUserSecurityClient(channel).Login_User(WireText::encodeUrlLP(user),
                                                        WireText::encodeUrlLP(RememberedPassword())))
            return RpcRecoveringChannel::SetUp::LoginRefused;
        restoreSession();
        return RpcRecoveringChannel::SetUp::Done;
    };
    hooks.repeatable = &TDM::RepeatableCall;
    hooks.text = [this](RpcRecoveringChannel::Text text) {
        switch (text) {
        case RpcRecoveringChannel::Text::MaybeNotApplied:
            return Msg->GetStr(MsgSaveMayNotBeDone);
        case RpcRecoveringChannel::Text::LoginRefused:
            return Msg->GetStr(MsgPasswordRefused).replace(QStringLiteral("%s"), RememberedUserName());
        case RpcRecoveringChannel::Text::GaveUp:
            return Msg->GetStr(MsgGaveUp);
        case RpcRecoveringChannel::Text::Lost:
            break;
        }
        return Msg->GetStr(MsgConnectionLost);
    };
    hooks.stateChanged = [this](RpcRecoveringChannel::State) {
        const TServerLinkState state = ServerLinkState();
        WriteLog(QStringLiteral("Connection to the server: %1")
                     .arg(state == TServerLinkState::Connected ? QStringLiteral("connected again")
                          : state == TServerLinkState::Lost    ? QStringLiteral("lost, trying again")
                                                               : QStringLiteral("the password was refused")));
        emit ConnectionStateChanged(int(state));
    };
    hooks.attemptFailed = [](const QString& reason) {
        WriteLog(QStringLiteral("Connection to the server: the attempt failed: ") + reason);
    };
    hooks.answered = [this](const RpcRequest& request, const RpcReply& reply) { recordSessionCall(request, reply); };
    return std::make_unique<RpcRecoveringChannel>(std::move(first), std::move(hooks));
}

void TDM::recordSessionCall(const RpcRequest& request, const RpcReply& reply)
{
    const QString& call = request.call;
    if (call != QLatin1String("TMethodAdmin.SetProviderSQLEncr") && call != QLatin1String("TMethodAdmin.SetProviderSQL")
        && call != QLatin1String("TMethodAdmin.SetProviderParams"))
        return;
    if (reply.result.isBool() && !reply.result.toBool())
        return;
    // The last text and the last parameters of each provider, in the order
    // they were last set.
    const QString key = call + u'\n' + request.args.at(0).toString();
    for (qsizetype i = 0; i < m_sessionCalls.size(); ++i)
        if (m_sessionCalls[i].key == key) {
            m_sessionCalls.removeAt(i);
            break;
        }
    m_sessionCalls.append(TSessionCall{key, RpcCall{call, request.args}});
}

void TDM::restoreSession()
{
    RpcChannel& channel = ServerChannel();
    // A copy: the replayed calls are recorded again as they are answered.
    const QList<TSessionCall> calls = m_sessionCalls;
    for (const TSessionCall& c : calls) {
        try {
            channel.call(c.call.method, c.call.args);
        } catch (const ERpcConnectionError&) {
            throw;
        } catch (const Exception& e) {
            // Refused by the new session (a text the server no longer takes):
            // the window that opens it again hears of it; the others go on.
            WriteLog(QStringLiteral("Connection to the server: %1 was not restored: %2").arg(c.call.method, e.message()));
        }
    }
    m_locksLost += SynchLocks::ReclaimHeld();
}

bool TDM::Reconnect()
{
    auto* r = dynamic_cast<RpcRecoveringChannel*>(m_conn.get());
    return r && r->tryRecover();
}

QStringList TDM::TakeLocksLost()
{
    return std::exchange(m_locksLost, {});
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
