#pragma once
// Helpers of the widget tests: a presenter that records messages instead of showing them, a temporary
// home folder for the ini file, and bounded waits for modal dialogs.

#include "Errors.h"
#include "T11.h"
#include "T11_Messages.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class RecordingPresenter : public MessagePresenter {
public:
    std::vector<MessageRequest> requests;
    bool answer = false;  // what a question gets
    bool present(const MessageRequest& request) override
    {
        requests.push_back(request);
        return request.kind == MessageKind::Question ? answer : true;
    }
    int count() const { return int(requests.size()); }
};

// Installs a RecordingPresenter for the scope.
struct ScopedRecorder {
    RecordingPresenter presenter;
    ScopedMessagePresenter scope{&presenter};
};

// A fresh home folder: the ini file and the log live there for one test.
struct TempHome {
    QTemporaryDir dir;
    TempHome() { SetAppPaths(dir.path(), QStringLiteral("WidgetsTest")); }
};

// Runs the event loop until pred holds or timeoutMs passed; true when it holds.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects freed with deleteLater outside any event loop go only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Calls f with the modal dialog as soon as one is shown (checked from the event loop the dialog runs);
// gives up after timeoutMs.
inline void whenModal(std::function<void(QWidget*)> f, int timeoutMs = 5000)
{
    auto* timer = new QTimer(qApp);
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, f, timeoutMs] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
            f(w);
        } else if (elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start();
}

// Answers every modal dialog shown while it lives: f gets each new one (once) from the event loop the
// dialog runs. It counts the dialogs it saw.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> f)
        : m_f(std::move(f))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A dialog the answer left open would hang its test: it is ended after a while.
            if (m_last && m_last->isVisible() && m_answered.elapsed() > 3000) {
                ++leftOpen;
                if (auto* d = qobject_cast<QDialog*>(m_last.data()))
                    d->done(-1);
                else
                    m_last->hide();
            }
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || m_seen.contains(w))
                return;
            m_seen.append(w);
            ++count;
            m_last = w;
            m_answered.start();
            m_f(w);
        });
        m_timer.start();
    }
    ~ModalAnswerer() { EXPECT_EQ(leftOpen, 0) << "a dialog was left open by its answer"; }
    int count = 0;
    int leftOpen = 0;

private:
    std::function<void(QWidget*)> m_f;
    QList<QWidget*> m_seen;
    QPointer<QWidget> m_last;
    QElapsedTimer m_answered;
    QTimer m_timer;
};

// Shows a window and waits until it is the active window.
bool showActive(QWidget* w);
