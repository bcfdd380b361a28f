#pragma once
// The date boxes of the report criteria windows (customer statement, money
// transactions): an edit with a calendar button. Space opens the calendar as the
// button does, Delete empties the box (an empty box drops its date condition).
// A box that takes typed dates (TypedDates::Taken) takes digits of either
// keyboard, with or without the separators / - ., and the characters the window
// allows (eight digits ddmmyyyy too); a box left with no date in it says so once,
// after the click that left it (not when the clerk is back in it typing), and
// takes the focus back; OK says so through Check instead. A box
// whose dates are picked only (TypedDates::Picked, the customer statement) drops
// every typed character except those the window allows, and Backspace empties it
// too; nothing can be pasted or dropped into it.

#include "T11_Controls_Edits.h"

class TRepDateBox : public Tx11EditButton {
    Q_OBJECT
public:
    enum class TypedDates { Taken, Picked };
    // AllowedTyped: the printable characters that may still be typed.
    explicit TRepDateBox(const QString& AllowedTyped, TypedDates Typed = TypedDates::Taken, QWidget* parent = nullptr);
    // Before the window uses the date: a box that holds something that is no
    // date takes the focus and says so (the box's own words, in the interface's
    // language), then EAbort; what leaving it had still to say is said here.
    void Check();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool holdsNoDate() const;

    QString m_allowed;
    TypedDates m_typed;
    bool m_refusalPending = false;
};

// "7 / 3 / 2024" (the form the boxes show, DateIntToDMYText) or any day,
// month and year separated by "/", "-" or ".", with blanks around them, or
// eight digits ddmmyyyy, in the digits of either keyboard, as a Gregorian
// integer date. Throws EConvertError "'<text>' is not a valid date" for
// anything else.
int RepBoxTextToDate(const QString& Text);

// The workstation's date in the short format the system uses ("dd/MM/yyyy").
QString RepTodayShortText();
