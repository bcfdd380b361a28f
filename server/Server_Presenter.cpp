/*
 * Ties messages raised on a worker thread to the remote call it is serving. The start hook marks
 * the thread's Current record as active, present collects texts in it, the wrapper from
 * RegisterServerMethod clears the mark as the handler ends, and the error hook merges the last
 * text into the reply. These steps share Current without a lock because it is thread-local, so for
 * one call they must run on the same thread.
 */
#include "Server_Presenter.h"

#include "T11_Routines.h"
#include "Wire_Methods.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

namespace Server_PresenterImpl {

// The call served on this thread (the dispatcher's worker), and the messages
// raised during it.
struct CallMessages {
    bool active = false;
    quint64 session = 0;
    qint64 id = 0;
    QString call;
    QStringList texts;
};
thread_local CallMessages Current;

// After a successful call its texts stay in Current until the next start or error hook clears
// them. If another request is then refused early, this comparison keeps it from inheriting them.
bool IsCurrent(const RpcSession& session, const RpcRequest& request)
{
    return Current.session == session.id() && Current.id == request.id && Current.call == request.call;
}

} // namespace Server_PresenterImpl

bool TServerMessagePresenter::present(const MessageRequest& request)
{
    using Server_PresenterImpl::Current;
    if (Current.active) {
        WriteLog(QStringLiteral("%1 in %2: %3").arg(QLatin1String(request.routine), Current.call, request.text));
        // A question is logged but not kept, so its text does not reach the error reply.
        if (request.kind != MessageKind::Question)
            Current.texts << request.text;
        return request.defaultYes;
    }
    // instance() is null before the application object exists, and Qt allows widgets on the GUI
    // thread only.
    const bool onGuiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (m_desktop && onGuiThread) {
        WriteLog(QStringLiteral("%1: %2").arg(QLatin1String(request.routine), request.text));
        return m_desktop->present(request);
    }
    return DefaultMessagePresenter().present(request);
}

void TServerMessagePresenter::InstallCallHooks(RpcDispatcher& dispatcher)
{
    dispatcher.setCallHooks(
        [](RpcSession& session, const RpcRequest& request) {
            using Server_PresenterImpl::Current;
            Current.active = true;
            Current.session = session.id();
            Current.id = request.id;
            Current.call = request.call;
            Current.texts.clear();
        },
        [](RpcSession& session, const RpcRequest& request, RpcErrorInfo& error) {
            using Server_PresenterImpl::Current;
            // A call refused before its handler ran (the gate, an unknown
            // method) left no messages of its own.
            if (Server_PresenterImpl::IsCurrent(session, request) && !Current.texts.isEmpty()) {
                // Only the last text is used. With "Stock is short" shown and the error "Save
                // failed", the reply holds both on two lines; equal texts are not doubled.
                const QString shown = Current.texts.last();
                if (error.abort)
                    error.message = shown;
                else if (shown != error.message)
                    error.message = shown + QLatin1Char('\n') + error.message;
            }
            Current.texts.clear();
            WriteLog(QStringLiteral("%1 from %2 failed: %3: %4")
                         .arg(request.call, session.peer(), error.className, error.message));
        });
}

void TServerMessagePresenter::EndOfCall()
{
    Server_PresenterImpl::Current.active = false;
}

void RegisterServerMethod(RpcDispatcher& d, const QString& call, RpcDispatcher::Handler handler,
                          RpcDispatcher::Access access)
{
    const WireMethods::TWireMethod* method = WireMethods::Find(call);
    const WireMethods::TRuns runs = method ? method->runs : WireMethods::TRuns::Writer;
    const RpcDispatcher::Execution execution = runs == WireMethods::TRuns::Reader      ? RpcDispatcher::ReadOnly
                                               : runs == WireMethods::TRuns::OwnThread ? RpcDispatcher::OwnThread
                                                                                       : RpcDispatcher::Writer;
    d.registerMethod(call,
                     [handler = std::move(handler)](RpcSession& session, const RpcValues& args) {
                         // A destructor does it, so the mark is also cleared when the handler
                         // throws, during unwinding and thus before a catch outside this wrapper
                         // runs.
                         struct End {
                             ~End() { TServerMessagePresenter::EndOfCall(); }
                         } end;
                         return handler(session, args);
                     },
                     access, execution);
}
