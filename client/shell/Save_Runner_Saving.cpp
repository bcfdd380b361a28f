// How a window shows that its save is under way (Save_Runner.h).
#include "Save_Runner.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "T11_Routines.h"
#include "T11_dbControls_Link.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace Save_Runner_Saving {

const char* const PanelName = "SavingPanel";
int shown = 0;  // windows shown as saving now

// The panel over the window: grey over everything, the words in a box in the middle. It takes the
// clicks (it lies over the window's boxes and buttons) and, while it lives, the keys meant for the
// window; the waiting window is a window of its own and keeps its keys.
class TSavingPanel : public QWidget {
public:
    explicit TSavingPanel(QWidget* over)
        : QWidget(over)
    {
        setObjectName(QString::fromLatin1(PanelName));
        setAttribute(Qt::WA_NoSystemBackground);
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        setGeometry(over->rect());
        over->installEventFilter(this);
        qApp->installEventFilter(this);
        raise();
        show();
    }
    ~TSavingPanel() override
    {
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: {
            // Keys and clicks for the saving window (not for the waiting window over it) wait out the save.
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w != this && w->window() == window() && parentWidget()->isAncestorOf(w))
                return true;
            return false;
        }
        default:
            return false;
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xe8, 0xe8, 0xe8, 190));
        QFont f = font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.15);
        p.setFont(f);
        const QString text = TSavingShown::SavingText();
        const QFontMetrics m(f);
        const QRect words = m.boundingRect(QRect(0, 0, std::max(120, width() - 60), height()),
                                           Qt::AlignCenter | Qt::TextWordWrap, text);
        // In the upper part: the waiting window comes over the middle of the window.
        QRect box = words.adjusted(-18, -12, 18, 12);
        box.moveCenter(QPoint(rect().center().x(), std::max(box.height() / 2 + 8, height() / 5)));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
        p.setBrush(QColor(0xff, 0xe9, 0xa8));
        p.drawRoundedRect(box, 6, 6);
        p.setPen(QColor(0x40, 0x30, 0x00));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
};

} // namespace Save_Runner_Saving

struct TSavingShown::TState {
    QPointer<QWidget> window;
    QPointer<QWidget> panel;
    QString title;
};

TSavingShown::TSavingShown(QWidget* Window)
    : m_state(nullptr)
{
    // A window that already shows a save (a save inside a save) stays as it is.
    if (!Window || PanelOver(Window))
        return;
    m_state = new TState;
    m_state->window = Window;
    m_state->title = Window->windowTitle();
    if (!m_state->title.isEmpty())
        Window->setWindowTitle(m_state->title + TitleText());
    m_state->panel = new Save_Runner_Saving::TSavingPanel(Window);
    ++Save_Runner_Saving::shown;
}

TSavingShown::~TSavingShown()
{
    if (!m_state)
        return;
    --Save_Runner_Saving::shown;
    delete m_state->panel.data();
    if (QWidget* w = m_state->window.data(); w && !m_state->title.isEmpty()
                                             && w->windowTitle() == m_state->title + TitleText())
        w->setWindowTitle(m_state->title);
    delete m_state;
}

QString TSavingShown::SavingText()
{
    return BiText(QStringLiteral("جارٍ الحفظ… بانتظار رد الخادم."), QStringLiteral("Saving… waiting for the server's answer."));
}

QString TSavingShown::TitleText()
{
    return BiText(QStringLiteral(" — جارٍ الحفظ…"), QStringLiteral(" — Saving…"));
}

QWidget* TSavingShown::WindowOf(const TAtomicBatch& Batch)
{
    for (ClientDataSet* ds : Batch.DataSets())
        if (QWidget* w = ds ? TxHoldingWindow(ds) : nullptr)
            return w;
    if (QWidget* w = TxHoldingWindow(QApplication::focusWidget()))
        return w;
    return QApplication::activeWindow();
}

QWidget* TSavingShown::PanelOver(const QWidget* Window)
{
    return Window ? Window->findChild<QWidget*>(QString::fromLatin1(Save_Runner_Saving::PanelName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool TSavingShown::Shown()
{
    return Save_Runner_Saving::shown > 0;
}
