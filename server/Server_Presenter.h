#pragma once
// The server's message presenter. A remote call must never wait for somebody
// at the server's screen, so a message raised while a call is served (the
// texts the system showed in a box on the server) is written to the log and
// kept for that call: when the call then fails, the kept text goes into its
// error reply (after ShowErrorAndAbort the reply carries the abort flag and the
// shown text instead of "Operation aborted"). A question raised during a call
// is answered with its default.
//
// Messages outside a remote call (start-up, the tray's menu) are logged, and
// shown by the desktop presenter when one is set and they arise on the GUI
// thread; otherwise they go to the default presenter (the log, and stderr
// when the server runs headless).

#include "RpcDispatcher.h"
#include "T11_Messages.h"

class TServerMessagePresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override;

    // The message box of a desktop session (nullptr: none). Not owned.
    void SetDesktopPresenter(MessagePresenter* presenter) { m_desktop = presenter; }

    // Makes the dispatcher mark the call being served (so that messages are
    // kept for it) and put the kept text into its error reply; also logs every
    // failed call.
    static void InstallCallHooks(RpcDispatcher& dispatcher);

    // Ends the served call of this thread for the presenter (its kept texts
    // stay for the error hook). The registration helpers (RegisterMethodAdmin,
    // RegisterUserSecurity, RegisterServerMethod) do this when a handler
    // returns, so messages raised later on the worker are not taken for the
    // call's.
    static void EndOfCall();

private:
    MessagePresenter* m_desktop = nullptr;
};

// Registers a server method whose handler ends the call for the presenter as
// it returns; use it for every method of the server. The method runs where the
// catalogue of wire methods says (Wire_Methods.h); one it does not know runs
// on the writer.
void RegisterServerMethod(RpcDispatcher& d, const QString& call, RpcDispatcher::Handler handler,
                          RpcDispatcher::Access access = RpcDispatcher::LoginRequired);
