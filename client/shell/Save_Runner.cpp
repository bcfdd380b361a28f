#include "Save_Runner.h"

#include "Atomic_Batch.h"
#include "Common_Types_Shared.h"
#include "Errors.h"
#include "RpcErrors.h"
#include "T11_Messages.h"

#include <exception>

TSaveRunner::TSaveRunner(TAtomicBatch& Batch) : m_batch(Batch) {}

TSaveRunner& TSaveRunner::Step(int Step, const QString& Text)
{
    if (Step >= 0)
        m_steps.insert(Step, Text);
    return *this;
}

TSaveRunner& TSaveRunner::Ledgers(const TLedgerSteps& Steps, const QString& Customer, const QString& Cash)
{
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
    if (StepText.contains(QLatin1String("%s")))
        return QString(StepText).replace(QLatin1String("%s"), server);
    return server.isEmpty() ? StepText : StepText + QLatin1Char('\n') + server;
}

QString TSaveRunner::ErrorText(const QString& Text)
{
    return ArabicOrEnglish(QStringLiteral("خطأ: "), QStringLiteral("Error: ")) + Text;
}

QString TSaveRunner::stepText(int Step) const
{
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
    m_end = TEnd::Saved;
    m_step = -1;
    m_text.clear();
    const TSavingShown saving(TSavingShown::WindowOf(m_batch));
    try {
        if (m_batch.Run())
            return true;
    } catch (const ERpcConnectionError& e) {
        fail(TEnd::ConnectionLost, e.message());
        throw;
    } catch (const Exception& e) {
        fail(TEnd::Refused, e.message());
        throw;
    }
    fail(TEnd::Refused, m_batch.RefusedText());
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
        m_text = RefusalText(stepText(m_step), m_text);
    } catch (const EAbort&) {
        raise = std::current_exception();
    } catch (const ERpcConnectionError&) {
        // Nothing was refused: the typing stays for the next save, and the
        // connection's own words say what happened.
    } catch (const Exception&) {
        if (m_raises.contains(m_batch.FailedCall()))
            raise = std::current_exception();
        else
            m_text = RefusalText(stepText(m_step), m_text);
    }
    if (raise) {
        if (m_putBack)
            m_putBack();
        std::rethrow_exception(raise);
    }
    ShowError(m_text);
    if (m_putBack) {
        try {
            m_putBack();
        } catch (const Exception&) {
            // The record stays as the batch left it: in edit, with what was typed.
        }
    }
    return false;
}
