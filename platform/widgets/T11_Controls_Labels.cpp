/*
 * Paints captions and caption panels whose text and font follow the layout direction, and supplies
 * the gradient fill the panels use. A caption change or a direction change puts the matching
 * string into the label, which then measures itself through sizeHint and paints through DoDrawText
 * instead of QLabel's own painting. The panel hands its caption work to a child label kept at the
 * bottom of its children and paints the background and bevels itself. The gradient is first worked
 * out as a list of coloured shapes and then painted in list order, so later shapes cover earlier
 * ones. Both widgets can drag their window, through the window system or, when that refuses, by
 * moving it themselves.
 */
#include "T11_Controls_Labels.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>
#include <cmath>

namespace T11_Controls_Labels_detail {

int truncTowardZero(double x)
{
    return static_cast<int>(x);  // toward zero
}

// Multiply, then divide rounding to the nearest integer (halves away from zero).
int mulDiv(int a, int b, int c)
{
    // The product is formed in 64 bits so it cannot overflow an int. The divisor c must be
    // positive, since half of it is added to the magnitude before dividing: mulDiv(127, 5, 254)
    // gives (635 + 127) / 254 = 3, and with -5 it gives -3.
    const long long num = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(num >= 0 ? (num + half) / c : -((-num + half) / c));
}

// The rectangle with corners (a, b) and (c, d), reversed corners normalised, right and bottom exclusive.
QRect corners(int a, int b, int c, int d)
{
    // GradientSteps passes reversed corners on purpose, for strips that are counted back from the
    // far edge, so the sorting here is needed to give the rectangle a positive size.
    const int x0 = std::min(a, c), x1 = std::max(a, c);
    const int y0 = std::min(b, d), y1 = std::max(b, d);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Blends each channel on its own; i runs from 0 (exactly from) to 254 (exactly to). A channel
// going from 10 to 20 is 10 + 5 = 15 at i = 127. The result is opaque whatever the alpha of the
// two colours.
QColor stepColor(const QColor& from, const QColor& to, int i)
{
    return QColor(from.red() + mulDiv(i, to.red() - from.red(), 254),
                  from.green() + mulDiv(i, to.green() - from.green(), 254),
                  from.blue() + mulDiv(i, to.blue() - from.blue(), 254));
}

// Tells which directions swap the two colours. The shapes are built from top to bottom, left to
// right or from the outside inwards, so the opposite directions reuse the same geometry with the
// start and end colours exchanged.
bool reversed(int direction)
{
    switch (direction) {
    case TxBottomToTop:
    case TxRightToLeft:
    case TxCenterToEdges:
    case TxHCenterToEdges:
    case TxVCenterToEdges:
    case TxTopLeft:
    case TxBottomLeft:
    case TxTopRight:
    case TxBottomRight:
    case TxEllipticOut:
        return true;
    default:
        return false;
    }
}

// Draws width nested one-pixel frames and leaves r as the area inside them, which the caller goes
// on with. The bottom and right lines come last and so own the corners they share with the top and
// left lines. The loop ends early once r has no area left.
void frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width)
{
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

}  // namespace T11_Controls_Labels_detail

std::vector<TxGradientShape> GradientSteps(int W, int H, const QColor& ColorFrom, const QColor& ColorTo,
                                           int Direction)
{
    using namespace T11_Controls_Labels_detail;
    // A direction outside the enum's range yields an empty list, so FillGradient then paints
    // nothing. The range test relies on TxTopToBottom being the first and TxEllipticOut the last
    // value.
    std::vector<TxGradientShape> shapes;
    if (Direction < TxTopToBottom || Direction > TxEllipticOut)
        return shapes;
    // For a reversed direction ColorTo is laid down first: with TxBottomToTop the top row gets
    // ColorTo and the bottom row ColorFrom.
    const QColor start = (reversed(Direction) ? ColorTo : ColorFrom).toRgb();
    const QColor end = (reversed(Direction) ? ColorFrom : ColorTo).toRgb();
    const bool centred = Direction == TxEdgesToCenter || Direction == TxCenterToEdges
                         || Direction == TxHCenterToEdges || Direction == TxEdgesToHCenter
                         || Direction == TxVCenterToEdges || Direction == TxEdgesToVCenter
                         || Direction == TxEllipticIn || Direction == TxEllipticOut;
    // Centred directions advance from two opposite sides at once, so each side has to cover half
    // the size in the same number of steps; hence 512 instead of 256.
    const double dy = H / (centred ? 512.0 : 256.0);
    const double dx = W / (centred ? 512.0 : 256.0);
    const int halfW = truncTowardZero(W / 2.0), halfH = truncTowardZero(H / 2.0);
    auto add = [&](const QRect& r, const QColor& c, bool ellipse = false) {
        shapes.push_back(TxGradientShape{r, ellipse, c});
    };
    // The ellipses do not reach the corners of the area, so the whole rectangle gets the start
    // colour first.
    if (Direction == TxEllipticIn || Direction == TxEllipticOut)
        add(corners(0, 0, W, H), start);

    // These 255 steps cover 255 of the 256 bands; the linear directions get the last band from the
    // closing switch below. Small sizes give several steps the same pixel position, and the later
    // colour then wins.
    for (int i = 0; i <= 254; ++i) {
        const QColor c = stepColor(start, end, i);
        const int iy = truncTowardZero(i * dy), iy1 = truncTowardZero((i + 1) * dy);
        const int ix = truncTowardZero(i * dx), ix1 = truncTowardZero((i + 1) * dx);
        switch (Direction) {
        case TxTopToBottom:
        case TxBottomToTop:
            // The strip starts one row before its computed position, so neighbours overlap and
            // truncation leaves no gap. The first one starts at row -1, outside the area.
            add(corners(0, iy - 1, W, iy1), c);
            break;
        case TxLeftToRight:
        case TxRightToLeft:
            add(corners(ix - 1, 0, ix1, H), c);
            break;
        case TxEdgesToCenter:
        case TxCenterToEdges:
            // Nested rectangles: each new one covers the middle of the one before and leaves a
            // thin border of the earlier colour. The last has the end colour and fills the centre,
            // so no closing shape is needed.
            add(corners(ix - 1, iy - 1, W - ix, H - iy), c);
            break;
        case TxHCenterToEdges:
        case TxEdgesToHCenter:
            add(corners(0, iy - 1, W, iy1), c);
            // The mirrored strip counted from the bottom edge. Its second corner lies above the
            // first, which corners() puts in order.
            add(corners(0, H - iy + 1, W, H - iy1), c);
            break;
        case TxVCenterToEdges:
        case TxEdgesToVCenter:
            add(corners(ix - 1, 0, ix1, H), c);
            add(corners(W - ix + 1, 0, W - ix1, H), c);
            break;
        case TxTopLeft:
            // The rectangle stays anchored in the named corner while its opposite corner moves in,
            // so the last and smallest one leaves the end colour there. As these directions are
            // reversed, that corner shows ColorFrom.
            add(corners(0, 0, W - ix + 1, H - iy + 1), c);
            break;
        case TxBottomLeft:
            add(corners(0, iy - 1, W - ix + 1, H), c);
            break;
        case TxTopRight:
            add(corners(ix - 1, 0, W, H - iy + 1), c);
            break;
        case TxBottomRight:
            add(corners(ix - 1, iy - 1, W, H), c);
            break;
        case TxEllipticIn:
        case TxEllipticOut:
            add(corners(ix - 1, iy - 1, W - ix, H - iy), c, true);
            break;
        default:
            break;
        }
    }

    switch (Direction) {
    case TxTopToBottom:
    case TxBottomToTop:
        // Fills what truncation and the missing last band leave over. With H = 100 the last step
        // ends at row 98, and this strip covers rows 98 and 99.
        add(corners(0, truncTowardZero(255 * dy) - 1, W, H), end);
        break;
    case TxLeftToRight:
    case TxRightToLeft:
        add(corners(truncTowardZero(255 * dx) - 1, 0, W, H), end);
        break;
    case TxHCenterToEdges:
    case TxEdgesToHCenter:
        // The two halves meet in the middle: the upper closing strip runs to halfH and the lower
        // one starts a row earlier, so an odd height leaves no open line between them.
        add(corners(0, truncTowardZero(255 * dy) - 1, W, halfH), end);
        add(corners(0, halfH - 1, W, H - truncTowardZero(254 * dy)), end);
        break;
    case TxVCenterToEdges:
    case TxEdgesToVCenter:
        add(corners(truncTowardZero(255 * dx) - 1, 0, halfW, H), end);
        add(corners(halfW - 1, 0, W - truncTowardZero(254 * dx), H), end);
        break;
    default:
        break;
    }
    return shapes;
}

void FillGradient(QPainter& Canvas, int Width, int Height, const QColor& ColorFrom, const QColor& ColorTo,
                  int Direction)
{
    const auto shapes = GradientSteps(Width, Height, ColorFrom, ColorTo, Direction);
    // Pen and brush are changed for the ellipses, so the caller's painter state is put back at the
    // end. Without a pen the ellipses get no outline in a foreign colour.
    Canvas.save();
    Canvas.setPen(Qt::NoPen);
    for (const TxGradientShape& s : shapes) {
        if (s.ellipse) {
            Canvas.setBrush(s.color);
            Canvas.drawEllipse(s.rect);
        } else {
            Canvas.fillRect(s.rect, s.color);
        }
    }
    Canvas.restore();
}

// Asks the window system to move the window of w. Returns false when the window has no native
// handle yet or the platform refuses; the mouse handlers then move the window themselves. w must
// not be null.
bool StartWindowDrag(QWidget* w)
{
    QWidget* win = w->window();
    QWindow* handle = win ? win->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

// ---------------------------------------------------------------------------------------------------
// Tx11CustomLabel

Tx11CustomLabel::Tx11CustomLabel(QWidget* parent)
    : QLabel(parent)
{
    init();
}

Tx11CustomLabel::Tx11CustomLabel(const QString& captionA, const QString& captionE, QWidget* parent)
    : QLabel(parent)
{
    init();
    set_Captions(captionA, captionE);
}

void Tx11CustomLabel::init()
{
    resize(101, 21);
    m_color = FromTColor(0xC8F0FA);
    SetTextColor(this, FromTColor(0x800000));
    QLabel::setAlignment(m_alignment | Qt::AlignVCenter);
}

// Stores the caption for right-to-left layout and shows it at once when that direction is in
// force; otherwise it waits in m_pair until ApplyDirection picks it.
void Tx11CustomLabel::set_Caption_a(const QString& s)
{
    m_pair.captionA = s;
    if (isRightToLeft())
        setText(s);
    AdjustBounds();
    update();
}

void Tx11CustomLabel::set_Caption_e(const QString& s)
{
    m_pair.captionE = s;
    if (!isRightToLeft())
        setText(s);
    AdjustBounds();
    update();
}

// Sets both captions with one measurement. Unlike ApplyDirection, it shows the caption of the
// current direction even when that is empty.
void Tx11CustomLabel::set_Captions(const QString& captionA, const QString& captionE)
{
    m_pair.captionA = captionA;
    m_pair.captionE = captionE;
    setText(isRightToLeft() ? captionA : captionE);
    AdjustBounds();
    update();
}

void Tx11CustomLabel::set_Font_a(const QFont& f)
{
    m_pair.fontA = f;
    if (isRightToLeft())
        setFont(f);
    update();
}

void Tx11CustomLabel::set_Font_e(const QFont& f)
{
    m_pair.fontE = f;
    if (!isRightToLeft())
        setFont(f);
    update();
}

// Brings text, font and size in line with the current direction. When captionFor yields no caption
// under KeepOnBlank, all three stay as they are. The font is set before AdjustBounds because the
// measurement uses it.
void Tx11CustomLabel::ApplyDirection()
{
    const bool rtl = isRightToLeft();
    if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
        setText(*caption);
        if (const auto& f = m_pair.fontFor(rtl))
            setFont(*f);
        AdjustBounds();
    }
    update();
}

void Tx11CustomLabel::changeEvent(QEvent* event)
{
    // The direction can also change through the parent, which is why the swap hangs on the event
    // and not on a setter. ApplyDirection does not change the direction itself, so this does not
    // recurse.
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        ApplyDirection();
}

void Tx11CustomLabel::set_Alignment(Qt::Alignment horizontal)
{
    // Vertical flags are dropped here, because the vertical position belongs to set_Layout; the
    // label's current vertical part is kept below.
    horizontal &= Qt::AlignHorizontal_Mask;
    if (horizontal == m_alignment)
        return;
    m_alignment = horizontal;
    QLabel::setAlignment(m_alignment | (alignment() & Qt::AlignVertical_Mask));
    update();
}

void Tx11CustomLabel::set_Layout(TTextLayout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    const Qt::Alignment v = layout == tlTop ? Qt::AlignTop : layout == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    QLabel::setAlignment(m_alignment | v);
    update();
}

void Tx11CustomLabel::set_AutoSize(bool on)
{
    if (on == m_autoSize)
        return;
    m_autoSize = on;
    // With the fixed policy a layout keeps the label at its size hint; otherwise the layout may
    // stretch or shrink it.
    setSizePolicy(on ? QSizePolicy::Fixed : QSizePolicy::Preferred, on ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    AdjustBounds();
}

void Tx11CustomLabel::set_WordWrap(bool on)
{
    if (on == wordWrap())
        return;
    setWordWrap(on);
    AdjustBounds();
    update();
}

void Tx11CustomLabel::set_ShowAccelChar(bool on)
{
    if (on == m_showAccelChar)
        return;
    m_showAccelChar = on;
    update();
}

void Tx11CustomLabel::set_Transparent(bool on)
{
    if (on == m_transparent)
        return;
    m_transparent = on;
    // This attribute promises Qt that paintEvent covers the whole widget, so Qt does not prepare
    // the background. It has to change together with m_transparent, which decides whether
    // paintEvent fills the area.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void Tx11CustomLabel::set_Color(const QColor& color)
{
    m_color = color;
    update();
}

void Tx11CustomLabel::set_TextStyle(TxTextStyle style)
{
    m_textStyle = style;
    update();
}

void Tx11CustomLabel::set_TextShade(const QColor& color)
{
    m_textShade = color;
    update();
}

void Tx11CustomLabel::set_TextShadowPos(int pixels)
{
    m_shadowPos = pixels;
    update();
}

void Tx11CustomLabel::set_Rectangle(bool on)
{
    m_showRect = on;
    // The rectangle adds to the size hint, so a layout has to ask for it again.
    updateGeometry();
    update();
}

void Tx11CustomLabel::set_RectColor(const QColor& color)
{
    m_rectColor = color;
    update();
}

void Tx11CustomLabel::set_RectStyle(Qt::PenStyle style)
{
    m_rectStyle = style;
    update();
}

QString Tx11CustomLabel::GetLabelText() const
{
    return text();
}

// Builds the painting flags from the label's own fields, not from QLabel's alignment. sizeHint
// uses the same tab, mnemonic and wrap flags, and the two must agree or the text will not fit the
// measured size.
int Tx11CustomLabel::drawFlags() const
{
    int flags = Qt::TextExpandTabs | int(m_alignment);
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    flags |= m_layout == tlTop ? Qt::AlignTop : m_layout == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    if (m_showAccelChar)
        flags |= Qt::TextShowMnemonic;
    return flags;
}

QRect Tx11CustomLabel::TextRect() const
{
    QRect r = rect();
    // Keeps the text 2 pixels off the sides and 1 off the top and bottom of the drawn rectangle;
    // sizeHint adds the matching 4 by 2 pixels.
    if (m_showRect)
        r.adjust(2, 1, -2, -1);
    return r;
}

// Measures the text and adds 4 pixels each way. Text of 60 by 15 in a font 16 high gives 64 by 20,
// or 68 by 22 with the rectangle. An empty caption is measured as one space.
QSize Tx11CustomLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    QString t = GetLabelText();
    if (t.isEmpty())
        t = QStringLiteral(" ");
    int flags = Qt::TextExpandTabs | (m_showAccelChar ? Qt::TextShowMnemonic : 0);
    QRect measured;
    // Wrapped text is measured at the label's present width, but at no less than 40 pixels, so the
    // height in the hint depends on how wide the label is now.
    if (wordWrap() && width() > 0)
        measured = fm.boundingRect(QRect(0, 0, std::max(width(), 40), 10000), flags | Qt::TextWordWrap, t);
    else
        measured = fm.boundingRect(QRect(0, 0, 10000, 10000), flags, t);
    QSize s(measured.width() + 4, std::max(measured.height(), fm.height()) + 4);
    if (m_showRect)
        s += QSize(4, 2);
    return s;
}

QSize Tx11CustomLabel::minimumSizeHint() const
{
    // A wrapping label may be squeezed to any width and one line of height; without wrapping the
    // full text is the minimum.
    if (wordWrap())
        return QSize(0, QFontMetrics(font()).height());
    return sizeHint();
}

void Tx11CustomLabel::AdjustBounds()
{
    // Layouts are told even when the label does not size itself; the direct resize below is for
    // auto-sized labels.
    updateGeometry();
    if (!m_autoSize)
        return;
    const QSize s = sizeHint();
    // A right-justified label (in its reading direction) keeps its right edge.
    const bool rightEdge = (m_alignment & Qt::AlignRight) ? !isRightToLeft() : (m_alignment & Qt::AlignLeft) && isRightToLeft();
    if (rightEdge && !parentWidget()) {
        resize(s);
    } else if (rightEdge) {
        // QRect::right() is the last column inside, hence the + 1. A label at x = 100 and 50 wide
        // has right = 149; growing to 80 moves it to x = 70, and it still ends at column 149.
        const int right = geometry().right();
        setGeometry(right - s.width() + 1, y(), s.width(), s.height());
    } else {
        resize(s);
    }
}

// Paints text with the font, enabled state and palette of w. The copies for the effect go first
// and the text itself last, so it stays on top. shadowPos counts only for TxShadow; a negative
// value puts the shadow above and to the left.
void DrawStyledText(QPainter& p, const QWidget& w, const QRect& r, int flags, const QString& text, TxTextStyle style,
                    const QColor& shade, int shadowPos)
{
    p.setFont(w.font());
    // Disabled text ignores style and shade: a light copy one pixel down and right under a dark
    // one looks engraved. The Active group is named because the palette would otherwise supply the
    // disabled colours.
    if (!w.isEnabled()) {
        p.setPen(w.palette().color(QPalette::Active, QPalette::Light));
        p.drawText(r.translated(1, 1), flags, text);
        p.setPen(w.palette().color(QPalette::Active, QPalette::Dark));
        p.drawText(r, flags, text);
        return;
    }
    if (style == Tx3D) {
        p.setPen(QColor(255, 255, 255));
        p.drawText(r.translated(-1, -1), flags, text);
        p.setPen(shade);
        p.drawText(r.translated(1, 1), flags, text);
    } else if (style == TxShadow) {
        p.setPen(shade);
        p.drawText(r.translated(shadowPos, shadowPos), flags, text);
    }
    p.setPen(w.palette().color(QPalette::WindowText));
    p.drawText(r, flags, text);
}

// Only the painted string goes through IsolateLatinRuns; text() and the measurement in sizeHint
// keep the plain one.
QString Tx11CustomLabel::ShownText() const
{
    return isRightToLeft() ? IsolateLatinRuns(GetLabelText()) : GetLabelText();
}

void Tx11CustomLabel::DoDrawText(QPainter& p, const QRect& r, int flags) const
{
    DrawStyledText(p, *this, r, flags, ShownText(), m_textStyle, m_textShade, m_shadowPos);
}

// Replaces QLabel's painting entirely, so the background, the rectangle and the text are drawn
// here in that order.
void Tx11CustomLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_transparent)
        p.fillRect(rect(), m_color);
    if (m_showRect) {
        QPen pen(m_rectColor);
        pen.setStyle(m_rectStyle);
        // Width 0 is a cosmetic pen, one pixel wide under any scaling of the painter.
        pen.setWidth(0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A stroked rectangle reaches one pixel past its width and height, so it is made smaller
        // by one to keep the right and bottom lines inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    DoDrawText(p, TextRect(), drawFlags());
}

void Tx11CustomLabel::mousePressEvent(QMouseEvent* event)
{
    if (m_movable && event->button() == Qt::LeftButton) {
        // m_dragging is set only for the fallback; when the system runs the move, the handlers
        // below stay out of it. The offset is the pointer's distance from the window's frame
        // corner: a press at (510, 320) on a frame at (500, 300) stores (10, 20), and a pointer at
        // (560, 330) then moves the window to (550, 310).
        if (!StartWindowDrag(this)) {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        }
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void Tx11CustomLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QLabel::mouseMoveEvent(event);
}

void Tx11CustomLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_dragging = false;
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void Tx11CustomLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void Tx11CustomLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

// ---------------------------------------------------------------------------------------------------
// Tx11CustomPanel

Tx11CustomPanel::Tx11CustomPanel(QWidget* parent)
    : QFrame(parent)
{
    init(QStringLiteral("أكتب العنوان"), QStringLiteral("Type the caption"));
}

Tx11CustomPanel::Tx11CustomPanel(const QString& captionA, const QString& captionE, QWidget* parent)
    : QFrame(parent)
{
    init(captionA, captionE);
}

void Tx11CustomPanel::init(const QString& captionA, const QString& captionE)
{
    // The panel is still hidden, so Qt holds the resize event back. That matters because
    // resizeEvent uses m_label, which is created a few lines further down.
    resize(185, 41);
    m_colorFrom = FromTColor(0xF0FFFF);
    m_colorTo = FromTColor(0xCAD0D4);
    // The panel owns the label as its child. The label inherits the panel's layout direction and
    // swaps its caption in its own changeEvent, so the panel needs no handler for that.
    m_label = new Tx11CustomLabel(this);
    m_label->setObjectName(QStringLiteral("CaptionLabel"));
    m_label->set_Alignment(Qt::AlignHCenter);
    m_label->set_Transparent(true);
    m_label->set_Color(FromTColor(0xC0C0C0));
    // Replaces the text colour the label set for itself with the panel's.
    SetTextColor(m_label, palette().color(QPalette::WindowText));
    m_label->set_Captions(captionA, captionE);
    m_label->lower();
    relayout();
}

// Places the caption inside bevels and border. With a raised outer bevel of width 1, a border of 3
// and no inner bevel the margin is 1 + 3 + 0 = 4. paintEvent shrinks its rectangle by the same
// amounts, so the two must change together.
void Tx11CustomPanel::relayout()
{
    auto bevel = [this](TBevelCut c) { return c == bvNone ? 0 : m_bevelWidth; };
    const int m = bevel(m_bevelOuter) + m_borderWidth + bevel(m_bevelInner);
    setContentsMargins(m, m, m, m);
    m_label->setGeometry(contentsRect());
    // Keeps the caption beneath the other children, so it does not cover controls placed on the
    // panel.
    m_label->lower();
    update();
}

void Tx11CustomPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The label is in no layout, so it has to follow the panel's size by hand.
    m_label->setGeometry(contentsRect());
}

void Tx11CustomPanel::set_Caption_a(const QString& s)
{
    m_label->set_Caption_a(s);
    update();
}

void Tx11CustomPanel::set_Caption_e(const QString& s)
{
    m_label->set_Caption_e(s);
    update();
}

void Tx11CustomPanel::set_Captions(const QString& captionA, const QString& captionE)
{
    m_label->set_Captions(captionA, captionE);
    update();
}

void Tx11CustomPanel::set_Font_a(const QFont& f)
{
    m_label->set_Font_a(f);
}

void Tx11CustomPanel::set_Font_e(const QFont& f)
{
    m_label->set_Font_e(f);
}

void Tx11CustomPanel::set_ShowCaption(bool on)
{
    m_showCaption = on;
    m_label->setVisible(on);
    update();
}

void Tx11CustomPanel::set_VerticalAlignment(Qt::Alignment vertical)
{
    // Top wins when both flags are given; a value with neither flag centres the caption.
    m_label->set_Layout(vertical & Qt::AlignTop ? tlTop : vertical & Qt::AlignBottom ? tlBottom : tlCenter);
    update();
}

void Tx11CustomPanel::set_GradFill(bool on)
{
    if (on == m_gradFill)
        return;
    m_gradFill = on;
    // The gradient and the parent's background exclude each other. Switching the gradient off does
    // not bring the parent's background back; the panel then fills with Color().
    if (on)
        m_parentBackground = false;
    update();
}

void Tx11CustomPanel::set_ColorFrom(const QColor& color)
{
    if (color == m_colorFrom)
        return;
    m_colorFrom = color;
    update();
}

void Tx11CustomPanel::set_ColorTo(const QColor& color)
{
    if (color == m_colorTo)
        return;
    m_colorTo = color;
    update();
}

void Tx11CustomPanel::set_Direction(TxGradDir direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    update();
}

void Tx11CustomPanel::set_Color(const QColor& color)
{
    m_color = color;
    update();
}

// Until set_Color is called the panel follows the window colour of its palette, including later
// palette changes.
QColor Tx11CustomPanel::Color() const
{
    return m_color ? *m_color : palette().color(QPalette::Window);
}

void Tx11CustomPanel::set_ParentBackground(bool on)
{
    // Ignored while the gradient is on, which keeps the two from being set together.
    if (on && m_gradFill)
        return;
    m_parentBackground = on;
    update();
}

void Tx11CustomPanel::set_BevelOuter(TBevelCut cut)
{
    m_bevelOuter = cut;
    relayout();
}

void Tx11CustomPanel::set_BevelInner(TBevelCut cut)
{
    m_bevelInner = cut;
    relayout();
}

void Tx11CustomPanel::set_BevelWidth(int width)
{
    // A bevel is at least one pixel wide; bvNone is the way to have none.
    m_bevelWidth = std::max(1, width);
    relayout();
}

void Tx11CustomPanel::set_BorderWidth(int width)
{
    m_borderWidth = std::max(0, width);
    relayout();
}

// Draws one bevel and shrinks r to what lies inside, ready for the next layer. Raised has the
// light colour at the top left and lowered has it at the bottom right; a remaining style other
// than bvNone takes up the width without drawing.
void Tx11CustomPanel::drawBevel(QPainter& p, QRect& r, TBevelCut cut) const
{
    if (cut == bvNone)
        return;
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    if (cut == bvRaised)
        T11_Controls_Labels_detail::frame3D(p, r, light, dark, m_bevelWidth);
    else if (cut == bvLowered)
        T11_Controls_Labels_detail::frame3D(p, r, dark, light, m_bevelWidth);
    else
        r.adjust(m_bevelWidth, m_bevelWidth, -m_bevelWidth, -m_bevelWidth);
}

void Tx11CustomPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    // The gradient comes before the plain colour, and with the parent's background nothing is
    // filled. The bevels go on top of the fill, and the border between them is only skipped, so
    // the fill shows there.
    if (m_gradFill)
        FillGradient(p, width(), height(), m_colorFrom, m_colorTo, m_direction);
    else if (!m_parentBackground)
        p.fillRect(r, Color());
    drawBevel(p, r, m_bevelOuter);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    drawBevel(p, r, m_bevelInner);
}

void Tx11CustomPanel::mousePressEvent(QMouseEvent* event)
{
    // The flag lives in the label, which drags the window itself when the press lands on it. This
    // handler serves presses that reach the panel, such as those on the bevel or when the caption
    // is hidden, with the same fallback as the label.
    if (m_label->Movable() && event->button() == Qt::LeftButton) {
        if (!StartWindowDrag(this)) {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        }
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void Tx11CustomPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void Tx11CustomPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
