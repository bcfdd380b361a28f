#include "Form_Rows.h"

#include "T11_Controls_Labels.h"

#include <QGridLayout>
#include <QHBoxLayout>

TFormRows::TFormRows(QGridLayout* Grid, QWidget* Parent, TCaptionMaker MakeCaption, int Row)
    : m_grid(Grid), m_parent(Parent), m_makeCaption(std::move(MakeCaption)), m_row(Row)
{
}

Tx11Label* TFormRows::caption(const QString& CaptionA, const QString& CaptionE)
{
    m_lastCaption = m_makeCaption ? m_makeCaption(CaptionA, CaptionE, m_parent)
                                  : new Tx11Label(CaptionA, CaptionE, m_parent);
    return m_lastCaption;
}

TFormRows& TFormRows::Strip(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                            int Span)
{
    m_grid->addWidget(caption(CaptionA, CaptionE), m_row, m_column);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    for (QWidget* box : Boxes)
        strip->addWidget(box);
    strip->addStretch(1);
    m_grid->addLayout(strip, m_row, m_column + 1, 1, Span);
    m_column += 1 + Span;
    return *this;
}

TFormRows& TFormRows::Cells(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                            int LastSpan, Qt::Alignment Align)
{
    m_grid->addWidget(caption(CaptionA, CaptionE), m_row, m_column, Align);
    ++m_column;
    return Cells(nullptr, Boxes, LastSpan);
}

TFormRows& TFormRows::Cells(QWidget* Caption, std::initializer_list<QWidget*> Boxes, int LastSpan)
{
    if (Caption)
        m_grid->addWidget(Caption, m_row, m_column++);
    int left = int(Boxes.size());
    for (QWidget* box : Boxes) {
        const int span = --left == 0 ? LastSpan : 1;
        if (span == 1)
            m_grid->addWidget(box, m_row, m_column);
        else
            m_grid->addWidget(box, m_row, m_column, 1, span);
        m_column += span;
    }
    return *this;
}

TFormRows& TFormRows::Skip(int Columns)
{
    m_column += Columns;
    return *this;
}

TFormRows& TFormRows::Whole(QWidget* W, int Columns)
{
    if (m_column > 0)
        Next();
    m_grid->addWidget(W, m_row, 0, 1, Columns);
    return Next();
}

TFormRows& TFormRows::Next()
{
    ++m_row;
    m_column = 0;
    return *this;
}
