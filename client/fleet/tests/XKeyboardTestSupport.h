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
    // A window manager on the display (openbox): the windows get frames, are placed and given the
    // keyboard as on a clerk's desktop. False when it is not installed or did not start.
    bool StartWindowManager()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        // A loaded machine has seen it give up at its first start: once more then.
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (!m_manager.waitForStarted(5000))
                continue;
            // The manager owns the screen once it answers for its root window.
            if (WaitFor([&] { return Query({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                         .contains(QLatin1String("window id"))
                                     || m_manager.state() != QProcess::Running; }, 20000)
                && m_manager.state() == QProcess::Running)
                return true;
            m_manager.kill();
            m_manager.waitForFinished(5000);
            qWarning("openbox did not start: %s", m_manager.readAll().constData());
        }
        return false;
    }
    bool WindowManagerRuns() const { return m_manager.state() == QProcess::Running; }
    ~XServer()
    {
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.terminate();
            if (!m_manager.waitForFinished(5000))
                m_manager.kill();
            m_manager.waitForFinished(5000);
        }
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
    // xprop on this display (the properties of a window, or of the root with "-root").
    QString Query(const QStringList& arguments) const { return Tool(QStringLiteral("xprop"), arguments); }
    // The name of the window that has the keyboard focus (a top-level window: the main window, a dialog,
    // a message box, the waiting window; empty when none).
    QString FocusName() const { return Run({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}).out; }
    // Where the main window's inside begins on the screen: (0, 0) without a window manager, below its
    // frame's title with one (xwininfo tells the place of the window itself; xdotool counts the frame twice).
    QPoint MainOrigin() const
    {
        const QString id = MainWindowId();
        if (id.isEmpty())
            return QPoint();
        const QString info = Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto value = [&](const char* name) {
            const qsizetype at = info.indexOf(QLatin1String(name));
            return at < 0 ? 0 : info.mid(at + qsizetype(qstrlen(name))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        };
        return QPoint(value("Absolute upper-left X:"), value("Absolute upper-left Y:"));
    }
    // A click at a place of the main window's inside (as it lies without a window manager).
    void ClickMain(int x, int y) const
    {
        const QPoint o = MainOrigin();
        Click(o.x() + x, o.y() + y);
    }
    // A place of a window centred over the board (an MDI child), given as it lies without a window manager:
    // the frame's title takes the main window's height, and the window sits half of it higher.
    QPoint ChildPoint(int x, int y) const
    {
        const QPoint o = MainOrigin();
        return QPoint(o.x() + x, o.y() + y - (o.y() + 1) / 2);
    }
    void ClickChild(int x, int y) const
    {
        const QPoint p = ChildPoint(x, y);
        Click(p.x(), p.y());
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
        for (const auto& [id, r] : ShownWindows())
            if (r.topLeft() != QPoint(0, 0) || r.width() < 1280)
                windows << r;
        return windows;
    }
    // Every window shown on the screen with a name, by its id (the main window included; the frames a
    // window manager draws around the windows have none). One run of xdotool tells every window's place,
    // then every window's name, in the same order.
    QList<std::pair<QString, QRect>> ShownWindows() const
    {
        QList<std::pair<QString, QRect>> windows;
        const QStringList lines = Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QString(), QStringLiteral("getwindowgeometry"), QStringLiteral("%@"),
                                       QStringLiteral("getwindowname"), QStringLiteral("%@")})
                                      .out.split(QLatin1Char('\n'));
        QList<std::pair<QString, QRect>> all;
        qsizetype i = 0;
        for (; i + 2 < lines.size() && lines[i].startsWith(QLatin1String("Window ")); i += 3) {
            const QString at = lines[i + 1].trimmed().mid(10).section(QLatin1Char(' '), 0, 0);
            const QStringList xy = at.split(QLatin1Char(','));
            const QStringList wh = lines[i + 2].trimmed().mid(10).split(QLatin1Char('x'));
            all.append({lines[i].mid(7).trimmed(),
                        QRect(xy.value(0).toInt(), xy.value(1).toInt(), wh.value(0).toInt(), wh.value(1).toInt())});
        }
        for (qsizetype k = 0; k < all.size() && i + k < lines.size(); ++k)
            if (!lines[i + k].trimmed().isEmpty() && all[k].second.width() > 1)
                windows.append(all[k]);
        return windows;
    }
    // The workstation's main window: the largest window shown with a name (its title differs with the
    // language; a window manager's frames have none).
    QString MainWindowId() const
    {
        QString id;
        qint64 area = 0;
        for (const auto& [wid, r] : ShownWindows())
            if (qint64(r.width()) * r.height() > area && r.width() >= 1000) {
                area = qint64(r.width()) * r.height();
                id = wid;
            }
        return id;
    }
    // Gives a window the keyboard (as a click on it would under a window manager).
    void FocusWindow(const QString& id) const
    {
        Run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        Run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }

    // Gives the workstation's main window the keyboard again, as a window manager does when a message
    // box closes (without one, the focus stays nowhere and Qt takes the window for inactive).
    void FocusMainWindow() const
    {
        if (const QString id = MainWindowId(); !id.isEmpty())
            Run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }

private:
    QString Tool(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        if (!p.waitForFinished(20000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QProcess m_process;
    QProcess m_manager;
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
inline bool WriteClientIni(const QString& clientHome, const QString& serverHome, quint16 tcp, int gui = 0,
                           const QString& user = QStringLiteral("Admin"))
{
    QDir().mkpath(clientHome);
    QFile ini(clientHome + QStringLiteral("/NorvantaClient.ini"));
    const QByteArray fingerprint = ServerTestSupport::ServerFingerprint(serverHome);
    if (fingerprint.isEmpty() || !ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[Connection]\r\nTCP=%1\r\nType=0\r\nFingerprint=%2\r\n[Login]\r\nUser name=%4\r\n"
                             "[Global]\r\nGUI=%3\r\n")
                  .arg(tcp)
                  .arg(RpcTls::fingerprintText(fingerprint))
                  .arg(gui)
                  .arg(user)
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
    // The dialog the start shows: the login (336 wide) or, when the first connection missed its few
    // seconds on a busy machine, the connection's settings (640 wide), whose Ok tries again with the same
    // settings, as a clerk would. Under a window manager the keyboard may stay with the main window while
    // the dialog is up: the dialog is given it.
    const auto dialog = [&](QString& id, int& width) {
        for (const auto& [wid, r] : x.ShownWindows())
            if (r.width() > 100 && r.width() < 1000 && r.height() < 500) {
                id = wid;
                width = r.width();
                return true;
            }
        return false;
    };
    QString id;
    int width = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (!WaitFor([&] { return dialog(id, width); }, attempt == 0 ? waitMs : 10000))
            return attempt == 0 ? QStringLiteral("no login dialog") : QStringLiteral("the main window did not come");
        x.FocusWindow(id);
        Pause(300);
        if (width >= 500) {
            x.Keys({QStringLiteral("Return")});
            WaitFor([&] { QString other; int w = 0; return !dialog(other, w) || other != id; }, 10000);
            continue;
        }
        if (width != 336) {
            // A message (a password that arrived in part was refused): taken away, then typed again.
            x.Keys({QStringLiteral("Return")});
            Pause(500);
            continue;
        }
        x.Keys({QStringLiteral("ctrl+a")});
        x.Type(password);
        x.Keys({QStringLiteral("Return")});
        if (WaitFor([&] { QString other; int w = 0; return !dialog(other, w); }, attempt < 4 ? 8000 : waitMs)
            && WaitFor([&] { return x.FocusWidth() >= 1000; }, 5000))
            return QString();
    }
    return QStringLiteral("the main window did not come");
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
        if (WindowManager()) {
            ASSERT_TRUE(x.StartWindowManager()) << "openbox did not start (scripts/install-deps installs it)";
        }
        QDir().mkpath(shots);
    }
    // Whether the test runs under a window manager (openbox), as on a clerk's desktop, or on the bare X
    // server; a test that runs both ways says so here.
    virtual bool WindowManager() const { return false; }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    // The program of the build on a home of its own (created with its ini) in that language, logged in;
    // empty when the main window came, else what went wrong.
    // A user other than the administrator logs in with that user's name and password.
    QString StartBuiltClient(int gui = 0, const QString& user = QStringLiteral("Admin"), const QString& password = Password)
    {
        const QString home = scratch.filePath(QStringLiteral("client"));
        if (!WriteClientIni(home, serverHome.path(), tcp, gui, user))
            return QStringLiteral("the server made no certificate");
        const QString login = StartAndLogIn(client, x, QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient"),
                                            {QStringLiteral("--home"), home}, password);
        // Under a window manager the main window lies below its frame's title only once it is placed: a click
        // measured from it before then lands on the frame (a quick start gets there first).
        if (login.isEmpty() && WindowManager() && !WaitFor([&] { return x.MainOrigin().y() > 0; }, 10000))
            return QStringLiteral("the window manager did not place the main window");
        return login;
    }
    // Ends the workstation that runs (a clerk's day of another user follows).
    void EndClient()
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    // Whether the main window has the keyboard (no dialog or message in front of it).
    bool MainHasFocus() const { return x.FocusName().endsWith(QLatin1String("Norvanta System")) && x.FocusWidth() >= 1000; }
    // A toolbar menu (its button's place) and its item (how many times Down reaches it).
    void Menu(int buttonX, int downs) const
    {
        x.ClickMain(buttonX, 20);
        Pause(700);
        for (int i = 0; i < downs; ++i)
            x.Keys({QStringLiteral("Down")});
        x.Keys({QStringLiteral("Return")});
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
