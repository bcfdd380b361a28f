#pragma once
// Labels and panels: Tx11Label (a label that paints its own text styles, frame and fill) and Tx11Panel
// (a panel whose caption is an inner Tx11Label, with bevels and a gradient fill), plus FillGradient.

#include "T11_Controls_Pair.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <vector>

class QPainter;

enum TxTextStyle { TxNormal, Tx3D, TxShadow };

// The caption of a label or check box in its text style: disabled, embossed (highlight offset by one,
// shadow colour on top); Tx3D, white up-left and Shade down-right under the text; TxShadow, Shade offset
// by ShadowPos under the text; then the text in the widget's font colour.
void DrawStyledText(QPainter& p, const QWidget& w, const QRect& r, int flags, const QString& text, TxTextStyle style,
                    const QColor& shade, int shadowPos);

enum TxGradDir {
    TxTopToBottom, TxBottomToTop, TxLeftToRight, TxRightToLeft, TxEdgesToCenter, TxCenterToEdges,
    TxHCenterToEdges, TxEdgesToHCenter, TxVCenterToEdges, TxEdgesToVCenter, TxTopLeft, TxBottomLeft,
    TxTopRight, TxBottomRight, TxEllipticIn, TxEllipticOut
};

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// One shape of a gradient fill, in painting order.
struct TxGradientShape {
    QRect rect;       // the filled area (right and bottom exclusive, as the stored layouts give them)
    bool ellipse = false;
    QColor color;
};

// The shapes FillGradient paints: 255 colour steps from ColorFrom to ColorTo (or the reverse, by direction)
// over the rectangle (0, 0, Width, Height). A direction outside the enumeration gives no shapes.
std::vector<TxGradientShape> GradientSteps(int Width, int Height, const QColor& ColorFrom,
                                           const QColor& ColorTo, int Direction);
void FillGradient(QPainter& Canvas, int Width, int Height, const QColor& ColorFrom, const QColor& ColorTo,
                  int Direction);

class Tx11CustomLabel : public QLabel {
    Q_OBJECT
public:
    explicit Tx11CustomLabel(QWidget* parent = nullptr);
    Tx11CustomLabel(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    // The pair (the shown text and font come only from it).
    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_Captions(const QString& captionA, const QString& captionE);

    // Horizontal alignment (left/right follow the reading direction) and vertical layout.
    void set_Alignment(Qt::Alignment horizontal);
    Qt::Alignment Alignment() const { return m_alignment; }
    void set_Layout(TTextLayout layout);
    TTextLayout Layout() const { return m_layout; }
    void set_AutoSize(bool on);
    bool AutoSize() const { return m_autoSize; }
    void set_WordWrap(bool on);
    void set_ShowAccelChar(bool on);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void set_FocusControl(QWidget* control) { setBuddy(control); }
    void set_Transparent(bool on);
    bool Transparent() const { return m_transparent; }
    void set_Color(const QColor& color);
    QColor Color() const { return m_color; }
    void set_FontColor(const QColor& color) { SetTextColor(this, color); }

    void set_TextStyle(TxTextStyle style);
    TxTextStyle TextStyle() const { return m_textStyle; }
    void set_TextShade(const QColor& color);
    void set_TextShadowPos(int pixels);
    void set_Rectangle(bool on);
    bool Rectangle() const { return m_showRect; }
    void set_RectColor(const QColor& color);
    void set_RectStyle(Qt::PenStyle style);
    void set_Movable(bool on) { m_movable = on; }
    bool Movable() const { return m_movable; }

    // The text to draw; the data-aware label shows its field's text instead.
    virtual QString GetLabelText() const;
    // What is drawn: that text, with its Latin runs isolated where the label reads right to left (a name
    // ending in a point keeps the point at its end).
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The area the text is drawn into (inside the frame when `_Rectangle`).
    QRect TextRect() const;

signals:
    void mouseEntered();  // OnMouseEnter
    void mouseLeft();     // OnMouseLeave

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    void DoDrawText(QPainter& painter, const QRect& rect, int flags) const;
    void AdjustBounds();
    void ApplyDirection();

    friend class Tx11CustomPanel;

private:
    void init();
    int drawFlags() const;

    TxBiPair m_pair;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    TTextLayout m_layout = tlCenter;
    bool m_autoSize = false;
    bool m_showAccelChar = true;
    bool m_transparent = false;
    QColor m_color;
    TxTextStyle m_textStyle = TxNormal;
    QColor m_textShade{0x80, 0x80, 0x80};
    int m_shadowPos = 1;
    bool m_showRect = false;
    QColor m_rectColor{0, 0, 0};
    Qt::PenStyle m_rectStyle = Qt::SolidLine;
    bool m_movable = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

class Tx11Label : public Tx11CustomLabel {
    Q_OBJECT
public:
    using Tx11CustomLabel::Tx11CustomLabel;
};

// Starts dragging the window of w with the mouse (a movable label or panel): the window manager moves it
// where it can; otherwise the caller moves the window itself while the button is held.
bool StartWindowDrag(QWidget* w);

class Tx11CustomPanel : public QFrame {
    Q_OBJECT
public:
    explicit Tx11CustomPanel(QWidget* parent = nullptr);
    Tx11CustomPanel(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    Tx11CustomLabel* CaptionLabel() const { return m_label; }

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_label->Caption_a(); }
    QString Caption_e() const { return m_label->Caption_e(); }
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);
    void set_ShowCaption(bool on);
    bool ShowCaption() const { return m_showCaption; }
    void set_TextStyle(TxTextStyle style) { m_label->set_TextStyle(style); }
    void set_TextShade(const QColor& color) { m_label->set_TextShade(color); }
    void set_TextShadowPos(int pixels) { m_label->set_TextShadowPos(pixels); }
    void set_Movable(bool on) { m_label->set_Movable(on); }
    bool Movable() const { return m_label->Movable(); }
    void set_TextTransparent(bool on) { m_label->set_Transparent(on); }
    void set_TextBackColor(const QColor& color) { m_label->set_Color(color); }
    void set_FontColor(const QColor& color) { m_label->set_FontColor(color); }
    // Vertical place of the caption (Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom).
    void set_VerticalAlignment(Qt::Alignment vertical);
    void set_Alignment(Qt::Alignment horizontal) { m_label->set_Alignment(horizontal); }

    void set_GradFill(bool on);
    bool GradFill() const { return m_gradFill; }
    void set_ColorFrom(const QColor& color);
    void set_ColorTo(const QColor& color);
    void set_Direction(TxGradDir direction);
    QColor ColorFrom() const { return m_colorFrom; }
    QColor ColorTo() const { return m_colorTo; }
    TxGradDir Direction() const { return m_direction; }

    void set_Color(const QColor& color);
    QColor Color() const;
    // True: the panel does not fill its interior and shows its parent's background. A panel with a gradient
    // refuses it.
    void set_ParentBackground(bool on);
    bool ParentBackground() const { return m_parentBackground; }

    void set_BevelOuter(TBevelCut cut);
    void set_BevelInner(TBevelCut cut);
    void set_BevelWidth(int width);
    void set_BorderWidth(int width);
    TBevelCut BevelOuter() const { return m_bevelOuter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void init(const QString& captionA, const QString& captionE);
    void relayout();
    void drawBevel(QPainter& p, QRect& r, TBevelCut cut) const;

    Tx11CustomLabel* m_label = nullptr;
    bool m_showCaption = true;
    bool m_gradFill = false;
    QColor m_colorFrom;
    QColor m_colorTo;
    TxGradDir m_direction = TxTopToBottom;
    std::optional<QColor> m_color;
    bool m_parentBackground = false;
    TBevelCut m_bevelOuter = bvRaised;
    TBevelCut m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

class Tx11Panel : public Tx11CustomPanel {
    Q_OBJECT
public:
    using Tx11CustomPanel::Tx11CustomPanel;
};
