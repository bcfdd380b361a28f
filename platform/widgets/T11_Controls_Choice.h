#pragma once
// Bilingual check box, radio button and group box. A check box or radio button may name a linked control
// (`_Control`) that is enabled exactly while it is checked.

#include "T11_Controls_Labels.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>

enum TxCheckBoxStyles { cbsStyle_1, cbsStyle_2, cbsStyle_3, cbsStyle_4 };

// clicked() is OnClick: it fires for the mouse and Space, never for set_Checked.
class Tx11CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit Tx11CheckBox(QWidget* parent = nullptr);
    Tx11CheckBox(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    bool Checked() const { return isChecked(); }
    // Changes the state and the linked control without OnClick; the same value again does nothing.
    void set_Checked(bool on) { setChecked(on); }
    void set_Control(QWidget* control);
    QWidget* Control() const { return m_control; }

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);

    // The box's picture (four styles, 16 × 16, at the leading edge) and the caption's text style; each
    // setter repaints. The caption is embossed when the box is disabled.
    void set_Style(TxCheckBoxStyles style) { m_style = style; update(); }
    TxCheckBoxStyles Style() const { return m_style; }
    void set_TextStyle(TxTextStyle style) { m_textStyle = style; update(); }
    TxTextStyle TextStyle() const { return m_textStyle; }
    void set_TextShade(const QColor& c) { m_textShade = c; update(); }
    QColor TextShade() const { return m_textShade; }
    void set_TextShadowPos(int pixels) { m_shadowPos = pixels; update(); }
    int TextShadowPos() const { return m_shadowPos; }

    // The picture of a style and state: "CheckBox<n>_ON" / "_OFF".
    static QPixmap Picture(TxCheckBoxStyles style, bool checked);
    // Where the picture and the caption go in the box's rectangle.
    QRect PictureRect() const;
    QRect TextRect() const;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The whole box answers the mouse, its caption too.
    bool hitButton(const QPoint& pos) const override;

private:
    void init();
    void applyDirection();

    TxBiPair m_pair;
    QPointer<QWidget> m_control;
    TxCheckBoxStyles m_style = cbsStyle_1;
    TxTextStyle m_textStyle = TxNormal;
    QColor m_textShade = QColor(0x80, 0x80, 0x80);
    int m_shadowPos = 1;
};

class Tx11RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit Tx11RadioButton(QWidget* parent = nullptr);
    Tx11RadioButton(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_Checked(bool on) { setChecked(on); }
    void set_Control(QWidget* control);
    QWidget* Control() const { return m_control; }

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);

protected:
    void changeEvent(QEvent* event) override;

private:
    void init();

    TxBiPair m_pair;
    QPointer<QWidget> m_control;
};

class Tx11GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit Tx11GroupBox(QWidget* parent = nullptr);
    Tx11GroupBox(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);

protected:
    void changeEvent(QEvent* event) override;

private:
    TxBiPair m_pair;
};
