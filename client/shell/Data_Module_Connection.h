#pragma once
// Unit Data_Module, the client's data module TDM: the one connection to
// NorvantaSvr, alive for the whole run. ServerConnect reads the ini section
// Connection, builds the connection parameters, opens a new channel (after
// closing the previous one, so that the server ends the old session and frees
// its providers) and makes the proxy pair on it (Server_Link.h:
// AdminClient(), SecurityClient()).
//
//     NorvantaClient::TDM dm;          // program entry, before the main window
//     if (!dm.ServerConnect()) ...     // the error box has been shown
//
// The connection is a state (RpcRecoveringChannel.h): when a call finds the
// connection or the session gone, the channel says so in the interface
// language, tries again in the background, and on a new session logs in again
// as the same user (the password is kept in memory only, Server_Link.h)
// and restores what the old session held: the providers' SQL texts and
// parameters, then the record locks of the windows still open (Synch_Form.h).
// ConnectionStateChanged tells the main window, which shows the state and
// rebuilds the board.
//
// The class lives in namespace NorvantaClient because the server has a data
// module of the same name; the two programs never meet in one process except
// in tests. Main thread only.

#include "T11_Controls_Strings.h"

#include "RpcChannel.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>

class TServerWait;


// The kind of connection (ini Connection/Type, used as one byte).
enum TConnectionType : std::uint8_t { coLocal = 0, coNetwork = 1, coWeb = 2 };

// The ports of the connection: their values at program start, then whatever
// the ini file or the connection dialog last gave.
// A fresh workstation looks where a server with its own defaults listens:
// its installed ini's TCP port, and the HTTP port its port dialog proposes.
inline constexpr int DefaultTCP_Port = 2013;
inline constexpr int DefaultHTTP_Port = 8080;
extern int TCP_Port;   // DefaultTCP_Port at start
extern int HTTP_Port;  // DefaultHTTP_Port at start

// The ini section Connection as ServerConnect and the dialog read it.
struct TConnectionSettings {
    int Kind = coLocal;  // a byte: any value other than 0, 1, 2 gives no parameters
    QString Host;
    QString Path;
};
// Reads TCP and HTTP (into TCP_Port and HTTP_Port; the current values are the
// defaults), Type, Host and Path. Throws EConvertError for a port or type
// that is not a whole number.
TConnectionSettings ReadConnectionSettings();
// Writes the two port variables and the three values.
void WriteConnectionSettings(const TConnectionSettings& Settings);

// How the workstation knows its server (ini section Connection): TLS 1 (the
// default) encrypts the connection and trusts the server by its certificate's
// SHA-256 Fingerprint (RpcTls.h), recorded the first time the user trusts it
// or given in advance by the administrator; TLS 0 asks for plain connections
// (the server's ini must say so too).
struct TConnectionTls {
    bool Enabled = true;
    QByteArray Fingerprint;  // empty: none known yet
};
// Throws EConvertError for a TLS that is neither 0 nor 1, or a Fingerprint
// that is not one.
TConnectionTls ReadConnectionTls();
// Writes Fingerprint (empty: none).
void WriteConnectionFingerprint(const QByteArray& Fingerprint);

namespace NorvantaClient {

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Message 1: "Can't connect to the Norvanta server due to the following error:";
    // 2 to 5: the lost connection (TDMMessage).
    Tx11BiDiStrings* Msg;

    enum TDMMessage {
        MsgConnectionLost = 2,    // "The connection to the server was lost; trying again…"
        MsgSaveMayNotBeDone = 3,  // the reply of a write was lost
        MsgPasswordRefused = 4,   // "%s": the user name
        MsgLocksTaken = 5,        // followed by one line per record
        MsgTrustServer = 6,       // %1 the server, %2 its fingerprint: trust it?
        MsgServerChanged = 7,     // %1 the server, %2 trusted, %3 presented
        MsgDataRestored = 8,      // %1 the set's time, %2 when, %3 by whom
        MsgBadFingerprint = 9,    // the connection dialog's field
        MsgServerNotTrusted = 10, // %1 the server
        MsgGaveUp = 11,           // the user stopped waiting for an answer
        MsgWaiting = 12,          // "Waiting for the server… (%1 s)"
        MsgStopWaiting = 13,      // the button that gives up
        MsgServerRefusedStatus = 14,  // the status bar while the server's certificate is refused
        MsgServerRefusedWhatNow = 15, // after MsgServerChanged, when a running session met that server
        MsgSaveInDoubt = 16,      // a save's answer was lost: Save again finds out what became of it
    };
    static constexpr int ConnectTimeoutMs = 3000;
    // The messages of Msg, for the routines that run without a data module.
    static const TxBiStrings& Messages();

    // Clears Params and fills it with the connection parameters of the kind
    // (with the current port variables); writes a trace line.
    static void BuildConnectionParams(QStringList& Params, int Kind, const QString& Host, const QString& Path);
    // A channel for a parameter list (nothing connected yet), with TLS as the
    // ini says or as given. Throws ERpcConnectionError for parameters it
    // cannot use.
    static std::unique_ptr<RpcChannel> CreateChannel(const QStringList& Params);
    static std::unique_ptr<RpcChannel> CreateChannel(const QStringList& Params, const TConnectionTls& Tls);
    // An open channel to the server. A server that shows a certificate not
    // known yet is trusted only when the user, shown its fingerprint, says so
    // (MayAsk; Tls.Fingerprint then holds it, for the caller to record); a
    // server whose certificate is not the trusted one is refused. Refusals
    // throw ERpcServerIdentityError with the user's text.
    static std::unique_ptr<RpcChannel> OpenTrusted(const QStringList& Params, TConnectionTls& Tls, bool MayAsk);

    // Connects anew and makes a new proxy pair; False after showing the error
    // ("Can't connect ..." + CR LF + the reason).
    bool ServerConnect();
    // Ends the session: frees the proxy pair and closes the channel.
    void CloseConnection();
    bool Connected() const;
    // The parameters of the last connection attempt.
    const QStringList& ConnParams() const { return m_params; }
    // The same with the encryption it asked for (RpcConnectionParams::describe names the server).
    RpcConnectionParams ConnectionParams() const;
    // Why the server reached by the last attempt to recover the connection was refused (its
    // certificate is not the trusted one: both fingerprints), else empty.
    QString ServerRefusal() const;

    // One attempt to recover a lost connection now (the re-login prompt after
    // a refused password); True when connected again.
    bool Reconnect();
    // The records whose locks another user or window took while the
    // connection was lost, as "<category> <number>" (cleared by reading).
    QStringList TakeLocksLost();
    // What the windows hold on the server beyond the session's own calls (the
    // record locks, Synch_Form.h) is taken back, once the session is restored
    // after a lost connection, by the reclaimer of the unit that holds it: it
    // answers the records another user or window took meanwhile. Set once by
    // that unit (the connection knows no window); none set, nothing is held.
    using TLocksReclaimer = QStringList (*)();
    static void SetLocksReclaimer(TLocksReclaimer Reclaimer);
    // True for a server method that may be sent again after a reconnection:
    // the catalogue of wire methods says which (Wire_Methods.h).
    static bool RepeatableCall(const QString& Call);
    // What shows while a call waits for its answer (Server_Wait.h).
    TServerWait& ServerWait() { return *m_wait; }

    // After a login: what the server says of the database's last restore,
    // which a later session compares with it (TMethodAdmin.GetRestoreStamp).
    void NoteRestoreStamp();
    // The text telling the user that the server's data went back to a
    // backup's time, when a reconnection found that (cleared by reading).
    QString TakeDataRestored();

signals:
    // A TServerLinkState, as Server_Link.h gives it.
    void ConnectionStateChanged(int State);

private:
    std::unique_ptr<RpcChannel> makeRecovering(std::unique_ptr<RpcChannel> first);
    // A comeback's login as the remembered user, with the last login's key.
    bool LoginAgain(RpcChannel& channel, const QString& user);
    void keepLoginKey(const RpcRequest& request, const RpcReply& reply);
    void recordSessionCall(const RpcRequest& request, const RpcReply& reply);
    void restoreSession();
    void checkRestoreStamp(RpcChannel& channel);

    std::unique_ptr<RpcChannel> m_conn;
    QStringList m_params;
    TConnectionTls m_tls;  // of the last connection, the fingerprint trusted
    // The calls that set a provider up on the server (its SQL text, its
    // parameters), the last of each provider, in the order they were made.
    struct TSessionCall {
        QString key;
        RpcCall call;
    };
    QList<TSessionCall> m_sessionCalls;
    QStringList m_locksLost;
    QJsonObject m_restoreStamp;
    bool m_restoreStampKnown = false;
    QString m_dataRestored;
    std::unique_ptr<TServerWait> m_wait;
};

// The program's data module (set by its constructor, cleared by its destructor).
TDM* DM();

}  // namespace NorvantaClient
