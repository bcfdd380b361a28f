#pragma once
// What the workstation shows while a server call waits for its answer. A call that has not been answered
// within a few seconds (NoticeMs) shows a small window over the program: "Waiting for the server… (12 s)"
// and a "Stop waiting" button, which gives the call up (the call then fails with the connection's "stopped
// waiting" text and the workstation connects again in the background). Meanwhile only that window takes
// input; the program's timers and other server calls wait (RpcWaiting). The window goes as soon as the wait
// is over, before the caller goes on, so that nothing the caller shows next is made its child; one window at
// a time. The data module installs it for the program's thread.
//
// A call that waits while a window saves (the post of one of its data sets runs, with its checks before
// and its batch after) shows that window as saving (TSavingShown, Save_Runner.h) from the first moment of
// the wait to its end, whichever call of the save it is: a save no longer looks idle, or usable, while it
// waits before its batch is sent.
//
//     TServerWait wait;                 // installs itself as the thread's wait handler
//     wait.onWaiting = [&](const QString& text) { mainWindow->SetStatusText(text); };   // "" when done

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class TSavingShown;
class QPushButton;
class QWidget;

class TServerWait {
public:
    TServerWait();
    ~TServerWait();
    TServerWait(const TServerWait&) = delete;
    TServerWait& operator=(const TServerWait&) = delete;

    // How long a call waits before the window shows.
    static inline int NoticeMs = 2500;
    // The status text while a call waits ("" when the wait is over).
    std::function<void(const QString&)> onWaiting;
    // The window while it shows (for tests), else null.
    QWidget* Window() const { return m_window; }
    QPushButton* StopButton() const { return m_stop; }

private:
    bool waiting(const QString& call, qint64 waitedMs);
    void over();
    void show();
    void closeWhenDone();

    void showSaving();

    QPointer<QWidget> m_window;
    std::unique_ptr<TSavingShown> m_saving;
    bool m_savingChecked = false;
    QLabel* m_text = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_stopped = false;
};
