#pragma once
// Unit Common_Types, the window helpers: whether other windows are open, and
// switching edit controls between editable and read-only. (Closing every MDI
// child is CloseAllMDIChildren of the library, T11_Gui.h.)

#include <QList>

class QWidget;
class TLay;
class Tx11BitBtn;

// True when the main window's MDI area holds fewer than two windows (the
// fleet board is one); otherwise "Please Close All Application Forms Before
// Continue." (or its Arabic) through ShowError and False.
bool NoOtherFormsOpen();

// Edits (every line edit: the library's edits and data-aware edits included)
// become white, reachable with Tab and writable when Editable, else grey
// (the button face), out of the Tab order and read-only; any other control
// is enabled or disabled.
void SetControlsEditable(const QList<QWidget*>& Controls, bool Editable);

// The bottom bar of a small dialog, as a row of its layout tree (Form_Rows.h):
// Ok (Enter) and Cancel (Esc, closing with mrCancel) at the trailing end, 85
// wide, TrailingSpace after them. The buttons are made when this is called,
// so they take their place in the tab order there. The caller connects Ok.
TLay OkCancelBar(QWidget* Dialog, Tx11BitBtn*& Ok, Tx11BitBtn*& Cancel, int TrailingSpace);
