#pragma once
// The older integer date and time fields (unit T60_Classes) of one report window: the same
// storage as the T11 fields, with their own, simpler text rules and English messages. The date
// field is the T11 one with the older rules; the parsing is the T11 field's.

#include "Field.h"
#include "T11_dbControls_Fields.h"

#include <QDate>
#include <QTime>

// The Tx11 date field read with the older rules: only three numbers of Latin digits, years 1300..1500
// taken as Hijri, the refusals of the Tx11 field (which say the form wanted), and an empty typed
// text makes the field null without a word.
class Tx60DateField : public Tx11DateField {
    Q_OBJECT
public:
    explicit Tx60DateField(const QString& name);

    // "" makes the field null. Otherwise three numbers day, month, year; year 1900..2100 or
    // 1300..1500; a Hijri day above 30 raises InvalidHijriDateText(), anything else that is no
    // date InvalidDateText().
    void setAsString(const QString& text) override;
    void setText(const QString& text) override { setAsString(text); }
    bool isValidChar(QChar c) const override;
};

class Tx60TimeField : public Field {
    Q_OBJECT
public:
    explicit Tx60TimeField(const QString& name);

    // Midnight when null or no time.
    QTime asTime() const;
    void setAsTime(const QTime& time);

    // "" when null, else "hh:mm".
    QString asString() const override;
    // "" makes the field null. Otherwise hours and minutes separated by ":" or ".", a missing
    // or non-numeric part counting as 0 ("9" is 9:00); out of range: "Invalid Time value.".
    void setAsString(const QString& text) override;
    QString displayText() const override { return asString(); }
    QString text() const override { return asString(); }
    bool isValidChar(QChar c) const override;
    bool takesNumberText() const override { return false; }
};
