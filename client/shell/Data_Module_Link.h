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
