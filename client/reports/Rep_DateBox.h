#pragma once
// The date boxes of the report criteria windows (customer statement, money
// transactions): an edit with a calendar button. A date is typed (digits of
// either keyboard, with or without the separators / - .) or picked from the
// calendar; Space opens the calendar as the button does, Delete empties the box
// (an empty box drops its date condition), and other typed characters are
// dropped except those the window allows. A box left with no date in it says
// so and takes the focus back.

#include "T11_Controls_Edits.h"

class TRepDateBox : public Tx11EditButton {
    Q_OBJECT
public:
    // AllowedTyped: the printable characters that may still be typed.
    explicit TRepDateBox(const QString& AllowedTyped, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_allowed;
};

// "7 / 3 / 2024" (the form the boxes show, DateIntToDMYText) or any day,
// month and year separated by "/", "-" or ".", with blanks around them, or
// eight digits ddmmyyyy, in the digits of either keyboard, as a Gregorian
// integer date. Throws EConvertError "'<text>' is not a valid date" for
// anything else.
int RepBoxTextToDate(const QString& Text);

// The workstation's date in the short format the system uses ("dd/MM/yyyy").
QString RepTodayShortText();
