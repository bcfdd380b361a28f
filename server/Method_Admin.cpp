/*
 * Gives a client session its server-method object and puts that object's methods within reach of
 * remote calls. Registration wraps each handler in a closure that, when a call arrives, turns the
 * RPC session into the server session, checks the call and runs the handler on that session's own
 * instance. The instance holds no connection itself but reaches the data module and the connection
 * through the session's context.
 */
#include "Method_Admin.h"

#include "Data_Module.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "T11_AdoDB.h"

TMethodAdmin::TMethodAdmin(TServerSession& session) : Session(session)
{
    // Runs in the body because it works on the provider lists and connections, which must be
    // constructed first.
    InitProviders();
}

TMethodAdmin::~TMethodAdmin() = default;

TServerContext& TMethodAdmin::Context() const
{
    return Session.Context;
}

TDM& TMethodAdmin::DM() const
{
    return Session.Context.DM;
}

Tx11AdoConnection& TMethodAdmin::Conn() const
{
    // Asked anew on each use, since the answer depends on the calling thread; a stored reference
    // could carry one thread's connection into another.
    return Session.Context.CallConnection();
}

QString TMethodAdmin::GetVersion() const
{
    // The client compares this with its own version and ends when they
    // differ; it is the program's version, not the database's.
    return QStringLiteral("4.0.2");
}

QString ReadDatabaseVersion(Tx11AdoConnection& Conn)
{
    try {
        // The conversion to text sits inside the try as well, so an exception from either step
        // ends as an empty string.
        return Conn.ReadSetting(1, QStringLiteral("Version")).toString();
    } catch (...) {
        return QString();
    }
}

// Access is login-required unless the caller passes otherwise, so a method open before login has
// to say so.
void RegisterMethodAdmin(RpcDispatcher& d, const QString& method, TMethodAdminHandler handler,
                         RpcDispatcher::Access access)
{
    // "GetVersion" becomes "TMethodAdmin.GetVersion"; the closure keeps its own copy for the check
    // at call time.
    const QString name = QStringLiteral("TMethodAdmin.") + method;
    RegisterServerMethod(d, name,
                     [handler = std::move(handler), name](RpcSession& session, const RpcValues& args) {
                         TServerSession& served = ServerSession(session);
                         // A named local, so it lasts until the handler has returned; a temporary
                         // would be destroyed before the check.
                         const TServedCall call(served);
                         call.CheckMethod(name, &args);
                         return handler(served.MethodAdmin(), args);
                     },
                     access);
}

void RegisterMethodAdminMethods(RpcDispatcher& d)
{
    RegisterMethodAdminBase(d);
    RegisterMethodAdminData(d);
    RegisterMethodAdminClock(d);
    RegisterMethodAdminLedgers(d);
    RegisterMethodAdminCash(d);
    RegisterMethodAdminVouchers(d);
    RegisterMethodAdminProviders(d);
    RegisterMethodAdminDocuments(d);
    RegisterMethodAdminBills(d);
    RegisterMethodAdminJournals(d);
}

void RegisterMethodAdminBase(RpcDispatcher& d)
{
    // Open before login: the client checks the version first, and may ask for
    // the text of a failure at any time.
    RegisterMethodAdmin(d, QStringLiteral("GetVersion"), [](TMethodAdmin& self, const RpcValues& args) {
        args.expectCount(0);
        return RpcResult(self.GetVersion());
    }, RpcDispatcher::BeforeLogin);
    RegisterMethodAdmin(d, QStringLiteral("ErrorMessage"), [](TMethodAdmin& self, const RpcValues& args) {
        args.expectCount(0);
        // Reading does not clear the text, so asking again gives the same answer until a method
        // changes it.
        return RpcResult(self.ErrorMessage());
    }, RpcDispatcher::BeforeLogin);
    RegisterMethodAdmin(d, QStringLiteral("ErrorMessageCode"), [](TMethodAdmin& self, const RpcValues& args) {
        args.expectCount(0);
        return RpcResult(self.ErrorMessageCode());
    }, RpcDispatcher::BeforeLogin);
}
