#include "T11_After_Click.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace T11_After_Click_detail {

// Watches the whole application for the release that ends the click (the window's own event comes
// before the widget's, whose handler runs the button's action); lives as long as its context.
class ReleaseWatch : public QObject {
public:
    ReleaseWatch(QObject* context, std::function<void()> work)
        : QObject(context)
        , m_work(std::move(work))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued now, run when the release's handlers are done (or inside a message they open).
            QTimer::singleShot(0, parent(), std::move(m_work));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_work;
};

} // namespace T11_After_Click_detail

void RunAfterClick(QObject* Context, std::function<void()> Work)
{
    if (!Context || !Work)
        return;
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        QTimer::singleShot(0, Context, std::move(Work));
    else
        new T11_After_Click_detail::ReleaseWatch(Context, std::move(Work));
}
