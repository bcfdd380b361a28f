/*
 * Turns a position within a range into a percentage and two captions, and hands these to a view
 * chosen once, at construction. The constructor shows the title and then sends a first update.
 * Each step clamps the new position and passes through refresh(), the one place that updates the
 * view. Finish() destroys the view, and a null view is what marks the progress as finished. The
 * two factory slots are shared by the whole process, so replacing one affects only progress
 * objects constructed later.
 */
#include "Progress_Bar.h"

#include "T11_BiStrings.h"
#include "T11_Routines.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Progress_Bar_detail {

// A function-local static is built on first use, so a factory can be installed even during static
// initialisation of another file. The slot is an empty function until set.
TxProgressViewFactory& factory()
{
    static TxProgressViewFactory f;
    return f;
}

TxProgressViewFactory& defaultFactory()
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
        // Update() arrives on every step, so repeats are dropped here. With a constant status,
        // 1,000 steps of 1 over 0..1000 write 101 lines, 0% to 100%. The initial -1 lets the first
        // 0% through.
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

std::unique_ptr<TxProgressView> createView()
{
    if (factory())
        return factory()();
    if (defaultFactory())
        return defaultFactory()();
    return CreateLogProgressView();
}

}  // namespace Progress_Bar_detail

std::unique_ptr<TxProgressView> CreateLogProgressView()
{
    return std::make_unique<Progress_Bar_detail::LogView>();
}

TxProgressViewFactory SetProgressViewFactory(TxProgressViewFactory factory)
{
    // Passing the returned factory back in restores the earlier state; an empty one makes
    // createView() fall through to the next choice.
    return std::exchange(Progress_Bar_detail::factory(), std::move(factory));
}

TxProgressViewFactory SetDefaultProgressViewFactory(TxProgressViewFactory factory)
{
    return std::exchange(Progress_Bar_detail::defaultFactory(), std::move(factory));
}

int ProgressPercent(int position, int max)
{
    if (max == 0)
        return 0;
    // Min plays no part: position 50 in 50..100 is 50%. Multiplying as double avoids int overflow.
    // Halves go to even in the default rounding mode: 1 of 8 (12.5) gives 12, 3 of 8 (37.5) gives
    // 38.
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

TProgressBarForm* TProgressBarForm::CreateProgress(int Min, const QString& CaptionE, const QString& CaptionA, int Max)
{
    return new TProgressBarForm(Min, Max, CaptionA, CaptionE, QStringLiteral("Please wait ............."));
}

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
    if (!m_view)
        return;
    // The captions are made again only when the percentage changes: a loop of thousands of
    // steps shows a hundred of them.
    const int percent = Percent();
    if (percent != m_captionPercent) {
        m_captionPercent = percent;
        m_captionA = Caption_a();
        m_captionE = Caption_e();
    }
    // Called even when the percentage is unchanged, because the position or status may have moved.
    m_view->Update(m_captionA, m_captionE, m_position, percent, m_status);
}

void TProgressBarForm::StepBy(int Delta)
{
    if (!m_view)
        return;
    // The sum is formed in 64 bits so that a large Delta cannot overflow before clamping; in
    // 0..100, 95 + 10 ends at 100. std::clamp requires ordered bounds, hence min and max for a
    // range given backwards.
    const long long next = (long long)m_position + Delta;
    m_position = int(std::clamp<long long>(next, std::min(m_min, m_max), std::max(m_min, m_max)));
    refresh();
}

void TProgressBarForm::StepByStatus(int Delta, const QString& StatusText)
{
    // Set before stepping so that a single refresh carries both; a Delta of 0 changes the status
    // alone.
    m_status = StatusText;
    StepBy(Delta);
}

void TProgressBarForm::Finish()
{
    m_view.reset();
}
