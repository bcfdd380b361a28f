/*
 * Builds the title panel and field labels of the server's windows and asks for folders, either
 * through the Qt dialog or through a replaceable handler kept for the whole process.
 */
#include "Server_Dialogs.h"

#include <QFileDialog>

#include <utility>

namespace Server_DialogsImpl {

TFolderChooser& chooser()
{
    // Created empty on first use; returned by reference so that SetFolderChooser can replace it in
    // place.
    static TFolderChooser c;
    return c;
}

} // namespace Server_DialogsImpl

Tx11Panel* ServerTitlePanel(QWidget* parent, const QString& captionA, const QString& captionE)
{
    auto* p = new Tx11Panel(captionA, captionE, parent);
    p->setObjectName(QStringLiteral("TitlePanel"));
    p->setFixedHeight(26);
    p->set_GradFill(true);
    p->set_ColorFrom(QColor(0xFF, 0xFF, 0xFF));
    p->set_ColorTo(QColor(0xE4, 0xEA, 0xF2));
    p->set_Movable(true);
    QFont f = p->CaptionLabel()->font();
    f.setBold(true);
    p->CaptionLabel()->setFont(f);
    return p;
}

Tx11Label* ServerFieldLabel(QWidget* parent, const QString& captionA, const QString& captionE, QWidget* buddy)
{
    auto* l = new Tx11Label(captionA, captionE, parent);
    l->set_Transparent(true);
    l->set_FocusControl(buddy);
    return l;
}

QString ChooseServerFolder(QWidget* parent, const QString& title, const QString& start)
{
    QString folder;
    // An empty std::function tests false, which selects the real dialog.
    if (const TFolderChooser& handler = Server_DialogsImpl::chooser())
        folder = handler(title, start);
    else
        folder = QFileDialog::getExistingDirectory(parent, title, start);
    // "/srv/data" becomes "/srv/data/". A cancelled choice must stay empty, or it would turn into
    // the root folder "/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

TFolderChooser SetFolderChooser(TFolderChooser chooser)
{
    return std::exchange(Server_DialogsImpl::chooser(), std::move(chooser));
}
