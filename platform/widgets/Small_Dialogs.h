#pragma once
// The small dialogs the client opens: TFormAskFor (one value), TAskForRangeF (two dates) and the about box
// TAppAbout. The progress window is in Progress_Bar.h.

#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <functional>

class TFormAskFor : public TxDialog {
    Q_OBJECT
public:
    explicit TFormAskFor(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Label* Prompt_1;
    Tx11Edit* F1;
    Tx11SpeedButton* btnOk;
    Tx11SpeedButton* btnCancel;
    bool AllowEmpty = false;

    // OK: the edit takes the focus; a blank value without AllowEmpty shows message 1 and the dialog stays.
    void btnOkClick();
};

// Asks for one value: on OK, Value takes the edit's text and the result is true; otherwise Value stays.
bool AskFor(const QString& Caption, const QString& Prompt, QString& Value, bool AllowEmpty);

class TAskForRangeF : public TxDialog {
    Q_OBJECT
public:
    explicit TAskForRangeF(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11EditButton* xDateFrom;
    Tx11EditButton* xDateTo;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;
    int DateFrom = 0;
    int DateTo = 0;

    // The edits' text for a date: "yyyy/mm/dd" in Arabic, "dd/mm/yyyy" in English.
    static QString DateText(int date, bool arabic);
    void ShowDates();
};

// Asks for a range of dates, both today at first; on OK stores them (yyyymmdd) and returns true. The start
// is not checked against the end.
bool AskForRange(int& DateFrom, int& DateTo);

class TAppAbout : public TxDialog {
    Q_OBJECT
public:
    // Create: the box keeps VersionText and shows "Ver: " + it ("الإصدار: " in Arabic).
    explicit TAppAbout(const QString& VersionText, QWidget* parent = nullptr);

    // The older name: a new box owned by the application, freed when closed; the caller shows it with
    // exec().
    static TAppAbout* ShowAppAbout(const QString& sVer);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11Label* xappName;
    Tx11Label* Info1;
    Tx11Label* LVer;
    Tx11BitBtn* btnOk;
    QString Version;
};

// Tests and scripted start-ups answer these dialogs without a person: each handler replaces its dialog
// (an empty handler restores it); the setters return the handler they replaced.
using TxAskForHandler = std::function<bool(const QString& Caption, const QString& Prompt, QString& Value, bool AllowEmpty)>;
using TxAskForRangeHandler = std::function<bool(int& DateFrom, int& DateTo)>;
TxAskForHandler SetAskForHandler(TxAskForHandler handler);
TxAskForRangeHandler SetAskForRangeHandler(TxAskForRangeHandler handler);
