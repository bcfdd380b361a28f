/*
 * Reports the progress of a long task through a view that can be exchanged. TProgressBarForm keeps
 * the range, position, texts and status, and each step sends them to the view with a percentage.
 * The view comes from an installed factory if there is one; otherwise it is a window on the GUI
 * thread or the log elsewhere. The view is shown once on construction and lives until Finish or
 * the form's destruction.
 */
#include "Progress_Bar.h"

#include "T11.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

namespace Progress_Bar_detail {

// A static inside the function is built on first use, so a factory can be installed even while
// other globals are still being initialised.
TxProgressViewFactory& factory()
{
    static TxProgressViewFactory f;
    return f;
}

class LogView final : public TxProgressView {
public:
    void Show(const QString& title, int, int) override
    {
        if (!title.isEmpty())
            WriteLog(title);
    }
    void Update(const QString& captionA, const QString& captionE, int, int percent, const QString& status) override
    {
        // Steps that change neither the percentage nor the status write nothing. With a maximum of
        // 1000, positions 0 to 5 all round to 0 percent and give one line, not six.
        if (percent == m_lastPercent && status == m_lastStatus)
            return;
        m_lastPercent = percent;
        m_lastStatus = status;
        QString line = BiText(captionA, captionE);
        if (!status.isEmpty())
            line += QStringLiteral(" ") + status;
        WriteLog(line);
    }

private:
    int m_lastPercent = -1;
    QString m_lastStatus;
};

class ProgressWindow final : public QWidget {
public:
    // With CustomizeWindowHint only the hints named apply, so there is a title bar but no close
    // button. The window has no parent to free it; WA_DeleteOnClose makes close() do that.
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

// The window deletes itself on closing, so the view does not own it and watches it through a
// QPointer, which turns null when the window goes.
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
        // A title given here stays for good. With an empty one, Update writes the running
        // captions, percentage included, into the title bar.
        m_fixedTitle = !title.isEmpty();
        if (m_fixedTitle)
            m_window->setWindowTitle(title);
        // A maximum below the minimum is raised to it, so 10 and 3 give the range 10 to 10. Qt
        // shows a range of 0 to 0 as a busy indicator.
        m_window->ProgressBar1->setRange(min, std::max(min, max));
        m_window->ProgressBar1->setValue(min);
        m_window->show();
    }
    void Update(const QString& captionA, const QString& captionE, int position, int percent, const QString& status) override
    {
        if (!m_window)
            return;
        if (!m_fixedTitle)
            m_window->Fx->set_Captions(captionA, captionE);
        m_window->Caption->set_Captions(captionA, captionE);
        // QProgressBar ignores a value outside its range and would keep showing the old one, hence
        // the clamp.
        m_window->ProgressBar1->setValue(std::clamp(position, m_window->ProgressBar1->minimum(), m_window->ProgressBar1->maximum()));
        if (status != m_window->StatusBar1->currentMessage())
            m_window->StatusBar1->showMessage(status);
        // The work runs on the GUI thread: paint the new state now, once per percent.
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            m_window->repaint();
        }
    }

private:
    QPointer<ProgressWindow> m_window;
    bool m_fixedTitle = false;
    int m_lastPercent = -1;
};

std::unique_ptr<TxProgressView> createView()
{
    // The factory is asked before the thread is looked at, so it can be called from a worker
    // thread too.
    if (factory())
        return factory()();
    // The cast gives null when there is no application object or only a console one. Widgets may
    // be created only on the GUI thread, so both cases end with the log view.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread())
        return std::make_unique<WindowView>();
    return CreateLogProgressView();
}

}  // namespace Progress_Bar_detail

std::unique_ptr<TxProgressView> CreateLogProgressView()
{
    return std::make_unique<Progress_Bar_detail::LogView>();
}

// Hands back the factory that was in place, so a caller can restore it later. Setting an empty one
// brings back the built-in choice.
TxProgressViewFactory SetProgressViewFactory(TxProgressViewFactory factory)
{
    return std::exchange(Progress_Bar_detail::factory(), std::move(factory));
}

// Halves go to the even number in the default rounding mode: 1 of 8 is 12.5 and gives 12, 3 of 8
// is 37.5 and gives 38. The minimum plays no part, so position 50 of 100 is 50 percent even if the
// range starts at 50.
int ProgressPercent(int position, int max)
{
    if (max == 0)
        return 0;
    return int(std::nearbyint(double(position) * 100.0 / double(max)));
}

TProgressBarForm::TProgressBarForm(int Min, int Max, const QString& TextA, const QString& TextE)
    : TProgressBarForm(Min, Max, TextA, TextE, QString())
{
}

TProgressBarForm::TProgressBarForm(int Min, int Max, const QString& TextA, const QString& TextE, const QString& title)
    : m_min(Min)
    , m_max(Max)
    , m_textA(TextA)
    , m_textE(TextE)
    , m_view(Progress_Bar_detail::createView())
{
    m_view->Show(title, Min, Max);
    refresh();
}

TProgressBarForm::~TProgressBarForm() = default;

// Takes CaptionE before CaptionA, the reverse of the constructor. The caller owns the returned
// object and must delete it.
TProgressBarForm* TProgressBarForm::CreateProgress(int Min, const QString& CaptionE, const QString& CaptionA, int Max)
{
    return new TProgressBarForm(Min, Max, CaptionA, CaptionE, QStringLiteral("Please wait ............."));
}

// The number is put into the bracket before the two strings are joined, so a "%1" inside m_textA
// is left alone. At 40 percent the ending is "[40%]".
QString TProgressBarForm::Caption_a() const
{
    return m_textA + QStringLiteral("[%1%]").arg(Percent());
}

QString TProgressBarForm::Caption_e() const
{
    return m_textE + QStringLiteral("[%1%]").arg(Percent());
}

QString TProgressBarForm::Caption() const
{
    return BiText(Caption_a(), Caption_e());
}

void TProgressBarForm::refresh()
{
    if (m_view)
        m_view->Update(Caption_a(), Caption_e(), m_position, Percent(), m_status);
}

void TProgressBarForm::StepBy(int Delta)
{
    if (!m_view)
        return;
    // Adding in long long keeps a large Delta from overflowing int. The bounds are sorted because
    // std::clamp needs the lower one first. In a range of 0 to 10, position 8 with Delta 5 gives
    // 13 and is held at 10.
    const long long next = (long long)m_position + Delta;
    m_position = int(std::clamp<long long>(next, std::min(m_min, m_max), std::max(m_min, m_max)));
    refresh();
}

// The status is stored first because the refresh inside StepBy sends it. A Delta of 0 changes the
// text alone.
void TProgressBarForm::StepByStatus(int Delta, const QString& StatusText)
{
    m_status = StatusText;
    StepBy(Delta);
}

// Dropping the view closes a progress window at once. Later steps find no view and leave the
// position as it is.
void TProgressBarForm::Finish()
{
    m_view.reset();
}
