#pragma once
// The progress window of a program with windows (Progress_Bar.h holds the API): a small modeless
// window with the caption, a bar and a status line. A GUI program calls UseProgressWindows once at
// start; a progress made on the GUI thread of its QApplication then shows the window, one made on
// another thread still goes to the log.

void UseProgressWindows();
