#pragma once
// The GUI routines of unit T11: the application's language and font, colours, and the window helpers the
// windows call before opening a second instance of themselves or when closing everything.

#include "T11_Controls_Pair.h"

#include <QColor>
#include <QString>

class QWidget;

// Sets the application's language (core's BiDiMode, which BiText and the message tables read) together
// with Qt's application layout direction, which every window created afterwards takes, and Qt's own texts
// (standard buttons of its dialogs, context menus): Arabic from the system's Qt translations.
void SetApplicationLanguage(bool rightToLeft);

// The application font: the families {"Noto Sans", "Noto Sans Arabic UI"}. Qt's own fallback for Arabic
// is DejaVu Sans, whose Arabic is poorly shaped and too tall for the fixed rows of edits and grids; the UI
// cut of Noto Sans Arabic keeps the line height of the Latin face. Both programs call this at start, after
// creating the QApplication.
void ApplyApplicationFont();
// The families of the application font.
QStringList ApplicationFontFamilies();

// Color with Delta added to each of red, green and blue, each clamped to 0..255.
QColor ShiftColor(const QColor& Color, int Delta);

// The top-level window or MDI child whose object name is FormName: brought to the front (an MDI child is
// activated in its area) and True; False when the application has no such window.
bool BringFormToFront(const QString& FormName);
// The window of that name, or none.
QWidget* FindFormByName(const QString& FormName);

// Closes every MDI child of the application's main windows and processes pending events; True when none
// is left (a child that refuses to close, e.g. with unsaved data, stays). Without MDI windows (the server)
// it only processes pending events and answers True.
bool CloseAllMDIChildren();
