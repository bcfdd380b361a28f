// The fleet tests run the board offscreen against a server core in process.
#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

// Check_IN_Killed_test.cpp: the workstation process that test kills.
int RunKillableWorkstation(const QStringList& Args);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--killable-workstation")) {
        QStringList args = QApplication::arguments();
        return RunKillableWorkstation(args.mid(2));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
