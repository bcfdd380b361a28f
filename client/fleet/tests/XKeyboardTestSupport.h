#pragma once
// The real NorvantaClient under an X server of its own (Xvfb), typed into and clicked by the X keyboard
// and mouse drivers (xdotool): the keys arrive as a clerk's keyboard sends them. What the keyboard tests
// share: the X server with its screen, the workstation's ini for a server of the test, and the login.

#include "ServerProcess.h"
#include "SqliteConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace XKeyboardTestSupport {

// Waits without a bare sleep: the event loop runs for a moment.
inline void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        Pause(100);
    }
    return true;
}

// An X server of its own (Xvfb) on a display nobody uses.
class XServer {
public:
    bool Start()
    {
        // Xvfb picks a free display itself and says which (-displayfd): tests started side by side that
        // each picked the first free number raced for it, and the loser's keys went to the winner's screen.
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-fbdir"), m_fbDir.path()});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray said;
        for (QDeadlineTimer deadline(20000); !said.contains('\n');) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(200);
            said += m_process.readAllStandardOutput();
        }
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_display = QStringLiteral(":%1").arg(number);
        return WaitFor([&] { return Run({QStringLiteral("getmouselocation")}).exitCode == 0
                                    || m_process.state() != QProcess::Running; }, 10000)
               && m_process.state() == QProcess::Running;
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    const QString& Display() const { return m_display; }

    struct Result {
        int exitCode;
        QString out;
    };
    // xdotool on this display.
    Result Run(const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForFinished(20000))
            return {-1, QString()};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }
    void Click(int x, int y) const
    {
        Run({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
             QStringLiteral("1")});
    }
    void Type(const QString& text) const { Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }
    void Keys(const QStringList& keys) const { Run(QStringList{QStringLiteral("key")} + keys); }
    // The width of the window that has the keyboard focus (0: none).
    int FocusWidth() const
    {
        const QString out = Run({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowgeometry")}).out;
        const qsizetype at = out.indexOf(QLatin1String("Geometry: "));
        return at < 0 ? 0 : out.mid(at + 10).section(QLatin1Char('x'), 0, 0).toInt();
    }
    // The screen as Xvfb keeps it in its file: an XWD header, a colour map, then the rows of pixels.
    QImage Screen() const
    {
        QFile f(m_fbDir.filePath(QStringLiteral("Xvfb_screen0")));
        if (!f.open(QIODevice::ReadOnly))
            return QImage();
        const QByteArray data = f.readAll();
        const auto field = [&](int i) { return i * 4 + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + i * 4) : 0u; };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const qint64 start = qint64(headerSize) + qint64(colours) * 12;
        if (bitsPerPixel != 32 || start + qint64(bytesPerLine) * height > data.size())
            return QImage();
        QImage image(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const uchar* line = reinterpret_cast<const uchar*>(data.constData() + start + qint64(y) * bytesPerLine);
            for (quint32 x0 = 0; x0 < width; ++x0) {
                const uchar* p = line + x0 * 4;
                const quint32 v = byteOrder == 0 ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
                image.setPixel(int(x0), int(y), 0xFF000000u | (v & 0xFFFFFFu));
            }
        }
        return image;
    }
    // The colour of one pixel of the screen, as "#rrggbb" (empty when it cannot be read).
    QString Pixel(int x, int y) const
    {
        const QImage screen = Screen();
        return screen.valid(x, y) ? screen.pixelColor(x, y).name() : QString();
    }
    void Screenshot(const QString& file) const { Screen().save(file); }
    // Whether the box whose left edge is at x0 shows text on its line through y0: dark pixels inside it.
    bool ShowsText(int x0, int y0) const
    {
        const QImage screen = Screen();
        for (int yy = y0 - 6; yy <= y0 + 6; ++yy)
            for (int xx = x0 + 2; xx <= x0 + 60; ++xx)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 96)
                    return true;
        return false;
    }
    // The same, but dark pixels in more columns than the blinking caret of an empty box that has the
    // keyboard takes (one or two), for a box whose emptiness is asked.
    bool ShowsMoreThanACaret(int x0, int y0) const
    {
        const QImage screen = Screen();
        int columns = 0;
        for (int xx = x0 + 2; xx <= x0 + 60; ++xx)
            for (int yy = y0 - 6; yy <= y0 + 6; ++yy)
                if (screen.valid(xx, yy) && qGray(screen.pixel(xx, yy)) < 96) {
                    ++columns;
                    break;
                }
        return columns > 2;
    }
    // The windows shown on the screen (the root window left out), where they are.
    QList<QRect> VisibleWindows() const
    {
        QList<QRect> windows;
        const QStringList ids = Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QString()})
                                    .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QString out = Run({QStringLiteral("getwindowgeometry"), id.trimmed()}).out;
            const qsizetype at = out.indexOf(QLatin1String("Position: ")), size = out.indexOf(QLatin1String("Geometry: "));
            if (at < 0 || size < 0)
                continue;
            const QStringList xy = out.mid(at + 10).section(QLatin1Char(' '), 0, 0).split(QLatin1Char(','));
            const QStringList wh = out.mid(size + 10).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('x'));
            const QRect r(xy.value(0).toInt(), xy.value(1).toInt(), wh.value(0).toInt(), wh.value(1).toInt());
            if (r.topLeft() != QPoint(0, 0) || r.width() < 1280)
                windows << r;
        }
        return windows;
    }

    // Gives the workstation's main window the keyboard again, as a window manager does when a message
    // box closes (without one, the focus stays nowhere and Qt takes the window for inactive).
    void FocusMainWindow() const
    {
        Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^Norvanta System$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    }

private:
    QProcess m_process;
    QString m_display;
    QTemporaryDir m_fbDir;
};

// Xvfb and xdotool are there (scripts/install-deps installs them); else the tool that is missing.
inline QString MissingTool()
{
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return QString();
}

// The workstation's ini in its home: the server of this computer on that port, trusted by the
// fingerprint its administrator gave, the user name offered at the login, the language (GUI 0 English,
// 1 Arabic).
inline bool WriteClientIni(const QString& clientHome, const QString& serverHome, quint16 tcp, int gui = 0)
{
    QDir().mkpath(clientHome);
    QFile ini(clientHome + QStringLiteral("/NorvantaClient.ini"));
    const QByteArray fingerprint = ServerTestSupport::ServerFingerprint(serverHome);
    if (fingerprint.isEmpty() || !ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[Connection]\r\nTCP=%1\r\nType=0\r\nFingerprint=%2\r\n[Login]\r\nUser name=Admin\r\n"
                             "[Global]\r\nGUI=%3\r\n")
                  .arg(tcp)
                  .arg(RpcTls::fingerprintText(fingerprint))
                  .arg(gui)
                  .toUtf8());
    return true;
}

// The rows of a query on the database file of a server's home, read beside the running server.
inline QList<QVariantList> DatabaseRows(const QString& serverHome, const QString& sql)
{
    SqliteConnection db;
    db.open(serverHome + QStringLiteral("/Data/NorvantaDB.db"), SqliteConnection::OpenMode::ReadOnly);
    const SqlResult r = db.query(sql);
    db.close();
    return r.rows;
}

// The workstation program on the X server with these arguments; false when it did not start.
inline bool StartOnX(QProcess& client, const XServer& x, const QString& program, const QStringList& arguments,
                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("DISPLAY"), x.Display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, arguments);
    return client.waitForStarted(10000);
}

// Logs in on the workstation's login dialog (336 wide) with the password and Enter, and waits for the
// main window. On a busy machine the first connection may miss its few seconds: the connection's
// settings (640 wide) come instead, and Ok tries again with the same settings, as a clerk would. Empty
// when the main window came, else what went wrong.
inline QString LogIn(const XServer& x, const QString& password, int waitMs = 30000)
{
    bool login = false;
    for (int attempt = 0; attempt < 4 && !login; ++attempt) {
        int width = 0;
        if (!WaitFor([&] { width = x.FocusWidth(); return width > 0 && width < 1000; }, waitMs))
            return QStringLiteral("no login dialog");
        login = width < 500;
        if (!login) {
            x.Keys({QStringLiteral("Return")});
            WaitFor([&] { return x.FocusWidth() != width; }, 10000);
        }
    }
    if (!login)
        return QStringLiteral("the workstation did not connect");
    x.Type(password);
    x.Keys({QStringLiteral("Return")});
    if (!WaitFor([&] { return x.FocusWidth() >= 1000; }, waitMs))
        return QStringLiteral("the main window did not come");
    return QString();
}

// The workstation program started on the X server and logged in (LogIn); empty when the main window
// came, else what went wrong, with whether the program ended and what it said, which tell a failed
// start from a slow one.
inline QString StartAndLogIn(QProcess& client, const XServer& x, const QString& program, const QStringList& arguments,
                             const QString& password, int waitMs = 60000,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QString failure;
    QByteArray firstSaid;
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure = StartOnX(client, x, program, arguments, env) ? QString() : QStringLiteral("%1 did not start").arg(program);
        // A loaded computer can take well over half a minute to show the login.
        if (failure.isEmpty())
            failure = LogIn(x, password, waitMs);
        if (failure.isEmpty() || client.state() != QProcess::NotRunning)
            break;
        // Seen under load: the program's display connection refused by an
        // X server that xdotool had just reached. That is the X server's
        // start, not the workstation's: one more start.
        firstSaid = client.readAll();
        if (!firstSaid.contains("could not connect to display"))
            break;
    }
    if (!failure.isEmpty())
        failure += QStringLiteral(" (the workstation %1; it said: %2)")
                       .arg(client.state() == QProcess::NotRunning ? QStringLiteral("ended with %1").arg(client.exitCode())
                                                                   : QStringLiteral("runs"),
                            QString::fromLocal8Bit((firstSaid + client.readAll()).right(2000)));
    return failure;
}

// The server with a new database holding the demo fleet (vehicles of every class and status, customers,
// drivers), an X server, and a workstation to start on it. Skips where Xvfb or xdotool is missing.
class DemoWorkstation : public ::testing::Test {
protected:
    static inline const QString Password = QStringLiteral("Demo-Keys-1");

    void SetUp() override
    {
        if (const QString tool = MissingTool(); !tool.isEmpty())
            GTEST_SKIP() << qPrintable(tool) << " is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(serverHome.isValid() && scratch.isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        tcp = ServerTestSupport::FreePort();
        ASSERT_TRUE(server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                  QString::number(tcp), QStringLiteral("--http-port"), QStringLiteral("0")}))
            << qPrintable(server.Stderr());
        const auto seeded = ServerTestSupport::RunProgram(
            QStringLiteral(NORVANTA_CLIENT_DIR "/../fleet/norvanta_fleet_seed"),
            {QStringLiteral("--tcp-port"), QString::number(tcp), QStringLiteral("--user"), QStringLiteral("Admin"),
             QStringLiteral("--password-file"), serverHome.filePath(QStringLiteral("pw")), QStringLiteral("--fingerprint"),
             RpcTls::fingerprintText(ServerTestSupport::ServerFingerprint(serverHome.path()))});
        ASSERT_EQ(seeded.exitCode, 0) << qPrintable(seeded.err);
        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        QDir().mkpath(shots);
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    // The program of the build on a home of its own (created with its ini) in that language, logged in;
    // empty when the main window came, else what went wrong.
    QString StartBuiltClient(int gui = 0)
    {
        const QString home = scratch.filePath(QStringLiteral("client"));
        if (!WriteClientIni(home, serverHome.path(), tcp, gui))
            return QStringLiteral("the server made no certificate");
        return StartAndLogIn(client, x, QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient"), {QStringLiteral("--home"), home},
                             Password);
    }

    // The rows of a query on the server's database file.
    QList<QVariantList> Query(const QString& sql) const { return DatabaseRows(serverHome.path(), sql); }
    // The screen into screenshots/<name>.png.
    void Shot(const QString& name) const { x.Screenshot(shots + u'/' + name + QStringLiteral(".png")); }

    QTemporaryDir serverHome, scratch;
    quint16 tcp = 0;
    ServerTestSupport::ServerProcess server;
    XServer x;
    QProcess client;
    const QString shots = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
};

} // namespace XKeyboardTestSupport
