// The widget tests run in one QApplication, offscreen, with the application font of the programs.
#include "Progress_Bar_Window.h"
#include "T11_Gui.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace widgets_tests_main {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about window features it lacks; those lines say nothing about the tests.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    previousHandler(type, context, message);
}

}  // namespace widgets_tests_main

int main(int argc, char** argv)
{
    widgets_tests_main::previousHandler = qInstallMessageHandler(widgets_tests_main::quietHandler);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ApplyApplicationFont();
    UseProgressWindows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
