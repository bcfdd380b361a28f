#include "Common_Types_Widgets.h"

#include "Common_Types_Shared.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_HotKeys.h"
#include "T11_Messages.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QPalette>

namespace Common_Types_WidgetsImpl {

// The windows of the main window's MDI area (the first area found).
int MdiChildCount()
{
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

void AddOkCancelBar(QWidget* Dialog, QBoxLayout* Outer, Tx11BitBtn*& Ok, Tx11BitBtn*& Cancel, int TrailingSpace)
{
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    Ok = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), Dialog);
    Ok->setObjectName(QStringLiteral("btnOk"));
    Ok->set_HotKey(VK::Return);
    Cancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), Dialog);
    Cancel->setObjectName(QStringLiteral("btnCancel"));
    Cancel->set_ModalResult(mrCancel);
    Cancel->set_HotKey(VK::Escape);
    for (Tx11BitBtn* b : {Ok, Cancel}) {
        b->setMinimumWidth(85);
        bar->addWidget(b);
    }
    bar->addSpacing(TrailingSpace);
    Outer->addLayout(bar);
}
