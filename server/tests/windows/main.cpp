// The tests of the server's windows: a QApplication on the offscreen platform.

#include "T11_Gui.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace server_windows_tests_main {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about window features it lacks; those lines say nothing about the tests.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    previousHandler(type, context, message);
}

} // namespace server_windows_tests_main

int main(int argc, char** argv)
{
    server_windows_tests_main::previousHandler = qInstallMessageHandler(server_windows_tests_main::quietHandler);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplyApplicationFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
