/*
 * Gives tab pages a pair of Arabic and English captions and fonts and shows the half that fits the
 * page's layout direction. A sheet keeps the pair plus the caption now shown. Caption changes
 * after construction go through setCaption, which also writes the tab text while the sheet sits in
 * a page control. When the direction changes, changeEvent picks from the pair again.
 */
#include "T11_Controls_Pages.h"

Tx11TabSheet::Tx11TabSheet(QWidget* parent)
    : QWidget(parent)
{
}

Tx11TabSheet::Tx11TabSheet(const QString& captionA, const QString& captionE, Tx11PageControl* pageControl)
    : QWidget(nullptr)
{
    m_pair.captionA = captionA;
    m_pair.captionE = captionE;
    // The sheet has no parent yet, so the direction is read from the page control it is about to
    // join. This must come before set_PageControl, which names the tab with m_caption.
    m_caption = pageControl && pageControl->isRightToLeft() ? captionA : captionE;
    set_PageControl(pageControl);
}

Tx11PageControl* Tx11TabSheet::PageControl() const
{
    // QTabWidget keeps its pages in an inner stacked widget, so the sheet's direct parent is not
    // the page control and the search has to climb.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* pc = qobject_cast<Tx11PageControl*>(w))
            return pc;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void Tx11TabSheet::set_PageControl(Tx11PageControl* pageControl)
{
    if (Tx11PageControl* old = PageControl()) {
        if (old == pageControl)
            return;
        old->removeTab(old->indexOf(this));
    }
    if (pageControl)
        pageControl->addTab(this, m_caption);
}

int Tx11TabSheet::PageIndex() const
{
    Tx11PageControl* pc = PageControl();
    return pc ? pc->indexOf(const_cast<Tx11TabSheet*>(this)) : -1;
}

void Tx11TabSheet::setCaption(const QString& caption)
{
    m_caption = caption;
    if (Tx11PageControl* pc = PageControl())
        pc->setTabText(pc->indexOf(this), caption);
}

void Tx11TabSheet::set_Caption_a(const QString& s)
{
    m_pair.captionA = s;
    if (isRightToLeft())
        setCaption(s);
}

void Tx11TabSheet::set_Caption_e(const QString& s)
{
    m_pair.captionE = s;
    if (!isRightToLeft())
        setCaption(s);
}

void Tx11TabSheet::set_Captions(const QString& captionA, const QString& captionE)
{
    m_pair.captionA = captionA;
    m_pair.captionE = captionE;
    setCaption(isRightToLeft() ? captionA : captionE);
}

void Tx11TabSheet::set_Font_a(const QFont& f)
{
    m_pair.fontA = f;
    if (isRightToLeft())
        setFont(f);
}

void Tx11TabSheet::set_Font_e(const QFont& f)
{
    m_pair.fontE = f;
    if (!isRightToLeft())
        setFont(f);
}

void Tx11TabSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LayoutDirectionChange)
        return;
    const bool rtl = isRightToLeft();
    // Caption and font switch together: when the caption for the new direction is blank, the old
    // text stays and so does its font.
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setCaption(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
    }
}

Tx11PageControl::Tx11PageControl(QWidget* parent)
    : QTabWidget(parent)
{
}

Tx11TabSheet* Tx11PageControl::ActivePage() const
{
    return qobject_cast<Tx11TabSheet*>(currentWidget());
}

void Tx11PageControl::set_ActivePage(Tx11TabSheet* sheet)
{
    if (sheet && indexOf(sheet) >= 0)
        setCurrentWidget(sheet);
}

Tx11TabSheet* Tx11PageControl::Pages(int index) const
{
    return qobject_cast<Tx11TabSheet*>(widget(index));
}
