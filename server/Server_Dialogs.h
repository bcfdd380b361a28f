#pragma once
// What the server's windows share: the title panel of a window without a
// title bar, labels bound to their fields, and the folder dialog (which tests
// and scripted runs answer through a handler).

#include "T11_Controls_Labels.h"

#include <QString>

#include <functional>

// A bold title panel by which the window is dragged.
Tx11Panel* ServerTitlePanel(QWidget* parent, const QString& captionA, const QString& captionE);
// A transparent label for a field (its buddy).
Tx11Label* ServerFieldLabel(QWidget* parent, const QString& captionA, const QString& captionE, QWidget* buddy);

// Asks for a folder, starting at start; returns it with a trailing "/", or an
// empty text when cancelled.
QString ChooseServerFolder(QWidget* parent, const QString& title, const QString& start);
// Replaces the folder dialog (an empty handler restores it); returns the previous handler.
using TFolderChooser = std::function<QString(const QString& title, const QString& start)>;
TFolderChooser SetFolderChooser(TFolderChooser chooser);
