/*
 * Runs an atomic batch and turns its outcome into an end state, a failed step and the words the
 * clerk reads. Step, Ledgers, Raises and OnFailure only store settings, so they must come before
 * Run. Run calls Send, where fail() records the server's raw text; Run then replaces that text
 * with the final wording, shows it and puts the window back, or lets the exception go on up.
 */
#include "Save_Runner.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Common_Types_Shared.h"
#include "Delta.h"
#include "Errors.h"
#include "RpcErrors.h"
#include "T11_Messages.h"

#include <exception>

TSaveRunner::TSaveRunner(TAtomicBatch& Batch) : m_batch(Batch) {}

TSaveRunner& TSaveRunner::Step(int Step, const QString& Text)
{
    // -1 stands for "no step failed", so a text stored under it would be given to failures that
    // belong to no step.
    if (Step >= 0)
        m_steps.insert(Step, Text);
    return *this;
}

TSaveRunner& TSaveRunner::Ledgers(const TLedgerSteps& Steps, const QString& Customer, const QString& Cash)
{
    // Only the address is kept: Steps must live until Run has returned.
    m_ledgers = &Steps;
    m_customerText = Customer;
    m_cashText = Cash.isEmpty() ? Customer : Cash;
    return *this;
}

TSaveRunner& TSaveRunner::Raises(const QString& Method)
{
    m_raises.insert(Method);
    return *this;
}

TSaveRunner& TSaveRunner::OnFailure(std::function<void()> PutBack)
{
    m_putBack = std::move(PutBack);
    return *this;
}

QString TSaveRunner::RefusalText(const QString& StepText, const QString& ServerText)
{
    const QString server = ServerText.trimmed();
    if (StepText.isEmpty())
        return ErrorText(server);
    // With server text "no stock", "Not saved: %s" gives "Not saved: no stock", while "Not saved."
    // gets "no stock" on a second line. The copy is needed because replace() changes the string in
    // place.
    if (StepText.contains(QLatin1String("%s")))
        return QString(StepText).replace(QLatin1String("%s"), server);
    return server.isEmpty() ? StepText : StepText + QLatin1Char('\n') + server;
}

QString TSaveRunner::ErrorText(const QString& Text)
{
    return ArabicOrEnglish(QStringLiteral("خطأ: "), QStringLiteral("Error: ")) + Text;
}

bool TSaveRunner::IsChangedElsewhere(const QString& ServerText)
{
    // The whole text must match: the same sentence inside a longer message counts as an ordinary
    // refusal.
    return ServerText.trimmed() == dataset::RecordChangedText();
}

QString TSaveRunner::ChangedElsewhereText()
{
    return ArabicOrEnglish(
        QStringLiteral("لم يُحفظ ما كتبته: غيّر مستخدم آخر أو جهاز آخر هذا السجل بعد أن فتحته، وما كتبته باقٍ في "
                       "النافذة.\nهل تريد إعادة تحميل السجل لترى ما حفظه الآخر؟ (يُترك ما كتبته)"),
        QStringLiteral("Your changes were not saved: another user or workstation changed this record after you "
                       "opened it. What you typed is still in the window.\nReload the record to see what the other "
                       "saved? (What you typed is dropped.)"));
}

bool TSaveRunner::OfferReload(const QList<ClientDataSet*>& DataSets)
{
    if (!SelectYes(ChangedElsewhereText(), false))
        return false;
    for (ClientDataSet* ds : DataSets) {
        if (!ds || !ds->active())
            continue;
        // Caught per data set, so that one failed read does not keep the others from being
        // reloaded.
        try {
            ds->cancel();
            ds->cancelUpdates();
            ds->refresh();
        } catch (const Exception& e) {
            ShowError(e.message());
        }
    }
    return true;
}

QString TSaveRunner::stepText(int Step) const
{
    // A text given through Step wins over the ledger's text for the same step. A step known to
    // neither gives an empty string, which RefusalText turns into the "Error: " form.
    if (const auto it = m_steps.constFind(Step); it != m_steps.cend())
        return *it;
    if (const Postings::TPosting* p = m_ledgers ? m_ledgers->AtStep(Step) : nullptr)
        return p->Ledger == Postings::TLedger::Customer ? m_customerText : m_cashText;
    return QString();
}

void TSaveRunner::fail(TEnd End, const QString& Text)
{
    m_end = End;
    m_step = m_batch.FailedStep();
    m_text = Text;
}

bool TSaveRunner::Send()
{
    // Cleared first, so that a second run does not report the end of the one before.
    m_end = TEnd::Saved;
    m_step = -1;
    m_text.clear();
    // Lives until Send returns or throws, so the panel is gone before Run shows a message or asks
    // its question.
    const TSavingShown saving(TSavingShown::WindowOf(m_batch));
    try {
        if (m_batch.Run())
            return true;
    } catch (const ERpcConnectionError& e) {
        // Caught ahead of Exception, so that a lost connection is not recorded as a refusal. The
        // state is stored before the rethrow because Run, or a direct caller of Send, reads it
        // afterwards.
        fail(TEnd::ConnectionLost, e.message());
        throw;
    } catch (const Exception& e) {
        fail(IsChangedElsewhere(e.message()) ? TEnd::ChangedElsewhere : TEnd::Refused, e.message());
        throw;
    }
    // Run() returning false is a refusal without an exception, so the text comes from the batch
    // instead.
    const QString refused = m_batch.RefusedText();
    fail(IsChangedElsewhere(refused) ? TEnd::ChangedElsewhere : TEnd::Refused, refused);
    return false;
}

bool TSaveRunner::Run()
{
    // The server's text is read before the window is put back: putting it
    // back may ask the server again.
    std::exception_ptr raise;
    try {
        if (Send())
            return true;
        m_text = m_end == TEnd::ChangedElsewhere ? ChangedElsewhereText() : RefusalText(stepText(m_step), m_text);
    } catch (const EAbort&) {
        raise = std::current_exception();
    } catch (const ERpcConnectionError&) {
        // Nothing was refused: the typing stays for the next save, and the
        // connection's own words say what happened.
    } catch (const Exception&) {
        // Tested before the changed-elsewhere case: a method named in Raises has its error raised
        // even when the record was changed by someone else.
        if (m_raises.contains(m_batch.FailedCall()))
            raise = std::current_exception();
        else if (m_end == TEnd::ChangedElsewhere)
            m_text = ChangedElsewhereText();
        else
            m_text = RefusalText(stepText(m_step), m_text);
    }
    if (raise) {
        if (m_putBack)
            m_putBack();
        std::rethrow_exception(raise);
    }
    if (m_end == TEnd::ChangedElsewhere) {
        // The window is put back on what was typed before the question: No
        // leaves it so, Yes drops it for what the server holds now.
        putBack();
        OfferReload(m_batch.DataSets());
        return false;
    }
    // Plain refusals and lost connections both arrive here; for the latter m_text is still the
    // exception's message, as fail() stored it.
    ShowError(m_text);
    putBack();
    return false;
}

void TSaveRunner::putBack()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!m_putBack)
        return;
    try {
        m_putBack();
    } catch (const Exception&) {
        // The record stays as the batch left it: in edit, with what was typed.
    }
}
