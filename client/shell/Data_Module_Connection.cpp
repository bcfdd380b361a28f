/*
 * Opens, recovers and closes the program's connection to its server. ServerConnect reads the ini
 * settings, turns them into a parameter list, has the server's identity checked or confirmed by
 * the user, and wraps the open channel in a recovering one. That channel calls back into TDM
 * through hooks which open a new channel, log in again, compare the restore stamp and replay the
 * recorded provider calls. The hooks read m_params and m_tls at the time of each attempt, so both
 * must describe the current server. The ports and the pointer behind DM() are shared by the whole
 * program.
 */
#include "Data_Module_Connection.h"

#include "Server_Link.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "RpcRecoveringChannel.h"
#include "RpcTls.h"
#include "Server_Classes.h"
#include "Server_Wait.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"
#include "Wire_Methods.h"

#include <QWidget>

// ReadConnectionSettings overwrites both ports from the ini and BuildConnectionParams reads them;
// a port of zero or less means that the protocol is not used.
int TCP_Port = DefaultTCP_Port;
int HTTP_Port = DefaultHTTP_Port;

namespace Data_Module_Connection {

// Set at the end of the TDM constructor and cleared by its destructor, so it is null outside that
// span.
NorvantaClient::TDM* theDM = nullptr;

// The ini's text as a whole number; a value that is none is refused with the
// key named, so that the connection error says what to correct.
int iniInteger(const QString& key, int defaultValue)
{
    // Read as text and trimmed first, so " 211 " gives 211, while "21x" or a blank text fails the
    // conversion and is refused.
    const QString text = ReadIniValue(QStringLiteral("Connection"), key, defaultValue).toString().trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value (Connection/%2).").arg(text, key));
    return value;
}

// Doubles the inner quotes before adding the outer ones, so that the log line stays unambiguous:
// O'Neil becomes 'O''Neil'.
QString quoted(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Serves the log line of BuildConnectionParams; whatever is neither coLocal nor coNetwork is
// written as coWeb.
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

// The data module's messages (TDM::Msg), also for the static routines.
const TxBiStrings& messages()
{
    // Built once, at the first call, and then shared by reference. Places marked %1 to %3 are
    // filled with QString::arg by the code that shows the text, so both languages of a message
    // must keep the same marks.
    static const TxBiStrings table = [] {
        TxBiStrings m;
        m.Add(1, QStringLiteral("لم يمكن الإتصال بخادم \u2066Norvanta\u2069 نتيجة للخطأ التالي:"),
                             QStringLiteral("Can't connect to the Norvanta server due to the following error:"), RaAbort);
        m.Add(NorvantaClient::TDM::MsgConnectionLost, QStringLiteral("انقطع الاتصال بالخادم؛ جارٍ إعادة المحاولة…"),
                             QStringLiteral("The connection to the server was lost; trying again…"), RaAbort);
        m.Add(NorvantaClient::TDM::MsgSaveMayNotBeDone,
                             QStringLiteral("انقطع الاتصال بالخادم أثناء الحفظ، وقد لا يكون الحفظ قد تم. "
                                            "تحقق من البيانات بعد عودة الاتصال ثم احفظ مرة أخرى."),
                             QStringLiteral("The connection to the server was lost while saving; the save may not have "
                                            "completed. Check the data once the connection is back, then save again."),
                             RaAbort);
        // This text has %s instead of %1: the text hook in makeRecovering replaces it by hand, and
        // a change here must be made there too.
        m.Add(NorvantaClient::TDM::MsgPasswordRefused,
                             QStringLiteral("رفض الخادم كلمة المرور للمستخدم %s؛ أدخلها مرة أخرى."),
                             QStringLiteral("The server refused the password of user %s; enter it again."), RaAbort);
        m.Add(NorvantaClient::TDM::MsgLocksTaken,
                             QStringLiteral("أثناء انقطاع الاتصال أخذ مستخدم آخر أو نافذة أخرى هذه السجلات؛ "
                                            "أغلق نوافذها ثم افتحها من جديد:"),
                             QStringLiteral("While the connection was lost another user or window took these records; "
                                            "close their windows and open them again:"),
                             RaAbort);
        // The blank lines (\r\n\r\n) are more than layout: refuse cuts the text at them to leave
        // out the closing question. Both languages need the fingerprint as the second part.
        m.Add(NorvantaClient::TDM::MsgTrustServer,
                             QStringLiteral("لم يتصل هذا الجهاز بالخادم \u2066%1\u2069 من قبل. يعرّف الخادم نفسه بالبصمة التالية "
                                            "(SHA-256):\r\n\r\n\u2066%2\u2069\r\n\r\nلا تثق به إلا إذا كانت هذه هي البصمة التي "
                                            "أعطاك إياها مسؤول الخادم (يكتبها الخادم في سجله عند كل تشغيل، ويطبعها الأمر "
                                            "\u2066NorvantaSvr --show-fingerprint\u2069). هل تثق بهذا الخادم؟"),
                             QStringLiteral("This workstation has not connected to the server at %1 before. The server "
                                            "identifies itself with this SHA-256 fingerprint:\r\n\r\n%2\r\n\r\nTrust it "
                                            "only if it is the fingerprint the server's administrator gave you (the server "
                                            "writes it to its log at every start; NorvantaSvr --show-fingerprint prints "
                                            "it). Trust this server?"),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgServerChanged,
                             QStringLiteral("يعرّف الخادم \u2066%1\u2069 نفسه بشهادة غير الشهادة التي يثق بها هذا الجهاز، لذلك رُفض "
                                            "الاتصال: ربما يتنصت أحد على الاتصال، أو أُعيد تثبيت الخادم.\r\nالبصمة "
                                            "الموثوقة: \u2066%2\u2069\r\nالبصمة المقدَّمة: \u2066%3\u2069\r\nلا تُدخل البصمة الجديدة في إعدادات "
                                            "الاتصال إلا إذا أكدها لك مسؤول الخادم."),
                             QStringLiteral("The server at %1 identifies itself with another certificate than the one this "
                                            "workstation trusts, so the connection was refused: someone may be listening "
                                            "in between, or the server was installed anew.\r\nTrusted fingerprint: "
                                            "%2\r\nPresented fingerprint: %3\r\nOnly if the server's administrator "
                                            "confirms the new fingerprint, enter it in the connection settings."),
                             RaAbort);
        // %1 occurs twice, and arg fills both places with the same value, so checkRestoreStamp
        // passes three values and not four.
        m.Add(NorvantaClient::TDM::MsgDataRestored,
                             QStringLiteral("استُعيدت بيانات الخادم من النسخة الاحتياطية بتاريخ \u2066%1\u2069 (في \u2066%2\u2069، بواسطة \u2066%3\u2069). "
                                            "كل ما حُفظ بعد \u2066%1\u2069 لم يعد موجوداً، وستُعطى أرقام السندات والعقود وغيرها التي "
                                            "صدرت منذ ذلك الوقت مرة أخرى. راجع ما حفظته أو طبعته بعد ذلك الوقت قبل أن "
                                            "تتابع."),
                             QStringLiteral("The server's data were restored from the backup of %1 (on %2, by %3). "
                                            "Everything saved after %1 is gone, and the numbers of vouchers, contracts "
                                            "and other documents issued since then will be issued again. Check what you "
                                            "saved or printed after that time before you go on."),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgBadFingerprint,
                             QStringLiteral("بصمة الخادم يجب أن تكون 64 رقماً ست عشرياً (SHA-256) كما يطبعها الخادم."),
                             QStringLiteral("The server's fingerprint must be 64 hexadecimal digits (SHA-256), as the "
                                            "server prints it."),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgServerNotTrusted,
                             QStringLiteral("لم يتم الوثوق بالخادم \u2066%1\u2069، ولم يُرسل إليه شيء."),
                             QStringLiteral("The server at %1 was not trusted; nothing was sent to it."), RaAbort);
        m.Add(NorvantaClient::TDM::MsgGaveUp,
                             QStringLiteral("توقف انتظار رد الخادم. يُعاد الاتصال في الخلفية، وما كتبته باقٍ في النافذة؛ "
                                            "حاول مرة أخرى بعد قليل."),
                             QStringLiteral("Stopped waiting for the server. The workstation connects again in the "
                                            "background and what you typed stays in the window; try again in a moment."),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgWaiting, QStringLiteral("بانتظار رد الخادم… (%1 ث)"),
                             QStringLiteral("Waiting for the server… (%1 s)"), RaAbort);
        m.Add(NorvantaClient::TDM::MsgStopWaiting, QStringLiteral("إيقاف الانتظار"), QStringLiteral("Stop waiting"),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgServerRefusedStatus,
                             QStringLiteral("شهادة الخادم ليست الشهادة التي يثق بها هذا الجهاز: لا يوجد اتصال (انظر الرسالة)"),
                             QStringLiteral("The server's certificate is not the one this workstation trusts: not connected "
                                            "(see the message)"),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgServerRefusedWhatNow,
                             QStringLiteral("توقف هذا الجهاز عن محاولة الاتصال في الخلفية، وما كتبته باقٍ في النوافذ. إذا أكد لك "
                                            "مسؤول الخادم البصمة الجديدة، وهي ما يطبعه على الخادم الأمر:\r\n"
                                            "\u2066NorvantaSvr --show-fingerprint\u2069\r\n"
                                            "فأغلق البرنامج وشغّله من جديد، ثم أدخلها في إعدادات الاتصال التي تظهر عندئذ. "
                                            "وإذا عاد الخادم الموثوق فإن أول عملية تحتاج إلى الخادم تعيد الاتصال."),
                             QStringLiteral("This workstation has stopped trying to connect in the background; what you "
                                            "typed stays in the windows. If the administrator confirms the new "
                                            "fingerprint (NorvantaSvr --show-fingerprint prints it on the server), close "
                                            "the program, start it again and enter the fingerprint in the connection "
                                            "settings it then shows. If the trusted server comes back instead, the next "
                                            "action that needs the server connects again."),
                             RaAbort);
        m.Add(NorvantaClient::TDM::MsgSaveInDoubt,
                             QStringLiteral("انقطع الاتصال بالخادم أثناء الحفظ قبل أن يرد. ما كتبته باقٍ في النافذة: اضغط "
                                            "حفظ مرة أخرى بعد عودة الاتصال، فيتحقق الجهاز مما إذا كان هذا الحفظ قد وصل "
                                            "إلى الخادم، ولا يُحفظ مرتين."),
                             QStringLiteral("The connection to the server was lost while saving, before the server "
                                            "answered. What you typed stays in the window: press Save again once the "
                                            "connection is back, and the workstation finds out whether this save reached "
                                            "the server; it is never stored twice."),
                             RaAbort);
        return m;
    }();
    return table;
}

}  // namespace Data_Module_Connection

// The ports go to the global variables and the rest into the result. Each port's current value
// serves as its default, so a missing key keeps the port in use. A bad number throws, and by then
// an earlier port may already have been changed.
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

// A missing TLS key counts as 1, so the connection is encrypted unless the ini says 0. Other
// numbers, such as 2, are refused and not rounded to one of the two.
TConnectionTls ReadConnectionTls()
{
    TConnectionTls t;
    const int tls = Data_Module_Connection::iniInteger(QStringLiteral("TLS"), 1);
    if (tls != 0 && tls != 1)
        throw EConvertError(QStringLiteral("'%1' is neither 1 (encrypted) nor 0 (plain) (Connection/TLS).").arg(tls));
    t.Enabled = tls == 1;
    const QString text = ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Fingerprint"), QString()).toString().trimmed();
    if (!text.isEmpty()) {
        // A text that cannot be parsed is an error, since taking it for a missing fingerprint
        // would silently drop the user's choice of server.
        const std::optional<QByteArray> digest = RpcTls::parseFingerprint(text);
        if (!digest)
            throw EConvertError(QStringLiteral("'%1' is not a SHA-256 fingerprint (Connection/Fingerprint).").arg(text));
        t.Fingerprint = *digest;
    }
    return t;
}

// An empty fingerprint is written as an empty text, which ReadConnectionTls reads back as none
// recorded.
void WriteConnectionFingerprint(const QByteArray& Fingerprint)
{
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Fingerprint"),
                  Fingerprint.isEmpty() ? QString() : RpcTls::fingerprintText(Fingerprint));
}

// The ports come from the global variables and not from Settings, so a caller must set TCP_Port
// and HTTP_Port first. The TLS and Fingerprint keys are not touched.
void WriteConnectionSettings(const TConnectionSettings& Settings)
{
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), TCP_Port);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("HTTP"), HTTP_Port);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), Settings.Kind);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), Settings.Host);
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), Settings.Path);
}

namespace Data_Module_Connection {

// The parameter list built by BuildConnectionParams carries no encryption settings; they are added
// here, after the parsing, so that the values in tls are the ones that count.
RpcConnectionParams paramsOf(const QStringList& params, const TConnectionTls& tls)
{
    RpcConnectionParams p = RpcConnectionParams::fromStrings(params);
    p.tls.enabled = tls.Enabled;
    p.tls.fingerprint = tls.Fingerprint;
    return p;
}

// The refusal in the user's words.
[[noreturn]] void refuse(const ERpcServerIdentityError& e, bool trustedNot)
{
    using NorvantaClient::TDM;
    // Ends by throwing the same exception type with the same server and fingerprints, so that
    // callers can still catch it by type while message() holds a text fit for the user.
    const TxBiStrings& msg = messages();
    const QString expected = RpcTls::fingerprintText(e.expected());
    const QString presented = RpcTls::fingerprintText(e.presented());
    QString text;
    // The user's "no" is tested first, because the server is unknown in that case as well and
    // would otherwise get the text of the second branch. Sections 0 to 1 of that text are the
    // introduction and the fingerprint; section 2, with "Trust this server?", is dropped because
    // nobody is being asked.
    if (trustedNot)
        text = msg.GetStr(TDM::MsgServerNotTrusted).arg(e.where());
    else if (e.unknownServer())  // the question's first part: which server, which fingerprint
        text = msg.GetStr(TDM::MsgTrustServer).section(QStringLiteral("\r\n\r\n"), 0, 1).arg(e.where(), presented);
    else
        text = msg.GetStr(TDM::MsgServerChanged).arg(e.where(), expected, presented);
    throw ERpcServerIdentityError(e.where(), e.expected(), e.presented(), text);
}

// Returned by reference, so that SetLocksReclaimer can assign through it and restoreSession can
// read it. It is kept outside the TDM object and starts as null, meaning that there are no locks
// to take back.
NorvantaClient::TDM::TLocksReclaimer& locksReclaimer()
{
    static NorvantaClient::TDM::TLocksReclaimer reclaimer = nullptr;
    return reclaimer;
}

}  // namespace Data_Module_Connection

namespace NorvantaClient {

// theDM is set last, so that DM() does not hand out an object whose messages and waiting helper
// are not there yet. Msg belongs to this object as its QObject parent.
TDM::TDM(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DM"));
    Msg = new Tx11BiDiStrings(this);
    Msg->setObjectName(QStringLiteral("Msg"));
    Msg->BiStrings().Assign(Data_Module_Connection::messages());
    m_wait = std::make_unique<TServerWait>();
    Data_Module_Connection::theDM = this;
}

TDM::~TDM()
{
    // The channel goes first: its hooks hold this pointer and use Msg and other members, which
    // must still exist while it closes.
    CloseConnection();
    m_wait.reset();
    // Tested because a TDM created later may have taken the place; its pointer must not be
    // cleared.
    if (Data_Module_Connection::theDM == this)
        Data_Module_Connection::theDM = nullptr;
}

// Each entry is a "name=value" text that paramsOf parses later. For coWeb with HTTP_Port 80, Host
// "srv" and Path "app" the list is CommunicationProtocol=http, Port=80, HostName=srv, URLPath=app.
// An unknown kind leaves the list empty.
void TDM::BuildConnectionParams(QStringList& Params, int Kind, const QString& Host, const QString& Path)
{
    LogBegin(QStringLiteral("TDM.BuildConnectionParams (TStrings, %1, %2, %3)")
                 .arg(Data_Module_Connection::kindName(Kind), Data_Module_Connection::quoted(Host),
                      Data_Module_Connection::quoted(Path)));
    // ServerConnect passes the same member list at every connection, so the entries of the last
    // one must go.
    Params.clear();
    // Protocol and port are added together, so that a list cannot name one protocol with the
    // other's port.
    const auto tcp = [&] {
        Params << QStringLiteral("CommunicationProtocol=tcp/ip") << QStringLiteral("Port=%1").arg(TCP_Port);
    };
    const auto http = [&] {
        Params << QStringLiteral("CommunicationProtocol=http") << QStringLiteral("Port=%1").arg(HTTP_Port);
    };
    switch (Kind) {
    case coLocal:
        // The given Host is ignored for a local server, and there is no fallback to HTTP: with
        // TCP_Port at 0 the host name is the only entry.
        Params << QStringLiteral("HostName=LocalHost");
        if (TCP_Port > 0)
            tcp();
        break;
    case coNetwork:
        // A network server prefers TCP and takes HTTP only when TCP is off: TCP_Port 0 and
        // HTTP_Port 8080 give http on 8080. With both at 0 the host stands alone.
        if (TCP_Port > 0)
            tcp();
        else if (HTTP_Port > 0)
            http();
        Params << QStringLiteral("HostName=") + Host;
        break;
    case coWeb:
        // The preference is the reverse of coNetwork. URLPath is added below even when the choice
        // falls back to TCP.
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

const TxBiStrings& TDM::Messages()
{
    return ::Data_Module_Connection::messages();
}

// Reads the encryption settings from the ini at each call, so it throws EConvertError when they
// are malformed.
std::unique_ptr<RpcChannel> TDM::CreateChannel(const QStringList& Params)
{
    return CreateChannel(Params, ReadConnectionTls());
}

// The channel comes back unopened, which lets the caller set a timeout first or handle an identity
// error from open itself.
std::unique_ptr<RpcChannel> TDM::CreateChannel(const QStringList& Params, const TConnectionTls& Tls)
{
    return RpcChannel::create(::Data_Module_Connection::paramsOf(Params, Tls));
}

// Taken from the members and not from the ini, so it includes a fingerprint accepted in this run
// even if it could not be recorded.
RpcConnectionParams TDM::ConnectionParams() const
{
    return ::Data_Module_Connection::paramsOf(m_params, m_tls);
}

QString TDM::ServerRefusal() const
{
    // The cast also gives null when there is no connection, and the result is then an empty text.
    auto* r = dynamic_cast<RpcRecoveringChannel*>(m_conn.get());
    return r ? r->refusal() : QString();
}


// Returns an open channel or throws. Tls is both input and output: when the user accepts an
// unknown server, its fingerprint is put there for the caller to keep. Errors other than those of
// identity pass through unchanged.
std::unique_ptr<RpcChannel> TDM::OpenTrusted(const QStringList& Params, TConnectionTls& Tls, bool MayAsk)
{
    std::unique_ptr<RpcChannel> channel = CreateChannel(Params, Tls);
    try {
        channel->open();
        return channel;
    } catch (const ERpcServerIdentityError& e) {
        const TxBiStrings& msg = ::Data_Module_Connection::messages();
        // Only a server without a recorded identity may lead to a question. A changed certificate
        // is refused at once, even when asking is allowed, so that it cannot be accepted with a
        // quick click.
        if (!e.unknownServer() || !MayAsk)
            ::Data_Module_Connection::refuse(e, false);
        // As SSH does: the first time, the user compares what the server shows
        // with what the administrator gave.
        if (!Sure(msg.GetStr(MsgTrustServer).arg(e.where(), RpcTls::fingerprintText(e.presented())), false))
            ::Data_Module_Connection::refuse(e, true);
        Tls.Fingerprint = e.presented();
    }
    // The first channel was created without the fingerprint, so a new one is made that expects
    // exactly the one the user approved. There is no second question: a mismatch now is refused.
    channel = CreateChannel(Params, Tls);
    try {
        channel->open();
    } catch (const ERpcServerIdentityError& e) {
        // Another certificate between the question and now.
        ::Data_Module_Connection::refuse(e, false);
    }
    return channel;
}

// Failures are shown to the user here and reported as false, so callers need not catch them. Both
// handlers close the connection, so a malformed ini also ends a session that was open before.
bool TDM::ServerConnect()
{
    LogBegin(QStringLiteral("TDM.ServerConnect"));
    bool connected = false;
    try {
        const TConnectionSettings s = ReadConnectionSettings();
        // Kept in members because the connect hook needs them again long after this method has
        // returned.
        m_tls = ReadConnectionTls();
        BuildConnectionParams(m_params, s.Kind, s.Host, s.Path);
        // The old session goes first, with its providers and login.
        CloseConnection();
        // Remembered for comparison, so that the ini is written only when the user has just
        // trusted a new server and not at every connection.
        const QByteArray known = m_tls.Fingerprint;
        std::unique_ptr<RpcChannel> conn = OpenTrusted(m_params, m_tls, true);
        if (m_tls.Fingerprint != known) {
            try {
                WriteConnectionFingerprint(m_tls.Fingerprint);
            } catch (const Exception& e) {
                // Trusted for this run; asked again at the next start.
                WriteLog(QStringLiteral("The server's fingerprint could not be recorded: ") + e.message());
            }
        }
        // m_conn must own the channel before the link gets a reference to it. If linking fails,
        // the handlers below undo both through CloseConnection.
        m_conn = makeRecovering(std::move(conn));
        ConnectServerLink(*m_conn);
        connected = true;
    } catch (const Exception& e) {
        // Closed before the message appears, so that no half-made connection is in use while the
        // dialog waits for the user.
        CloseConnection();
        ShowError(Msg->GetStr(1) + QStringLiteral("\r\n") + e.message());
    } catch (const std::exception& e) {
        CloseConnection();
        ShowError(Msg->GetStr(1) + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    }
    LogEnd();
    return connected;
}

// Can be called with no connection, as the destructor and the error handlers do. The remembered
// login goes too, so a later connection needs the user to log in anew.
void TDM::CloseConnection()
{
    // A session closed on purpose is not recovered.
    ForgetLogin();
    // The link refers to the channel owned by m_conn, so it is taken down before that channel is
    // closed and destroyed.
    DisconnectServerLink();
    if (m_conn) {
        m_conn->close();
        m_conn.reset();
    }
    // These records belong to the session that ends here; left in place, they would be replayed
    // into the session of the next login.
    m_sessionCalls.clear();
    m_locksLost.clear();
}

// Given to the recovering channel as its test for calls that may be sent twice; a call sent again
// without being repeatable could store something twice.
bool TDM::RepeatableCall(const QString& Call)
{
    return WireMethods::IsRepeatable(Call);
}

// Takes over a channel that is already open and returns it wrapped. All hooks but repeatable and
// attemptFailed hold this pointer, so the wrapper must not outlive the TDM; CloseConnection in the
// destructor sees to that.
std::unique_ptr<RpcChannel> TDM::makeRecovering(std::unique_ptr<RpcChannel> first)
{
    RpcRecoveringChannel::Hooks hooks;
    hooks.connect = [this] {
        std::unique_ptr<RpcChannel> c = CreateChannel(m_params, m_tls);
        // An unreachable server, or one that takes connections but does not answer, must not hold the
        // window long at each attempt: the connect and the login that follows it have a short limit
        // (the channel gives the calls after them the normal one).
        c->setTimeout(ConnectTimeoutMs);
        try {
            c->open();
        } catch (const ERpcServerIdentityError& e) {
            // Nothing is asked in the background: the server it trusted, or none.
            ::Data_Module_Connection::refuse(e, false);
        }
        return c;
    };
    // The order matters: the login comes first because the later calls belong to the user's
    // session, and the stamp is compared before the old session is rebuilt on the data. With no
    // remembered user nobody had logged in, and the login is skipped. A refused password is
    // returned as a result, while other failures leave as exceptions.
    hooks.setUp = [this](RpcChannel& channel) {
        const QString user = RememberedUserName();
        if (!user.isEmpty() && !LoginAgain(channel, user))
            return RpcRecoveringChannel::SetUp::LoginRefused;
        checkRestoreStamp(channel);
        restoreSession();
        return RpcRecoveringChannel::SetUp::Done;
    };
    hooks.repeatable = &TDM::RepeatableCall;
    hooks.text = [this](RpcRecoveringChannel::Text text) {
        // Lost leaves the switch for the common return below, which also gives a later added value
        // a text.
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
    // The state passed in is ignored and ServerLinkState asked instead, so that the log and the
    // signal agree with what the rest of the program sees. The last branch of the log text takes
    // whatever state the first three do not name.
    hooks.stateChanged = [this](RpcRecoveringChannel::State) {
        const TServerLinkState state = ServerLinkState();
        WriteLog(QStringLiteral("Connection to the server: %1")
                     .arg(state == TServerLinkState::Connected   ? QStringLiteral("connected again")
                          : state == TServerLinkState::Lost      ? QStringLiteral("lost, trying again")
                          : state == TServerLinkState::Untrusted ? QStringLiteral("refused the server it reached, no more "
                                                                                  "attempts in the background: ")
                                                                       + ServerRefusal()
                                                                 : QStringLiteral("the password was refused")));
        emit ConnectionStateChanged(int(state));
    };
    hooks.attemptFailed = [](const QString& reason) {
        WriteLog(QStringLiteral("Connection to the server: the attempt failed: ") + reason);
    };
    // Both methods pick out their own calls by name and ignore the others, so each answer can be
    // given to both.
    hooks.answered = [this](const RpcRequest& request, const RpcReply& reply) {
        keepLoginKey(request, reply);
        recordSessionCall(request, reply);
    };
    return std::make_unique<RpcRecoveringChannel>(std::move(first), std::move(hooks));
}

// False means that the server answered and did not accept the login; an exception means that there
// was no usable answer. The caller's setUp hook relies on this difference.
bool TDM::LoginAgain(RpcChannel& channel, const QString& user)
{
    // Copied before the call, because the handler below must know whether this attempt sent a key,
    // whatever is remembered by then.
    const QString key = RememberedLoginKey();
    try {
        return TUserSecurityClient(channel).Login_User(WireText::encodeUrlLP(user), WireText::encodeUrlLP(RememberedPassword()), key);
    } catch (const ERpcConnectionError&) {
        // Not answered: the key is still good for the next attempt.
        throw;
    } catch (const Exception&) {
        // The server answered the login with an error (one that takes no key
        // refuses a fourth argument): the next attempt sends none.
        if (!key.isEmpty())
            RememberLoginKey({});
        throw;
    }
}

void TDM::keepLoginKey(const RpcRequest& request, const RpcReply& reply)
{
    // Every login's answer (the user's own and a comeback's) brings the key
    // for the next comeback, or none.
    if (request.call != QLatin1String("TUserSecurity.Login_User"))
        return;
    // The key is taken only from a successful login whose first output is a string. Result true
    // with output ["k1"] stores "k1"; result false, no output or another type stores an empty
    // text, which also discards the previous key. The test for an empty list must precede at(0).
    const bool in = reply.result.toBool();
    RememberLoginKey(in && !reply.out.isEmpty() && reply.out.at(0).isString() ? reply.out.at(0).toString() : QString());
}

// Collects what restoreSession needs to rebuild the providers of a lost session. Calls answered
// with false changed nothing worth repeating and are left out; an answer that is not a boolean
// counts as success.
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
    // At most one record can match, since each append is preceded by this removal; the loop
    // therefore stops right after changing the list. Setting the SQL of P1, then its parameters,
    // then its SQL again leaves two records: the parameters, then the newer SQL.
    for (qsizetype i = 0; i < m_sessionCalls.size(); ++i)
        if (m_sessionCalls[i].key == key) {
            m_sessionCalls.removeAt(i);
            break;
        }
    // Added at the end, so that of two methods setting the same provider the one used last is also
    // replayed last.
    m_sessionCalls.append(TSessionCall{key, RpcCall{call, request.args}});
}

void TDM::restoreSession()
{
    // Works through the program's shared channel and not the bare new one, so that the answers
    // pass the answered hook.
    RpcChannel& channel = ServerChannel();
    // A copy: the replayed calls are recorded again as they are answered.
    const QList<TSessionCall> calls = m_sessionCalls;
    for (const TSessionCall& c : calls) {
        try {
            channel.call(c.call.method, c.call.args);
        } catch (const ERpcConnectionError&) {
            // With the connection gone again the remaining calls are pointless. The exception ends
            // this attempt, and the records stay in m_sessionCalls for the next one.
            throw;
        } catch (const Exception& e) {
            // Refused by the new session (a text the server no longer takes):
            // the window that opens it again hears of it; the others go on.
            WriteLog(QStringLiteral("Connection to the server: %1 was not restored: %2").arg(c.call.method, e.message()));
        }
    }
    // Locks are taken back after the providers are restored. The result is added to the list,
    // because losses from an earlier reconnection may not have been fetched yet.
    if (const TLocksReclaimer reclaim = Data_Module_Connection::locksReclaimer())
        m_locksLost += reclaim();
}

// There is one place for a reclaimer, so a new one replaces the last, and null switches the step
// off.
void TDM::SetLocksReclaimer(TLocksReclaimer Reclaimer)
{
    Data_Module_Connection::locksReclaimer() = Reclaimer;
}

// False when there is no connection at all; otherwise the recovering channel makes the attempt and
// reports its outcome.
bool TDM::Reconnect()
{
    auto* r = dynamic_cast<RpcRecoveringChannel*>(m_conn.get());
    return r && r->tryRecover();
}

// Hands the list over and leaves it empty, so that the same loss is not reported twice.
QStringList TDM::TakeLocksLost()
{
    return std::exchange(m_locksLost, {});
}

// Sets the baseline that checkRestoreStamp compares with after a reconnection. Failures of the
// server call are not passed on, as work can continue without a stamp.
void TDM::NoteRestoreStamp()
{
    // Cleared before the early return and the call, so that a stamp from a former server is not
    // compared with the present one.
    m_restoreStampKnown = false;
    m_dataRestored.clear();
    if (!ServerLinkConnected())
        return;
    try {
        m_restoreStamp = AdminClient().GetRestoreStamp();
        m_restoreStampKnown = true;
    } catch (const ERpcConnectionError&) {
        // Asked again after the reconnection.
    } catch (const Exception& e) {
        // A server without the method: nothing to compare with.
        WriteLog(QStringLiteral("The server's restore stamp is not known: ") + e.message());
    }
}

// Runs during each recovery. If "A" was known and the server now answers "B", the warning is
// prepared and "B" becomes the baseline, so the next reconnection stays quiet unless the stamp
// changes again.
void TDM::checkRestoreStamp(RpcChannel& channel)
{
    QJsonObject now;
    try {
        // Asked over the channel being set up, since that is the session whose data are in
        // question.
        now = TMethodAdminClient(channel).GetRestoreStamp();
    } catch (const ERpcConnectionError&) {
        // A lost connection must fail the whole attempt, whereas a server that merely refuses the
        // method leaves the old baseline and lets the recovery go on.
        throw;
    } catch (const Exception&) {
        return;
    }
    const QString stamp = now.value(QStringLiteral("stamp")).toString();
    // All three conditions are needed: without a baseline there is nothing to compare, and an
    // empty stamp does not show that a restore took place.
    if (m_restoreStampKnown && !stamp.isEmpty() && stamp != m_restoreStamp.value(QStringLiteral("stamp")).toString()) {
        // The three values go in with one arg call, so a percent sign inside a name is not taken
        // for another place to fill.
        m_dataRestored = Msg->GetStr(MsgDataRestored)
                             .arg(now.value(QStringLiteral("setFinished")).toString(),
                                  now.value(QStringLiteral("restoredAt")).toString(),
                                  now.value(QStringLiteral("by")).toString());
        WriteLog(QStringLiteral("The server's database was restored meanwhile: ") + m_dataRestored);
    }
    m_restoreStamp = now;
    m_restoreStampKnown = true;
}

// Gives the warning once and empties it; an empty text means that there is nothing to tell.
QString TDM::TakeDataRestored()
{
    return std::exchange(m_dataRestored, QString());
}

// Both are tested because m_conn stays in place while a lost connection is being recovered, so its
// presence alone does not mean that the server can be reached.
bool TDM::Connected() const
{
    return m_conn && ServerLinkConnected();
}

// Null before the data module is created and after it is destroyed, so callers active at those
// times must test it.
TDM* DM()
{
    return Data_Module_Connection::theDM;
}

}  // namespace NorvantaClient
