/*
 * Shows a message as a modal dialog sized to its text and turns the button pressed into a yes or
 * no. TxMessageBoxPresenter::present builds the dialog, picks the buttons with ShowButtons and
 * blocks in exec() until Button_Click ends it with 1 or 2. ShowButtons has to run before exec(),
 * because the constructor leaves all four buttons visible. Escape, close requests and reject() are
 * blocked, so a button is the user's way out. After a message that is not a question,
 * FocusMessageTarget moves the focus to where the request points.
 */
#include "T11_Form_Msg.h"

#include "T11.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace T11_Form_Msg_detail {

constexpr int borderWidth = 2;
constexpr int toolbarHeight = 34;
constexpr int buttonWidth = 80;
constexpr int buttonHeight = 32;
constexpr int iconSize = 64;
// Margins of the text panel (left, top, right, bottom) and of the text inside it.
constexpr int panelMarginH = 8, panelMarginV = 4, infoMarginH = 8;

// Width and height of the dialog that do not belong to the text.
constexpr int extraWidth = 2 * borderWidth + 2 * panelMarginH + iconSize + 2 * infoMarginH;
// With these values extraWidth is 4 + 16 + 64 + 16 = 100 and extraHeight is 4 + 34 + 8 = 46.
constexpr int extraHeight = 2 * borderWidth + toolbarHeight + 2 * panelMarginV;

// Each icon starts hidden and the constructor shows at most one. A hidden widget takes no room in
// the layout, so three icons can share the place of one.
QLabel* iconLabel(QWidget* parent, QStyle::StandardPixmap which)
{
    auto* l = new QLabel(parent);
    l->setFixedSize(iconSize, iconSize);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(parent->style()->standardIcon(which).pixmap(48, 48));
    l->hide();
    return l;
}

// The fixed size matters to ShowButtons, which works out the room for the buttons from
// buttonWidth.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(buttonWidth, buttonHeight);
    b->setAutoDefault(true);  // Enter presses the focused button; no button is the default
    b->setDefault(false);
    return b;
}

// May return null when the system reports no screen; the constructor then assumes an area of 1024
// x 768.
QScreen* screenFor(QWidget* w)
{
    if (w && w->screen())
        return w->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace T11_Form_Msg_detail

// Wraps the text at two thirds of the screen width and adds the fixed room around it. On a 1920
// pixel screen the wrap width is 1280; text measuring 300 x 20 gives 400 x 106, and text 80 high
// gives a height of 80 + 46 = 126.
QSize TT11FormMsg::SizeForText(const QString& msg, const QFont& infoFont, int screenWidth)
{
    using namespace T11_Form_Msg_detail;
    const QFontMetrics fm(infoFont);
    const QRect r = fm.boundingRect(QRect(0, 0, (screenWidth / 3) * 2, iconSize),
                                    Qt::TextWordWrap | Qt::TextExpandTabs, msg);
    const int width = r.width() + extraWidth;
    const int height = r.height() > iconSize ? r.height() + extraHeight : DesignedHeight;
    return QSize(width, height);
}

TT11FormMsg::TT11FormMsg(QWidget* AOwner, int PIconType, const QString& PMsg, bool rightToLeft)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    using namespace T11_Form_Msg_detail;
    setObjectName(QStringLiteral("T11FormMsg"));
    setModal(true);
    setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    outer->setSpacing(0);

    P1 = new QWidget(this);
    P1->setObjectName(QStringLiteral("P1"));
    auto* body = new QHBoxLayout(P1);
    body->setContentsMargins(panelMarginH, panelMarginV, panelMarginH, panelMarginV);
    body->setSpacing(0);
    IcInfo = iconLabel(P1, QStyle::SP_MessageBoxInformation);
    IcError = iconLabel(P1, QStyle::SP_MessageBoxCritical);
    IcQuestion = iconLabel(P1, QStyle::SP_MessageBoxQuestion);
    IcInfo->setObjectName(QStringLiteral("IcInfo"));
    IcError->setObjectName(QStringLiteral("IcError"));
    IcQuestion->setObjectName(QStringLiteral("IcQuestion"));
    body->addWidget(IcInfo, 0, Qt::AlignVCenter);
    body->addWidget(IcError, 0, Qt::AlignVCenter);
    body->addWidget(IcQuestion, 0, Qt::AlignVCenter);
    Info = new QLabel(P1);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setWordWrap(true);
    // Plain text keeps characters such as < in a message literal; QLabel would otherwise guess
    // whether the text is rich text.
    Info->setTextFormat(Qt::PlainText);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Info->setContentsMargins(infoMarginH, 0, infoMarginH, 0);
    // This font is also passed to SizeForText below, so the text is measured with the size and
    // weight it is drawn in. A change made only on the label would make the dialog the wrong size.
    QFont infoFont = font();
    infoFont.setPixelSize(16);
    infoFont.setBold(rightToLeft);
    Info->setFont(infoFont);
    body->addWidget(Info, 1);
    outer->addWidget(P1, 1);

    Toolbar = new QWidget(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setFixedHeight(toolbarHeight);
    auto* bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);
    // Stretches of equal weight at both ends centre whichever buttons stay visible.
    bar->addStretch(1);
    btnOk = button(Toolbar, "btnOk", rightToLeft ? QStringLiteral("موافق") : QStringLiteral("Ok"));
    btnCancel = button(Toolbar, "btnCancel", rightToLeft ? QStringLiteral("إهمال") : QStringLiteral("Cancel"));
    btnYes = button(Toolbar, "btnYes", rightToLeft ? QStringLiteral("نعم") : QStringLiteral("Yes"));
    btnNo = button(Toolbar, "btnNo", rightToLeft ? QStringLiteral("لا") : QStringLiteral("No"));
    for (QPushButton* b : {btnOk, btnCancel, btnYes, btnNo}) {
        bar->addWidget(b);
        connect(b, &QPushButton::clicked, this, &TT11FormMsg::Button_Click);
    }
    bar->addStretch(1);
    outer->addWidget(Toolbar);

    switch (PIconType) {
    case IconQuestion: IcQuestion->show(); break;
    case IconError: IcError->show(); break;
    case IconInformation: IcInfo->show(); break;
    default: break;
    }
    // Names and file names in an Arabic message keep their own order.
    Info->setText(rightToLeft ? IsolateLatinRuns(PMsg) : PMsg);

    QScreen* screen = screenFor(AOwner);
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = SizeForText(PMsg, infoFont, avail.width());
    setFixedSize(size);
    // A third of the spare height goes above the dialog. A 400 x 106 box in a 1920 x 1040 area at
    // the origin lands at x = 760, y = 311. Adding left() and top() keeps it on its own screen
    // when that screen does not start at 0, 0.
    move(avail.left() + (avail.width() - size.width()) / 2, avail.top() + (avail.height() - size.height()) / 3);
}

void TT11FormMsg::ShowButtons(std::initializer_list<QPushButton*> buttons, QPushButton* focused)
{
    using namespace T11_Form_Msg_detail;
    for (QPushButton* b : {btnOk, btnCancel, btnYes, btnNo})
        b->setVisible(std::find(buttons.begin(), buttons.end(), b) != buttons.end());
    // The buttons never overflow a dialog narrowed to a short message.
    const int needed = int(buttons.size()) * (buttonWidth + 2) + 2 * borderWidth + 2;
    // One button needs 82 + 6 = 88 pixels, two need 164 + 6 = 170.
    if (width() < needed)
        setFixedWidth(needed);
    if (focused) {
        focused->setFocus(Qt::OtherFocusReason);
        // Focus given to the dialog itself then also lands on this button.
        setFocusProxy(focused);
    }
}

// One slot serves all four buttons and tells them apart by sender(). Ok and Yes end exec() with 1,
// which present() tests for; anything else ends it with 2.
void TT11FormMsg::Button_Click()
{
    QObject* b = sender();
    // Set before done(), so that closeEvent lets through a close event that comes with the answer.
    m_closing = true;
    if (b == btnOk || b == btnYes)
        done(1);  // mrOk
    else
        done(2);  // mrCancel
}

void TT11FormMsg::keyPressEvent(QKeyEvent* event)
{
    // Escape does nothing: the user must answer with a button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, which is what makes Enter press a button.
    QDialog::keyPressEvent(event);
}

void TT11FormMsg::closeEvent(QCloseEvent* event)
{
    // A close request from the window system is refused until a button has been pressed.
    if (!m_closing)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TT11FormMsg::reject()
{
    // No close box and no Escape: only the buttons end the dialog.
}

// ---------------------------------------------------------------------------------------------------

void FocusMessageTarget(QObject* target) noexcept
{
    if (!target)
        return;
    // The function is noexcept, so an exception leaving it would end the program.
    try {
        if (auto* w = qobject_cast<QWidget*>(target)) {
            if (w->isVisible() && w->isEnabled())
                w->setFocus(Qt::OtherFocusReason);
            return;
        }
        // A field asks the control that shows it to take the focus.
        const int index = target->metaObject()->indexOfMethod("FocusControl()");
        // The slot is looked up by name at run time, so this code needs no knowledge of the
        // field's class. The index is -1 for an object without it, which is then left alone.
        if (index >= 0)
            target->metaObject()->method(index).invoke(target, Qt::DirectConnection);
    } catch (...) {
    }
}

bool TxMessageBoxPresenter::present(const MessageRequest& request)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return DefaultMessagePresenter().present(request);
    try {
        const int icon = request.kind == MessageKind::Question ? TT11FormMsg::IconQuestion
                         : request.kind == MessageKind::Error  ? TT11FormMsg::IconError
                                                               : TT11FormMsg::IconInformation;
        // Over the window in front, unless that one is on its way out. The box
        // lives on the heap: a parent that goes while the box is up (a window
        // closed by a timer or by the server's state) deletes it, which a box on
        // the stack would not survive.
        QWidget* over = QApplication::activeWindow();
        if (over && !over->isVisible())
            over = nullptr;
        // The QPointer turns null when the parent deletes the box, so later code can tell that it
        // is gone.
        const QPointer<TT11FormMsg> box = new TT11FormMsg(over, icon, request.text, request.rightToLeft);
        // Deletes the box on every way out, exceptions included. If the parent already did so,
        // data() is null and the delete does nothing.
        const auto drop = qScopeGuard([&box] { delete box.data(); });
        box->setWindowTitle(request.caption);
        if (request.kind == MessageKind::Question)
            box->ShowButtons({box->btnYes, box->btnNo}, request.defaultYes ? box->btnYes : box->btnNo);
        else
            box->ShowButtons({box->btnOk}, box->btnOk);
        const int answer = box->exec();
        // exec() runs its own event loop, so the box may be gone by now; a question whose box
        // vanished counts as No.
        const bool yes = box && answer == 1;
        if (request.kind != MessageKind::Question)
            FocusMessageTarget(request.focusOn);
        return request.kind == MessageKind::Question ? yes : true;
    } catch (...) {
        // If the box fails with an exception, the message still reaches the default presenter,
        // whose answer is returned.
        return DefaultMessagePresenter().present(request);
    }
}

void InstallMessageBoxPresenter()
{
    // Static, because the pointer handed over must stay valid after this function returns.
    static TxMessageBoxPresenter presenter;
    SetMessagePresenter(&presenter);
}
