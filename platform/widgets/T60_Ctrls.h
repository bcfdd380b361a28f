#pragma once
// Unit T60_Ctrls: the older bilingual controls still on a few windows: Tx60CheckBox and Tx60ColorButton
// (a push button painted with its own background, text and hover colours, with a hot key). The English
// font of these controls starts bold. Their anchors mirrored themselves on a direction change; windows
// built with layouts are mirrored by Qt, so `_ChangeAnchors` is kept as a setting only.

#include "T11_Controls_Buttons.h"

#include <QCheckBox>
#include <QPointer>

#include "T60_Classes.h"

class Tx60CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit Tx60CheckBox(QWidget* parent = nullptr);
    Tx60CheckBox(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_ChangeAnchors(bool on) { m_changeAnchors = on; }
    bool ChangeAnchors() const { return m_changeAnchors; }
    QString About() const;

    void set_Control(QWidget* control);
    QWidget* Control() const { return m_control; }
    // Registers the box's "checked" property with the store.
    void set_DataStore(Tx60DataStore* store);
    Tx60DataStore* DataStore() const { return m_dataStore; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void init();
    TxBiPair m_pair;
    bool m_changeAnchors = true;
    QPointer<QWidget> m_control;
    QPointer<Tx60DataStore> m_dataStore;
};

class Tx60ColorButton : public TxBiButton<QPushButton> {
    Q_OBJECT
public:
    explicit Tx60ColorButton(QWidget* parent = nullptr);
    Tx60ColorButton(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_BackColor(const QColor& c);
    void set_ForeColor(const QColor& c);
    void set_HoverColor(const QColor& c);
    QColor BackColor() const { return m_backColor; }
    QColor ForeColor() const { return m_foreColor; }
    QColor HoverColor() const { return m_hoverColor; }
    void set_FocusControl(QWidget* w) { m_focusControl = w; }
    QWidget* FocusControl() const { return m_focusControl; }
    void set_ChangeAnchors(bool on) { m_changeAnchors = on; }
    QString About() const;
    void set_ModalResult(int result) { m_modalResult = result; }
    int ModalResult() const { return m_modalResult; }

    // Takes the focus off the focused control, then opens the popup menu or clicks once (closing a dialog
    // with the button's modal result).
    void Click();
    void HotKeyDown() override { Click(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void init();
    QColor m_backColor;
    QColor m_foreColor;
    QColor m_hoverColor;
    QColor m_savedBack;
    bool m_hovering = false;
    bool m_changeAnchors = true;
    int m_modalResult = mrNone;
    QPointer<QWidget> m_focusControl;
};
