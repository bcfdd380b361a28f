#pragma once
// The progress window of both programs, with one API. A program with windows shows a small modeless
// window (Progress_Bar_Window.h installs it); the server, headless or on a session thread, writes the
// progress to its log instead. This half needs no widgets, so a server without them calls it as the
// client does.
//
//     TProgressBarForm progress(0, count, "جاري الحساب ", "Computing ");   // shows "[0%]"
//     for (...) progress.StepBy(1);                                        // "[50%]" half way
//     progress.Finish();
//
// The names of both generations are kept: Create/StepBy/StepByStatus/Finish and
// CreateProgress/IncreaseProgressBar/CloseProgressBar.

#include <QString>
#include <functional>
#include <memory>

// Where a progress is shown.
class TxProgressView {
public:
    virtual ~TxProgressView() = default;
    // title: the window title; captionA/captionE: the texts with their "[p%]"; status: the status line.
    virtual void Show(const QString& title, int min, int max) = 0;
    virtual void Update(const QString& captionA, const QString& captionE, int position, int percent,
                        const QString& status) = 0;
};

// The view for the log: a line "text [p%]" in the application's language whenever the percentage changes.
std::unique_ptr<TxProgressView> CreateLogProgressView();
// Chooses the view of new progress windows. The default logs; a program with windows installs its
// window once (UseProgressWindows, Progress_Bar_Window.h) with SetDefaultProgressViewFactory; tests
// install their own with SetProgressViewFactory, which goes before the default. Both return the
// previous factory.
using TxProgressViewFactory = std::function<std::unique_ptr<TxProgressView>()>;
TxProgressViewFactory SetProgressViewFactory(TxProgressViewFactory factory);
TxProgressViewFactory SetDefaultProgressViewFactory(TxProgressViewFactory factory);

// The rounded percentage of position over max, halves to even; 0 for a maximum of 0.
int ProgressPercent(int position, int max);

class TProgressBarForm {
public:
    // Range Min..Max, position 0, captions TextA / TextE followed by "[0%]"; shown at once, modeless.
    TProgressBarForm(int Min, int Max, const QString& TextA, const QString& TextE);
    ~TProgressBarForm();
    TProgressBarForm(const TProgressBarForm&) = delete;
    TProgressBarForm& operator=(const TProgressBarForm&) = delete;

    // The server-side names: note the order of the arguments. The window's title reads
    // "Please wait .............". The caller owns the result.
    static TProgressBarForm* CreateProgress(int Min, const QString& CaptionE, const QString& CaptionA, int Max);

    // Advances the bar by Delta (within its range) and sets both captions to the base text + "[p%]".
    void StepBy(int Delta);
    void StepByStatus(int Delta, const QString& StatusText);
    // Closes the window; further steps are ignored.
    void Finish();

    void IncreaseProgressBar(int Increment) { StepBy(Increment); }
    void CloseProgressBar() { Finish(); }

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    int Percent() const { return ProgressPercent(m_position, m_max); }
    QString Caption_a() const;
    QString Caption_e() const;
    // The caption in the application's language.
    QString Caption() const;
    QString StatusText() const { return m_status; }
    bool Finished() const { return !m_view; }

private:
    TProgressBarForm(int Min, int Max, const QString& TextA, const QString& TextE, const QString& title);
    void refresh();

    int m_min;
    int m_max;
    int m_position = 0;
    QString m_textA;
    QString m_textE;
    QString m_status;
    // The captions of the percentage last shown.
    int m_captionPercent = -1;
    QString m_captionA;
    QString m_captionE;
    std::unique_ptr<TxProgressView> m_view;
};
