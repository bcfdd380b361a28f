/*
 * Builds a request from each message or question and passes it to the one presenter installed for
 * the process, or to a default that logs it. The public routines choose caption and kind, and the
 * internal present() makes the call and catches what the presenter throws. A question's answer
 * travels back as the return value; for the other kinds that value is ignored.
 */
#include "T11_Messages.h"

#include "Errors.h"
#include "T11_Routines.h"

#include <atomic>
#include <cstdio>

namespace T11_Messages_detail {

class LogPresenter final : public MessagePresenter {
public:
    bool present(const MessageRequest& r) override
    {
        QString line;
        switch (r.kind) {
        case MessageKind::Information:
            line = QStringLiteral("Information: ") + r.text;
            break;
        case MessageKind::Error:
            line = QStringLiteral("Error: ") + r.text;
            break;
        case MessageKind::Question:
            line = QStringLiteral("Question: ") + r.text
                   + (r.defaultYes ? QStringLiteral(" -> Yes") : QStringLiteral(" -> No"));
            break;
        }
        WriteLog(line);
        // Without a presenter nobody would see the message otherwise.
        if (!LogToStderr()) {
            const QByteArray bytes = (line + u'\n').toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        }
        return r.kind == MessageKind::Question ? r.defaultYes : true;
    }
};

// Null stands for the default presenter. The atomic guards the pointer alone, not the lifetime of
// the object behind it.
std::atomic<MessagePresenter*> installed{nullptr};

bool present(const MessageRequest& request)
{
    // Read once, so the comparison in the handler concerns the presenter that failed, even if
    // another has been installed meanwhile.
    MessagePresenter* presenter = CurrentMessagePresenter();
    try {
        return presenter->present(request);
    } catch (...) {
        // A presenter that fails must not turn a message into a second error;
        // the message still reaches the log.
        if (presenter != &DefaultMessagePresenter())
            return DefaultMessagePresenter().present(request);
        // The default presenter itself failed, so there is nothing left to fall back on and a
        // question gets its default answer.
        return request.defaultYes;
    }
}

MessageRequest makeRequest(MessageKind kind, const char* routine, const QString& text, const QString& captionA,
                           const QString& captionE)
{
    MessageRequest r;
    r.kind = kind;
    r.routine = routine;
    r.text = text;
    // The direction is read once, so the caption and the flag agree.
    r.rightToLeft = ApplicationIsRightToLeft();
    r.caption = r.rightToLeft ? captionA : captionE;
    return r;
}

bool isAbortMessage(const QString& msg)
{
    return msg.compare(QStringLiteral("Operation aborted"), Qt::CaseInsensitive) == 0;
}

void showError(const char* routine, const QString& Msg, QObject* FocusOn, bool aborts)
{
    // Returns before the trace line too, so an abort that was already reported leaves no second
    // entry in the log.
    if (isAbortMessage(Msg))
        return;
    if (TraceOn)
        WriteLog(QStringLiteral("ShowError: ") + Msg);
    MessageRequest r = makeRequest(MessageKind::Error, routine, Msg, QStringLiteral("خطأ"), QStringLiteral("Error"));
    r.focusOn = FocusOn;
    r.aborts = aborts;
    present(r);
}

bool ask(const char* routine, const QString& text, bool DefaultYes)
{
    MessageRequest r = makeRequest(MessageKind::Question, routine, text, QStringLiteral("تنبيه"), QStringLiteral("Alert"));
    r.defaultYes = DefaultYes;
    return present(r);
}

} // namespace T11_Messages_detail

MessagePresenter& DefaultMessagePresenter()
{
    // Built on first use, so a message raised during static initialisation still finds it.
    static T11_Messages_detail::LogPresenter presenter;
    return presenter;
}

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter)
{
    // The exchange swaps and returns in one step, so two threads installing at once cannot both
    // receive the same previous presenter.
    return T11_Messages_detail::installed.exchange(presenter);
}

MessagePresenter* CurrentMessagePresenter()
{
    MessagePresenter* p = T11_Messages_detail::installed.load();
    return p ? p : &DefaultMessagePresenter();
}

void ShowMsg(const QString& Msg, QObject* FocusOn)
{
    using namespace T11_Messages_detail;
    if (TraceOn)
        WriteLog(QStringLiteral("ShowMsg: ") + Msg);
    MessageRequest r = makeRequest(MessageKind::Information, "ShowMsg", Msg, QStringLiteral("معلومات"),
                                   QStringLiteral("Information"));
    r.focusOn = FocusOn;
    present(r);
}

void ShowError(const QString& Msg, QObject* FocusOn)
{
    T11_Messages_detail::showError("ShowError", Msg, FocusOn, false);
}

void ShowErrorAndAbort(const QString& Msg, QObject* FocusOn)
{
    T11_Messages_detail::showError("ShowErrorAndAbort", Msg, FocusOn, true);
    // Thrown outside present(), whose catch-all would swallow it. It is thrown even when showError
    // stays silent for an "Operation aborted" text.
    throw EAbort();
}

bool Sure(const QString& Msg, bool DefaultYes)
{
    if (TraceOn)
        WriteLog(QStringLiteral("Sure: ") + Msg);
    // The trace above holds Msg alone; the presenter receives it with the question added.
    const QString text = Msg + u' ' + BiText(QStringLiteral("هل أنت متأكد؟"), QStringLiteral("Are you sure?"));
    return T11_Messages_detail::ask("Sure", text, DefaultYes);
}

bool SelectYes(const QString& Msg, bool DefaultYes)
{
    if (TraceOn)
        WriteLog(QStringLiteral("SelectYes: ") + Msg);
    return T11_Messages_detail::ask("SelectYes", Msg, DefaultYes);
}
