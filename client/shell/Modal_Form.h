#pragma once
// The modal form base TModalForm (RunModal) and what the shell's dialogs
// share: no title bar but a title panel that moves the window, and Escape
// without modifiers to close.
//
//     class TFormSelectCustomer : public TModalForm { ... };
//     TFormSelectCustomer f(QApplication::activeWindow());
//     int result = f.RunModal();                 // mrOk, mrCancel, ...

#include "Errors.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

NORVANTA_DECLARE_EXCEPTION(EInvalidOperation, Exception)

class TModalForm : public TxDialog {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint);

    // Shows the window modally, brings the application to the front once it
    // is shown, and afterwards activates the window that was active before;
    // returns the modal result (mrCancel for the close box). A window that is
    // visible already raises EInvalidOperation "Cannot make a visible window modal".
    int RunModal();

protected:
    // The close box and Escape give mrCancel, as a cancelled modal form did.
    void reject() override;
};

// The same modal loop for any dialog (the record-locked modal bases use it).
int RunModalDialog(QDialog* Dialog);

// A title panel for a window without a title bar; dragging it moves the window.
Tx11Panel* CreateTitlePanel(QWidget* Parent, const QString& CaptionA, const QString& CaptionE);
// Escape without Shift, Ctrl or Alt closes the dialog with mrCancel (after
// the window's other hot keys had their chance).
void CloseOnEscape(Tx11Form* Fx, QDialog* Dialog);
