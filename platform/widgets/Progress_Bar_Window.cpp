#include "Progress_Bar_Window.h"

#include "Progress_Bar.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace Progress_Bar_Window_detail {

class ProgressWindow final : public QWidget {
public:
    ProgressWindow()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("ProgressBarForm"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(420, 110);
        Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
        Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 0);
        Caption = new Tx11Label(this);
        Caption->set_Transparent(true);
        Caption->set_WordWrap(true);
        ProgressBar1 = new QProgressBar(this);
        ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
        ProgressBar1->setTextVisible(false);
        StatusBar1 = new QStatusBar(this);
        StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
        StatusBar1->setSizeGripEnabled(false);
        layout->addWidget(Caption);
        layout->addWidget(ProgressBar1);
        layout->addWidget(StatusBar1);
        Fx->Loaded();
    }

    Tx11Form* Fx;
    Tx11Label* Caption;
    QProgressBar* ProgressBar1;
    QStatusBar* StatusBar1;
};

class WindowView final : public TxProgressView {
public:
    WindowView()
        : m_window(new ProgressWindow)
    {
    }
    ~WindowView() override
    {
        if (m_window)
            m_window->close();
    }
    void Show(const QString& title, int min, int max) override
    {
        m_fixedTitle = !title.isEmpty();
        if (m_fixedTitle)
            m_window->setWindowTitle(title);
        m_window->ProgressBar1->setRange(min, std::max(min, max));
        m_window->ProgressBar1->setValue(min);
        m_window->show();
    }
    void Update(const QString& captionA, const QString& captionE, int position, int percent, const QString& status) override
    {
        if (!m_window)
            return;
        // A long loop steps once per item, and each widget call costs more than the item's own
        // work. The captions change only with the percentage, so they are set only then. The bar
        // is moved when the percentage changes and at either end of its range: between two
        // percents it would move by less than a percent of its width, and the window is painted
        // only on a new percentage anyway. The status line takes every message.
        QProgressBar* bar = m_window->ProgressBar1;
        const int value = std::clamp(position, bar->minimum(), bar->maximum());
        const bool newPercent = percent != m_lastPercent;
        if (captionA != m_captionA || captionE != m_captionE) {
            m_captionA = captionA;
            m_captionE = captionE;
            if (!m_fixedTitle)
                m_window->Fx->set_Captions(captionA, captionE);
            m_window->Caption->set_Captions(captionA, captionE);
        }
        if (newPercent || value == bar->minimum() || value == bar->maximum())
            bar->setValue(value);
        if (status != m_window->StatusBar1->currentMessage())
            m_window->StatusBar1->showMessage(status);
        // The work runs on the GUI thread: paint the new state now, once per percent.
        if (newPercent) {
            m_lastPercent = percent;
            m_window->repaint();
        }
    }

private:
    QPointer<ProgressWindow> m_window;
    bool m_fixedTitle = false;
    int m_lastPercent = -1;
    QString m_captionA;
    QString m_captionE;
};

}  // namespace Progress_Bar_Window_detail

void UseProgressWindows()
{
    SetDefaultProgressViewFactory([]() -> std::unique_ptr<TxProgressView> {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app && QThread::currentThread() == app->thread())
            return std::make_unique<Progress_Bar_Window_detail::WindowView>();
        return CreateLogProgressView();
    });
}
