/*
 * Helpers for windows: a check that blocks an action while several MDI windows are open, a switch
 * between editable and read-only controls, and a ready-made row of Ok and Cancel buttons.
 */
#include "Common_Types_Widgets.h"

#include "Common_Types_Shared.h"
#include "Form_Rows.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_HotKeys.h"
#include "T11_Messages.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPalette>

namespace Common_Types_WidgetsImpl {

// The windows of the main window's MDI area (the first area found).
int MdiChildCount()
{
    // Without a QApplication there are no widgets to ask, so the count is 0 and NoOtherFormsOpen
    // passes.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* area = w->findChild<QMdiArea*>())
            return int(area->subWindowList().size());
    }
    return 0;
}

} // namespace Common_Types_WidgetsImpl

bool NoOtherFormsOpen()
{
    // One open window still passes; the message appears from the second on.
    if (Common_Types_WidgetsImpl::MdiChildCount() < 2)
        return true;
    ShowError(ArabicOrEnglish(QStringLiteral("من فضلك قم بإغلاق كل الشاشات قبل الإستمرار."),
                              QStringLiteral("Please Close All Application Forms Before Continue.")));
    return false;
}

void SetControlsEditable(const QList<QWidget*>& Controls, bool Editable)
{
    for (QWidget* control : Controls) {
        if (!control)
            continue;
        // A line edit stays enabled and is made read-only instead, with the application's button
        // colour as background and no focus by tab or click. Other controls are simply disabled.
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, Editable ? QColor(Qt::white) : QApplication::palette().color(QPalette::Button));
            edit->setPalette(p);
            edit->setFocusPolicy(Editable ? Qt::StrongFocus : Qt::NoFocus);
            edit->setReadOnly(!Editable);
        } else {
            control->setEnabled(Editable);
        }
    }
}

TLay OkCancelBar(QWidget* Dialog, Tx11BitBtn*& Ok, Tx11BitBtn*& Cancel, int TrailingSpace)
{
    // The leading stretch pushes the buttons to the row's end. Only Cancel gets a modal result
    // here, so the caller must decide what Ok does.
    return TLay::Row({
        TLay::Stretch(),
        TMake(Ok, QStringLiteral("موافق"), QStringLiteral("Ok"), Dialog)
            .Name(QStringLiteral("btnOk"))
            .HotKey(VK::Return)
            .MinWidth(85),
        TMake(Cancel, QStringLiteral("إهمال"), QStringLiteral("Cancel"), Dialog)
            .Name(QStringLiteral("btnCancel"))
            .With([](Tx11BitBtn* b) { b->set_ModalResult(mrCancel); })
            .HotKey(VK::Escape)
            .MinWidth(85),
        TLay::Space(TrailingSpace),
    });
}
