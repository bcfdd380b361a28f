/*
 * Builds three dialogs in code: one asks for a text value, one for two dates, and one shows the
 * program's name and version. AskFor and AskForRange first look for an installed handler and
 * return its answer without creating a window; otherwise they run the dialog and copy the input
 * out only when it ends with mrOk. The handlers live in two function-local statics, which the
 * setters at the end swap. Each constructor creates its widgets and callbacks first and calls
 * Fx->Loaded() last. The date and about boxes fill their texts in Fx->BeforeOpen, so these reflect
 * the state at opening, not at construction.
 */
#include "Small_Dialogs.h"

#include "Form_Calendar.h"
#include "T11.h"
#include "T11_Dates.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace Small_Dialogs_detail {

TxAskForHandler& askForHandler()
{
    // Built on first use, so a handler can be set even while other files' statics are still being
    // initialised. The returned reference serves both the call in AskFor and the swap in
    // SetAskForHandler.
    static TxAskForHandler h;
    return h;
}

TxAskForRangeHandler& askForRangeHandler()
{
    static TxAskForRangeHandler h;
    return h;
}

// A title panel for a window without a title bar: the window is dragged by it.
Tx11Panel* titlePanel(QWidget* parent, const QString& captionA, const QString& captionE)
{
    auto* p = new Tx11Panel(captionA, captionE, parent);
    p->setObjectName(QStringLiteral("TitlePanel"));
    p->setFixedHeight(26);
    p->set_GradFill(true);
    p->set_ColorFrom(FromTColor(0xFFFFFF));
    p->set_ColorTo(FromTColor(0xF0F0F0));
    p->set_Movable(true);
    // font() gives a read-only reference, so bold is set on a copy. Only the caption label
    // receives it; the panel's own font stays as it is.
    QFont f = p->font();
    f.setBold(true);
    p->CaptionLabel()->setFont(f);
    return p;
}

}  // namespace Small_Dialogs_detail

// ---------------------------------------------------------------------------------------------------

TFormAskFor::TFormAskFor(QWidget* parent)
    : TxDialog(parent)
{
    setObjectName(QStringLiteral("FormAskFor"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    // No FoAutoFree here, unlike the two dialogs below: AskFor keeps this one on the stack, where
    // the scope ends its life, and freeing itself as well would destroy it twice.
    Fx->Options = FoAutoCenter | FoSavePosition;
    // btnOkClick fetches this text with GetStr(1), so the number must stay the same in both
    // places.
    Fx->BiStrings.Add(1, QStringLiteral("من فضلك أدخل البيانات المطلوبة أو إضغط مفتاح [إهمال]."),
                      QStringLiteral("Please enter specified data or press [Cancel] button."), RaAbort);

    auto* layout = new QVBoxLayout(this);
    Prompt_1 = new Tx11Label(this);
    Prompt_1->setObjectName(QStringLiteral("Prompt_1"));
    Prompt_1->set_Transparent(true);
    Prompt_1->set_WordWrap(true);
    F1 = new Tx11Edit(this);
    F1->setObjectName(QStringLiteral("F1"));
    F1->set_FixedSize(3);
    layout->addWidget(Prompt_1);
    layout->addWidget(F1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    btnOk = new Tx11SpeedButton(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11SpeedButton(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11SpeedButton* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(80);
        bar->addWidget(b);
    }
    layout->addLayout(bar);
    // btnOkClick can leave through ShowErrorAndAbort, and an exception must not travel through
    // Qt's signal delivery, so the call is wrapped. Cancel only calls done() and needs no wrapper.
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    Fx->Loaded();
}

void TFormAskFor::btnOkClick()
{
    // The focus moves before the check, so after a refusal the user is already in the field that
    // has to be filled.
    F1->setFocus(Qt::OtherFocusReason);
    // Trimming is for the test only. Three blanks count as empty and are refused, while " 12 "
    // passes and AskFor returns it with its blanks.
    if (!AllowEmpty && F1->text().trimmed().isEmpty())
        ShowErrorAndAbort(Fx->GetStr(1));
    done(mrOk);
}

bool AskFor(const QString& Caption, const QString& Prompt, QString& Value, bool AllowEmpty)
{
    // The handler gets the caller's Value by reference and its result is passed on as it is, so
    // leaving Value alone on false is up to the handler.
    if (const auto& handler = Small_Dialogs_detail::askForHandler())
        return handler(Caption, Prompt, Value, AllowEmpty);
    TFormAskFor dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Caption);
    // The caller gives one prompt text, so it is used for both languages.
    dialog.Prompt_1->set_Captions(Prompt, Prompt);
    dialog.F1->setText(Value);
    dialog.AllowEmpty = AllowEmpty;
    if (dialog.exec() != mrOk)
        return false;
    Value = dialog.F1->text();
    return true;
}

// ---------------------------------------------------------------------------------------------------

TAskForRangeF::TAskForRangeF(QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AskForRangeF"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    // With FoAutoFree the dialog must be created with new, as AskForRange does.
    Fx->Options = FoAutoCenter | FoAutoFree;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 6);
    TitlePanel = Small_Dialogs_detail::titlePanel(this, QStringLiteral("الفترة"), QStringLiteral("Date range"));
    layout->addWidget(TitlePanel);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 6, 10, 6);
    auto* lFrom = new Tx11Label(QStringLiteral("من :"), QStringLiteral("From"), this);
    auto* lTo = new Tx11Label(QStringLiteral("إلى"), QStringLiteral("To"), this);
    xDateFrom = new Tx11EditButton(this);
    xDateTo = new Tx11EditButton(this);
    xDateFrom->setObjectName(QStringLiteral("xDateFrom"));
    xDateTo->setObjectName(QStringLiteral("xDateTo"));
    xDateFrom->Button()->setObjectName(QStringLiteral("btnDateFrom"));
    xDateTo->Button()->setObjectName(QStringLiteral("BtnDateTo"));
    for (Tx11Label* l : {lFrom, lTo})
        l->set_Transparent(true);
    for (Tx11EditButton* e : {xDateFrom, xDateTo}) {
        // The edits only display. DateFrom and DateTo hold the data and are changed through the
        // calendar, so the text never has to be parsed back into a date.
        e->set_Readonly(true);
        e->set_FixedSize(2);
    }
    grid->addWidget(lFrom, 0, 0);
    grid->addWidget(xDateFrom, 0, 1);
    grid->addWidget(lTo, 1, 0);
    grid->addWidget(xDateTo, 1, 1);
    layout->addLayout(grid);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_ModalResult(mrOk);
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11BitBtn(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_ModalResult(mrCancel);
    btnCancel->set_HotKey(VK::Escape);
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    bar->addSpacing(6);
    layout->addLayout(bar);

    // The calendar works on a copy, so the date and its edit change together, and only when Pick
    // returns true.
    auto pick = [this](int& date, Tx11EditButton* edit) {
        int d = date;
        if (TTFormCalendar::Pick(d, false)) {
            date = d;
            edit->setText(DateText(date, isRightToLeft()));
        }
    };
    // pick is captured by value: it is a local of the constructor, and a reference to it would
    // dangle by the time the button is clicked.
    xDateFrom->OnButtonClick = [this, pick](Tx11EditButton*) { pick(DateFrom, xDateFrom); };
    xDateTo->OnButtonClick = [this, pick](Tx11EditButton*) { pick(DateTo, xDateTo); };
    // The direction is set first because ShowDates picks the date format from isRightToLeft().
    // Both dates are overwritten with today, so values stored in them before opening are lost, and
    // the arguments of AskForRange are not used as a start.
    Fx->BeforeOpen = [this](QObject*, bool&) {
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        DateFrom = DateTo = DateToInt(QDate::currentDate());
        ShowDates();
    };
    Fx->Loaded();
}

// For 20240305 the decoded parts are 2024, 3 and 5. Zero padding makes them "2024", "03" and "05",
// giving "2024/03/05" when arabic is true and "05/03/2024" otherwise.
QString TAskForRangeF::DateText(int date, bool arabic)
{
    int y = 0, m = 0, d = 0;
    DecodeIntDate(date, y, m, d);
    if (arabic)
        return QStringLiteral("%1/%2/%3").arg(ZeroPad(4, y), ZeroPad(2, m), ZeroPad(2, d));
    return QStringLiteral("%1/%2/%3").arg(ZeroPad(2, d), ZeroPad(2, m), ZeroPad(4, y));
}

void TAskForRangeF::ShowDates()
{
    xDateFrom->setText(DateText(DateFrom, isRightToLeft()));
    xDateTo->setText(DateText(DateTo, isRightToLeft()));
}

bool AskForRange(int& DateFrom, int& DateTo)
{
    if (const auto& handler = Small_Dialogs_detail::askForRangeHandler())
        return handler(DateFrom, DateTo);
    // The dialog frees itself when closed (after exec returns, at the next event loop turn).
    auto* dialog = new TAskForRangeF(QApplication::activeWindow());
    const bool ok = dialog->exec() == mrOk;
    // The dates must be read here, before control returns to an event loop that could delete the
    // dialog. On any other result the caller's dates stay untouched.
    if (ok) {
        DateFrom = dialog->DateFrom;
        DateTo = dialog->DateTo;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------------

TAppAbout::TAppAbout(const QString& VersionText, QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , Version(VersionText)
{
    setObjectName(QStringLiteral("AppAbout"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoAutoFree;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 8);
    TitlePanel = Small_Dialogs_detail::titlePanel(this, QStringLiteral("معلومات"), QStringLiteral("About"));
    layout->addWidget(TitlePanel);
    xappName = new Tx11Label(this);
    xappName->setObjectName(QStringLiteral("xappName"));
    QFont big = xappName->font();
    // Scaled from the label's own size, so the heading follows the application font: 10 pt becomes
    // 16 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    xappName->setFont(big);
    Info1 = new Tx11Label(this);
    Info1->setObjectName(QStringLiteral("Info1"));
    LVer = new Tx11Label(this);
    LVer->setObjectName(QStringLiteral("LVer"));
    for (Tx11Label* l : {xappName, Info1, LVer}) {
        l->set_Transparent(true);
        l->set_Alignment(Qt::AlignHCenter);
        l->setMinimumWidth(260);
        layout->addWidget(l);
    }
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_ModalResult(mrOk);
    btnOk->set_HotKey(VK::Return);
    layout->addWidget(btnOk, 0, Qt::AlignHCenter);
    // Version is read when the box opens, so a value assigned after construction is still shown.
    Fx->BeforeOpen = [this](QObject*, bool&) {
        LVer->set_Captions(QStringLiteral("الإصدار: ") + Version, QStringLiteral("Ver: ") + Version);
        xappName->set_Captions(QStringLiteral("Norvanta"), QStringLiteral("Norvanta System"));
        Info1->set_Captions(QStringLiteral("Norvanta"), QStringLiteral("Norvanta System"));
    };
    // Esc without modifiers closes the box like OK.
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        // Only Shift, Ctrl and Alt rule the key out; other modifier flags, such as the keypad one,
        // do not.
        if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            done(mrOk);
            return true;
        }
        return false;
    });
    Fx->Loaded();
}

// Creates the box but does not open it. activeWindow() is null while none of the program's windows
// is active, and the box then has no parent.
TAppAbout* TAppAbout::ShowAppAbout(const QString& sVer)
{
    return new TAppAbout(sVer, QApplication::activeWindow());
}

TxAskForHandler SetAskForHandler(TxAskForHandler handler)
{
    // The old handler is moved out as the new one moves in, so a caller can keep the result and
    // pass it back later to undo its own replacement.
    return std::exchange(Small_Dialogs_detail::askForHandler(), std::move(handler));
}

TxAskForRangeHandler SetAskForRangeHandler(TxAskForRangeHandler handler)
{
    return std::exchange(Small_Dialogs_detail::askForRangeHandler(), std::move(handler));
}
