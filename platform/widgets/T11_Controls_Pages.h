#pragma once
// The page control with bilingual tab captions: each Tx11TabSheet carries its caption pair and updates its
// tab when the language changes.

#include "T11_Controls_Pair.h"

#include <QTabWidget>

class Tx11PageControl;

class Tx11TabSheet : public QWidget {
    Q_OBJECT
public:
    explicit Tx11TabSheet(QWidget* parent = nullptr);
    // A sheet added as the last page of pageControl.
    Tx11TabSheet(const QString& captionA, const QString& captionE, Tx11PageControl* pageControl);

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    // The sheet's font applies to its controls that use their parent's font.
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);
    QString Caption() const { return m_caption; }

    Tx11PageControl* PageControl() const;
    void set_PageControl(Tx11PageControl* pageControl);
    int PageIndex() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void setCaption(const QString& caption);
    TxBiPair m_pair;
    QString m_caption;
};

class Tx11PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit Tx11PageControl(QWidget* parent = nullptr);

    Tx11TabSheet* ActivePage() const;
    // Makes the sheet active; a sheet of another page control, or none, changes nothing.
    void set_ActivePage(Tx11TabSheet* sheet);
    int PageCount() const { return count(); }
    Tx11TabSheet* Pages(int index) const;
};
