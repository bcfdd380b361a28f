/*
 * Shows a window, asks for its activation and reports whether it became active within 3 seconds.
 */
#include "TestSupport.h"

#include <QTest>

bool showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 3000);
}
