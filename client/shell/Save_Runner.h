#pragma once
// A window's save of one document, from the batch to what the clerk reads:
// every window saves through here, so a save says the same things the same
// way wherever it is made.
//
//   TAtomicBatch b;
//   postings.HoldIn(b);
//   b.ApplyUpdates(*db);
//   const int vehicle = b.Add(...);
//   postings.AddTo(b);
//   TSaveRunner save(b);
//   save.Step(vehicle, BiText("…", "The vehicle could not be made available, so the check-in was not saved."))
//       .Ledgers(postings, BiText("…", "The extras could not be posted to the customer's ledger, so …"));
//   if (!save.Run()) { /* nothing was written; the window is on what was typed */ }
//
// What the clerk reads when the save did not go through (nothing of it was
// written, and every data set the batch carried is back in edit or insert
// state with what was typed, Atomic_Batch.h):
// - refused at a step the window named (a ledger's posting, the vehicle's
//   status): the window's sentence, then the server's text on a line of its
//   own (or in the sentence's place for it, "%s");
// - refused at any other step, the server's refusal of a right included:
//   "Error: " and the server's text;
// - refused because another user or workstation changed or deleted a record
//   of the batch since the window read it (the providers' one text,
//   dataset::RecordChangedText), whatever the step and whether the record was
//   edited, added or deleted: ChangedElsewhereText, a question whose Yes reads
//   the batch's data sets again (what was typed is dropped; default No, the
//   typing stays for Save again or Cancel);
// - the connection lost: the connection's own words. A save sent whose answer
//   was lost is asked about by its token, never guessed: it is shown saved
//   only when the server says it was stored (Atomic_Batch.h);
// - the silent abort shows nothing and goes on up, and so does a step the
//   window lets raise as its single call raises (Raises).
//
// While the batch is under way the window that saves shows it (TSavingShown):
// its title says "Saving…" and a panel over its boxes and buttons says that it
// waits for the server, so that nothing in it looks saved, or usable, before
// the server has answered. Only the waiting window's "Stop waiting" can be
// pressed then (Server_Wait.h).

#include "Document_Postings.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class ClientDataSet;
class Exception;
class QWidget;
class TAtomicBatch;

// A window shown as saving for as long as the object lives: " — Saving…" after
// its title, and over its whole inside a grey panel that says so and takes the
// clicks and the keys meant for the window (the window's buttons cannot be
// pressed while the save is under way). Gone, the window is as it was.
class TSavingShown {
public:
    explicit TSavingShown(QWidget* Window);
    ~TSavingShown();
    TSavingShown(const TSavingShown&) = delete;
    TSavingShown& operator=(const TSavingShown&) = delete;

    // The words of the panel and of the title's end, in the interface's language.
    static QString SavingText();
    static QString TitleText();
    // The window that saves a batch: the window of its first data set, else
    // that of the keyboard's focus, else the active window (null when none).
    static QWidget* WindowOf(const TAtomicBatch& Batch);
    // The panel shown over a window now (for tests), else null.
    static QWidget* PanelOver(const QWidget* Window);
    // Whether some window shows as saving now.
    static bool Shown();

private:
    struct TState;
    TState* m_state;
};

// Which ledger a step of a batch posts to (TLedgerPostings).
class TLedgerSteps {
public:
    virtual ~TLedgerSteps() = default;
    // The posting sent as that step, or nullptr for a step that posts nothing.
    virtual const Postings::TPosting* AtStep(int Step) const = 0;
};

class TSaveRunner {
public:
    enum class TEnd { Saved, Refused, ChangedElsewhere, ConnectionLost };

    explicit TSaveRunner(TAtomicBatch& Batch);

    // A step the window names: refused there, the clerk reads Text and the
    // server's text.
    TSaveRunner& Step(int Step, const QString& Text);
    // The steps that post to the ledgers, each named by its ledger's text
    // (Cash empty: the customer's text for both).
    TSaveRunner& Ledgers(const TLedgerSteps& Steps, const QString& Customer, const QString& Cash = QString());
    // Refused at a step of that method, the error is raised as that call
    // alone would have raised it (after OnFailure), not shown here.
    TSaveRunner& Raises(const QString& Method);
    // Runs on every failure after the clerk was told: puts the window back on
    // what was typed.
    TSaveRunner& OnFailure(std::function<void()> PutBack);

    // Runs the batch: True when the server stored it. Otherwise the clerk is
    // told why (above; a record changed elsewhere is asked about after the
    // window was put back) and False.
    bool Run();
    // Runs the batch for a caller that handles every failure itself: True
    // when stored, False when a step answered its refusal; what the batch
    // raised goes on up. Nothing is shown; End says how it ended (a record
    // changed elsewhere apart from any other refusal).
    bool Send();

    // After Run: how it ended, the failed step (-1 when none) and the words
    // the clerk read (empty when saved).
    TEnd End() const { return m_end; }
    int FailedStep() const { return m_step; }
    const QString& Text() const { return m_text; }

    // The words of a save refused at a step: the step's sentence (empty for
    // a step the window did not name) with the server's text.
    static QString RefusalText(const QString& StepText, const QString& ServerText);
    // An error shown without a sentence of the window's own: "Error: " and the
    // text, the word in the user's language.
    static QString ErrorText(const QString& Text);
    // Whether the server's text of a refusal says that a record changed or
    // went since it was read.
    static bool IsChangedElsewhere(const QString& ServerText);
    // The question of a save refused because a record changed elsewhere.
    static QString ChangedElsewhereText();
    // Asks ChangedElsewhereText; Yes drops what is typed in the data sets and
    // reads them again from the server (an error of that read is shown).
    // True when the clerk chose to reload.
    static bool OfferReload(const QList<ClientDataSet*>& DataSets);

private:
    QString stepText(int Step) const;
    void fail(TEnd End, const QString& Text);
    void putBack();

    TAtomicBatch& m_batch;
    QHash<int, QString> m_steps;
    const TLedgerSteps* m_ledgers = nullptr;
    QString m_customerText;
    QString m_cashText;
    QSet<QString> m_raises;
    std::function<void()> m_putBack;
    TEnd m_end = TEnd::Saved;
    int m_step = -1;
    QString m_text;
};
