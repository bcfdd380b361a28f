#pragma once
// Unit T11, message routines: nearly every error, warning and question of both
// programs goes through ShowMsg, ShowError, ShowErrorAndAbort, Sure and
// SelectYes. They decide the text, caption and default answer, then hand the
// message to the installed presenter: the bilingual message box in the client
// (installed by the GUI toolkit), a log presenter in the server (which also
// keeps the text for the error reply of the remote call being served), and
// by default one that writes the message to the log and stderr and answers
// every question with its default.

#include <QString>

class QObject;

enum class MessageKind {
    Information,  // ShowMsg: information icon, Ok
    Error,        // ShowError, ShowErrorAndAbort: error icon, Ok
    Question,     // Sure, SelectYes: question icon, Yes and No
};

// One message as the routines hand it to the presenter.
struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    const char* routine = "";  // "ShowMsg", "ShowError", "ShowErrorAndAbort", "Sure", "SelectYes"
    QString text;              // the full text to show (Sure: with "Are you sure?" appended)
    QString caption;           // "Information"/"Error"/"Alert" in the application's language
    bool rightToLeft = false;  // the application's language when the message was raised
    bool defaultYes = false;   // questions: the answer the box focuses (Enter gives it)
    bool aborts = false;       // ShowErrorAndAbort: EAbort is thrown after the message
    QObject* focusOn = nullptr;  // ShowMsg/ShowError: the field or control to focus afterwards
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the message and, for a question, returns True for Yes. Called on
    // the thread that raised the message; a presenter that needs the GUI
    // thread must get there itself. Focusing `focusOn` afterwards is the
    // presenter's work; a failure while focusing must be swallowed.
    // It must not throw.
    virtual bool present(const MessageRequest& request) = 0;
};

// The presenter used when none is installed: a line "Information: …",
// "Error: …" or "Question: … -> Yes/No" through WriteLog (and so to stderr
// when the log echoes there), answering each question with its default.
MessagePresenter& DefaultMessagePresenter();

// Installs a presenter for the whole process and returns the previous one
// (nullptr means the default). The caller keeps ownership and must keep it
// alive while installed.
MessagePresenter* SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter* CurrentMessagePresenter();  // never nullptr

// Installs a presenter for a scope (tests, a modal phase) and restores the
// previous one on leaving it.
class ScopedMessagePresenter {
public:
    explicit ScopedMessagePresenter(MessagePresenter* presenter) : m_previous(SetMessagePresenter(presenter)) {}
    ~ScopedMessagePresenter() { SetMessagePresenter(m_previous); }
    ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
    ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;

private:
    MessagePresenter* m_previous;
};

// Information box.
void ShowMsg(const QString& Msg, QObject* FocusOn = nullptr);
// Error box; shows nothing at all for "Operation aborted" in any letter case
// (the message of EAbort, already reported by ShowErrorAndAbort).
void ShowError(const QString& Msg, QObject* FocusOn = nullptr);
// ShowError, then throws EAbort: the standard way to reject input.
[[noreturn]] void ShowErrorAndAbort(const QString& Msg, QObject* FocusOn = nullptr);
// Question: Msg followed by " Are you sure?" (or its Arabic); True for Yes.
bool Sure(const QString& Msg, bool DefaultYes);
// Question with Msg as it stands; True for Yes.
bool SelectYes(const QString& Msg, bool DefaultYes);
