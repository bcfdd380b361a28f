/*
 * Runs dialogs modally, gives the focus back afterwards, and builds the title panel and Escape
 * handling for windows without a title bar. RunModal only forwards to RunModalDialog, so dialogs
 * with another base get the same loop. Both reject() and the Escape handler end in done(mrCancel),
 * which makes exec() return that value.
 */
#include "Modal_Form.h"

#include "T11_Controls_Buttons.h"
#include "T11_Controls_Pair.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

TModalForm::TModalForm(QWidget* parent, Qt::WindowFlags flags)
    : TxDialog(parent, flags)
{
}

void TModalForm::reject()
{
    done(mrCancel);
}

int TModalForm::RunModal()
{
    return RunModalDialog(this);
}

int RunModalDialog(QDialog* Dialog)
{
    if (Dialog->isVisible())
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    QPointer<QWidget> previous = QApplication::activeWindow();
    QPointer<QDialog> dialog = Dialog;
    // Queued before exec() but run by its event loop, when the dialog is already shown; raising it
    // here would act on a hidden window.
    QTimer::singleShot(0, Dialog, [dialog] {
        if (dialog && dialog->isVisible()) {
            dialog->raise();
            dialog->activateWindow();
        }
    });
    const int result = Dialog->exec();
    // The QPointer is null if that window was destroyed while the dialog ran.
    if (previous && previous != Dialog && previous->isVisible())
        previous->activateWindow();
    return result;
}

Tx11Panel* CreateTitlePanel(QWidget* Parent, const QString& CaptionA, const QString& CaptionE)
{
    auto* p = new Tx11Panel(CaptionA, CaptionE, Parent);
    p->setObjectName(QStringLiteral("FormCap"));
    p->setFixedHeight(26);
    p->set_GradFill(true);
    p->set_ColorFrom(FromTColor(0xFFFFFF));
    p->set_ColorTo(FromTColor(0xF0D8C0));
    p->set_Movable(true);
    QFont f = p->font();
    f.setBold(true);
    p->CaptionLabel()->setFont(f);
    return p;
}

void CloseOnEscape(Tx11Form* Fx, QDialog* Dialog)
{
    QPointer<QDialog> dialog = Dialog;
    // Only Shift, Ctrl and Alt are tested, so Escape with another modifier still closes.
    Fx->set_OnKeyDown([dialog](QKeyEvent* e) {
        if (dialog && e->key() == Qt::Key_Escape
            && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            dialog->done(mrCancel);
            return true;
        }
        return false;
    });
}
