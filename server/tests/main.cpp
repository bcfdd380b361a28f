// The server's tests need an application object: the dispatcher's worker and
// the transports deliver their work as events. Widgets for the dialogs of a
// desktop session (offscreen in the test run).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
