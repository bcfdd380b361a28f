#pragma once
// Unit Data_Module, the client's link to the server as every routine of the
// workstation reaches it: the channel of the current connection, the proxy
// pair made on it (AdminClient, SecurityClient) and the logged-in user
// (CurrentUser). The connection code makes a new pair at each successful
// connection (ConnectServerLink) and the data-access layer, the settings store
// and the windows use whatever pair is current. Tests connect it to an
// in-process channel.
//
// Main thread only.

#include "Common_Types_Shared.h"
#include "Server_Classes.h"

class RpcChannel;

// Makes the proxy pair on the channel, replacing the previous pair. The
// channel must outlive the link (DisconnectServerLink, or the next connect).
void ConnectServerLink(RpcChannel& channel);
// Frees the pair; the routines then refuse to run ("Not connected to the server.").
void DisconnectServerLink();
bool ServerLinkConnected();

// The current pair and its channel; EDatabaseError when not connected.
TMethodAdminClient& AdminClient();
TUserSecurityClient& SecurityClient();
RpcChannel& ServerChannel();

// The user of the last successful login (replaced at every login).
extern TzSecUserInfo CurrentUser;

// The state of the connection as the workstation shows it. A channel that
// recovers (RpcRecoveringChannel, made by the data module) can be Lost while
// it tries again in the background, wait for the user's password, or have
// reached a server whose certificate is not the one trusted (Untrusted: no
// attempts in the background, the user is told).
enum class TServerLinkState { NotConnected, Connected, Lost, NeedsLogin, Untrusted };
TServerLinkState ServerLinkState();
// Connected: calls are expected to reach the server. Timers that only keep
// things fresh (record-lock stamps, the board's clock) skip their round while
// it is false; recovery restores what they keep.
bool ServerLinkUsable();

// The name and password of the last successful login, kept in memory only (never
// written anywhere) so that a lost session can log in again as the same user.
// Remembering them also tells a recovering channel that its session is now
// worth recovering.
void RememberLogin(const QString& UserName, const QString& Password);
void ForgetLogin();
QString RememberedUserName();
QString RememberedPassword();
// The key the server gave the last login (in memory only, as the password;
// ForgetLogin forgets it too): a workstation coming back sends it beside the
// password, and a server that takes it spares the password's check. Empty:
// none (an older server gives none).
void RememberLoginKey(const QString& Key);
QString RememberedLoginKey();
