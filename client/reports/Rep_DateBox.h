#pragma once
// The date boxes of the report criteria windows (customer statement, money
// transactions): an edit with a calendar button that the user fills only
// through the calendar. Space opens the calendar as the button does, Delete
// and Backspace empty the box (an empty box drops its date condition), and
// typed characters are dropped except those the window allows.

#include "T11_Controls_Edits.h"

class TRepDateBox : public Tx11EditButton {
    Q_OBJECT
public:
    // AllowedTyped: the printable characters that may still be typed.
    explicit TRepDateBox(const QString& AllowedTyped, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_allowed;
};

// "7 / 3 / 2024" (the form the boxes show, DateIntToDMYText) or any day,
// month and year separated by "/", "-" or ".", with blanks around them, as a
// Gregorian integer date. Throws EConvertError "'<text>' is not a valid date"
// for anything else.
int RepBoxTextToDate(const QString& Text);

// The workstation's date in the short format the system uses ("dd/MM/yyyy").
QString RepTodayShortText();
