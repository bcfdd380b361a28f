// A second workstation: NorvantaClient started on a home of its own that holds nothing but its ini (where the
// server is) finds the board's icons and the report templates where the program is — beside it in the build,
// in share/norvanta when installed — logs in and reaches the board, which it builds to its end.
#include "XKeyboardTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace Empty_Home_test {

using XKeyboardTestSupport::WaitFor;

class EmptyHome : public XKeyboardTestSupport::DemoWorkstation {
protected:
    // The end of the user's last board recomputation (0: none finished).
    int RecalcEndDate() const
    {
        const QList<QVariantList> rows =
            Query(QStringLiteral("SELECT MAX(CAST(Setting_value AS INTEGER)) FROM Settings WHERE Setting_id = 112"));
        return rows.isEmpty() ? 0 : rows.first().value(0).toInt();
    }

    // Starts the program with that environment, logs in and waits for the board to be built; the screen
    // goes to screenshots/<shot>.png.
    void ReachesTheBoard(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                         const QString& shot)
    {
        const QString failure = XKeyboardTestSupport::StartAndLogIn(client, x, program, arguments, Password, 60000, env);
        ASSERT_TRUE(failure.isEmpty()) << (Shot(shot), qPrintable(failure));
        const bool built = WaitFor([&] { return RecalcEndDate() != 0 || client.state() == QProcess::NotRunning; }, 60000);
        // The board's tiles drawn (and no message over them) before the screen is taken.
        XKeyboardTestSupport::Pause(1500);
        Shot(shot);
        EXPECT_TRUE(built && RecalcEndDate() != 0)
            << "the board was not built; " << qPrintable(QString::fromUtf8(client.readAll()));
        EXPECT_EQ(client.state(), QProcess::Running) << "the workstation ended";
        EXPECT_GE(x.FocusWidth(), 1000) << "a message is over the main window";
    }
};

// The program of the build, on a new folder given with --home: the README's way to start a second
// workstation beside the one scripts/run starts.
TEST_F(EmptyHome, TheBuiltProgramOnANewHomeReachesTheBoard)
{
    const QString home = scratch.filePath(QStringLiteral("second"));
    ASSERT_TRUE(XKeyboardTestSupport::WriteClientIni(home, serverHome.path(), tcp));
    ReachesTheBoard(QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient"), {QStringLiteral("--home"), home},
                    QProcessEnvironment::systemEnvironment(), QStringLiteral("empty_home_build"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Graphics"))) << "nothing is copied into the home";
}

// The client's install rules laid out in a root of their own (as the package lays them out under /usr);
// the program without --home keeps its files in the user's data folder, here a new one.
TEST_F(EmptyHome, TheInstalledProgramOfANewUserReachesTheBoard)
{
    const QString root = scratch.filePath(QStringLiteral("root"));
    QProcessEnvironment install = QProcessEnvironment::systemEnvironment();
    install.insert(QStringLiteral("DESTDIR"), root);
    const auto installed = ServerTestSupport::RunProgram(
        QStringLiteral(NORVANTA_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(NORVANTA_BINARY_DIR), QStringLiteral("--component"),
         QStringLiteral("client"), QStringLiteral("--prefix"), QStringLiteral("/usr")},
        install, 120000);
    ASSERT_EQ(installed.exitCode, 0) << qPrintable(installed.out + installed.err);
    ASSERT_TRUE(QFileInfo::exists(root + QStringLiteral("/usr/share/norvanta/Graphics")));

    const QString data = scratch.filePath(QStringLiteral("data"));
    ASSERT_TRUE(XKeyboardTestSupport::WriteClientIni(data + QStringLiteral("/norvanta"), serverHome.path(), tcp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    ReachesTheBoard(root + QStringLiteral("/usr/bin/NorvantaClient"), {}, env, QStringLiteral("empty_home_installed"));
}

} // namespace Empty_Home_test
