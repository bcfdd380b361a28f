#include "T11_dbGrid.h"

#include "Amount_Decimals.h"
#include "DisplayFormat.h"
#include "T11_Guard.h"

#include <QHeaderView>
#include <QLayout>

namespace T11_dbGrid_Footer_detail {

// Where a total sits in its label: as the column's cells align (the newer grid's alignments follow the
// reading direction, the older grid's are where they say), fixed so that the label does not turn it again.
Qt::Alignment labelAlignment(TAlignment a, bool rightToLeft, bool newer)
{
    if (a == taCenter)
        return Qt::AlignHCenter;
    bool right = a == taRightJustify;
    if (rightToLeft && newer)
        right = !right;
    return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

bool inLayout(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget*>(w)) >= 0;
}

}  // namespace T11_dbGrid_Footer_detail

Tx11dbGridFooter::Tx11dbGridFooter(QWidget* parent)
    : Tx11CustomPanel(parent)
{
    set_ShowCaption(false);
    setFixedHeight(21);
}

Tx11dbGridFooter::~Tx11dbGridFooter() { ClearColumns(); }

Tx11Label* Tx11dbGridFooter::Label(int index) const
{
    return index >= 0 && index < LabelCount() ? m_labels[size_t(index)].data() : nullptr;
}

QFrame* Tx11dbGridFooter::Line(int index) const
{
    return index >= 0 && index < int(m_lines.size()) ? m_lines[size_t(index)].data() : nullptr;
}

void Tx11dbGridFooter::set_Separtor(bool on)
{
    m_separator = on;
    placeLabels();
}

void Tx11dbGridFooter::ClearColumns()
{
    for (auto& l : m_labels)
        delete l.data();
    for (auto& l : m_lines)
        delete l.data();
    m_labels.clear();
    m_lines.clear();
}

void Tx11dbGridFooter::BuildColumns()
{
    ClearColumns();
    if (!m_grid)
        return;
    const int n = m_grid->Columns().Count();
    for (int i = 0; i < n; ++i) {
        auto* label = new Tx11Label(this);
        label->set_Layout(tlCenter);
        label->set_Transparent(true);
        label->set_Rectangle(false);
        label->set_TextStyle(CaptionLabel()->TextStyle());
        label->setFont(font());
        label->show();
        m_labels.emplace_back(label);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setVisible(false);
        m_lines.emplace_back(line);
    }
    placeLabels();
}

QString Tx11dbGridFooter::FormatTotal(const Field* field, const QVariant& sum)
{
    const QString picture = field && dataset::isNumericType(field->dataType()) ? field->displayFormat() : QString();
    if (field && field->dataType() == DataType::Currency) {
        // Money stays exact: never through a floating-point number.
        const Currency c = sum.isValid() ? sum.value<Currency>() : Currency();
        return picture.isEmpty() ? Amounts::AmountText(c) : dataset::formatNumber(picture, c);
    }
    if (field && field->dataType() == DataType::Float) {
        const double d = sum.toDouble();
        return picture.isEmpty() ? QString::number(d, 'g', 15) : dataset::formatNumber(picture, d);
    }
    const qint64 n = sum.toLongLong();
    return picture.isEmpty() ? QString::number(n) : dataset::formatNumber(picture, n);
}

void Tx11dbGridFooter::CalcColumnsTotal()
{
    if (!m_grid)
        return;
    ClientDataSet* ds = m_grid->LinkActive() ? m_grid->dataSet() : nullptr;
    // Totals change only while browsing: an edited or inserted record counts once it is posted.
    if (ds && ds->state() == DataSetState::Browse) {
        const int n = std::min(LabelCount(), m_grid->Columns().Count());
        for (int i = 0; i < n; ++i) {
            const TxDBGridColumn* c = m_grid->Columns()[i];
            if (!c->TotalValue())
                continue;
            const Field* f = c->field();
            QVariant sum;
            // The rows are summed where they are held: no cursor moves, the controls stay enabled.
            if (f && dataset::isNumericType(f->dataType())) {
                try {
                    sum = ds->aggregate(f->fieldName(), ClientDataSet::Aggregate::Sum);
                } catch (...) {
                    sum = QVariant();
                }
            }
            const QString text = FormatTotal(f, sum);
            m_labels[size_t(i)]->set_Captions(text, text);
        }
    }
    PlaceUnderGrid();
}

void Tx11dbGridFooter::PlaceUnderGrid()
{
    if (!m_grid)
        return;
    // A footer outside a layout puts itself under the grid, as wide as the grid.
    if (!T11_dbGrid_Footer_detail::inLayout(this) && parentWidget() == m_grid->parentWidget()) {
        const QRect g = m_grid->geometry();
        setGeometry(g.left(), g.bottom() + 1, g.width(), height());
    }
    if (!m_grid->LinkActive()) {
        for (auto& l : m_labels) {
            if (l)
                l->set_Captions(QString(), QString());
        }
    }
    placeLabels();
    update();
}

void Tx11dbGridFooter::placeLabels()
{
    if (!m_grid)
        return;
    QHeaderView* header = m_grid->horizontalHeader();
    QWidget* top = window();
    const bool sameWindow = top == m_grid->window();
    const bool rtl = m_grid->isRightToLeft();
    const int n = std::min(LabelCount(), m_grid->Columns().Count());
    for (int i = 0; i < LabelCount(); ++i) {
        Tx11Label* label = m_labels[size_t(i)];
        QFrame* line = m_lines[size_t(i)];
        if (!label || !line)
            continue;
        const bool shown = i < n && sameWindow && !m_grid->isColumnHidden(i);
        if (!shown) {
            label->hide();
            line->hide();
            continue;
        }
        const TxDBGridColumn* c = m_grid->Columns()[i];
        // The column's place on the screen, brought into the footer (the header is mirrored in Arabic).
        const int vx = header->sectionViewportPosition(i);
        const QPoint atWindow = header->viewport()->mapTo(top, QPoint(vx, 0));
        const int x = mapFrom(top, atWindow).x();
        const int w = std::max(0, header->sectionSize(i) - 4);
        label->setGeometry(x + 2, 0, w, height());
        label->set_Alignment(T11_dbGrid_Footer_detail::labelAlignment(c->Alignment(), rtl,
                                                                      m_grid->Generation() == TxGridGeneration::Tx11));
        label->show();
        if (m_separator) {
            // A 4-pixel line 3 pixels before the total (on its right in Arabic).
            const int lx = rtl ? x + 2 + w - 1 : x + 2 - 3;
            line->setGeometry(lx, 0, 4, height());
            line->show();
        } else {
            line->hide();
        }
    }
}

void Tx11dbGridFooter::resizeEvent(QResizeEvent* event)
{
    Tx11CustomPanel::resizeEvent(event);
    placeLabels();
}
