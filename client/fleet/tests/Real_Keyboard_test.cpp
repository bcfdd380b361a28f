// The real NorvantaClient under an X server of its own, typed into by the X keyboard driver (xdotool):
// the keys arrive as a clerk's keyboard sends them, Shift pressed for ":" as a key of its own. A time
// typed into a cash deposit and a retyped one after a click are the times stored.
#include "ServerProcess.h"

#include "SqliteConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace Real_Keyboard_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Real-Keys-1");

// Waits without a bare sleep: the event loop runs for a moment.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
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
        for (int n = 140; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_display = QStringLiteral(":%1").arg(n);
            // The screen is also kept in a file (XWD format), read by Pixel() and Screenshot().
            m_process.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                     QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                                                     QStringLiteral("tcp"), QStringLiteral("-fbdir"), m_fbDir.path()});
            if (!m_process.waitForStarted(5000))
                return false;
            if (WaitFor([&] { return Run({QStringLiteral("getmouselocation")}).exitCode == 0
                                     || m_process.state() != QProcess::Running; }, 10000)
                && m_process.state() == QProcess::Running)
                return true;
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return false;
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

private:
    QProcess m_process;
    QString m_display;
    QTemporaryDir m_fbDir;
};

TEST(RealKeyboard, TheTimeTypedOnAnXKeyboardIsTheTimeStored)
{
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";

    QTemporaryDir serverHome, clientHome;
    ASSERT_TRUE(serverHome.isValid() && clientHome.isValid());
    const auto created = ServerTestSupport::CreateDatabaseIn(serverHome.path(), Password);
    ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
    const quint16 tcp = FreePort(), http = FreePort();
    ServerProcess server;
    ASSERT_TRUE(server.Start({QStringLiteral("--home"), serverHome.path(), QStringLiteral("--headless"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                              QString::number(tcp), QStringLiteral("--http-port"), QString::number(http)}))
        << qPrintable(server.Stderr());
    {
        QFile ini(clientHome.filePath(QStringLiteral("NorvantaClient.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The server's fingerprint as its administrator would have given it: no trust question.
        const QByteArray fingerprint = ServerTestSupport::ServerFingerprint(serverHome.path());
        ASSERT_FALSE(fingerprint.isEmpty()) << "the server made no certificate";
        ini.write(QStringLiteral("[Connection]\r\nTCP=%1\r\nType=0\r\nFingerprint=%2\r\n[Login]\r\nUser name=Admin\r\n"
                                 "[Global]\r\nGUI=0\r\n")
                      .arg(tcp)
                      .arg(RpcTls::fingerprintText(fingerprint))
                      .toUtf8());
    }

    XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.Display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral(NORVANTA_CLIENT_DIR "/NorvantaClient"), {QStringLiteral("--home"), clientHome.path()});
    ASSERT_TRUE(client.waitForStarted(10000));
    const QString shots = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    const auto onFailure = [&] { x.Screenshot(shots + QStringLiteral("/real_keyboard_failed.png")); };

    // The login dialog has the focus: the password, then Enter.
    ASSERT_TRUE(WaitFor([&] { const int w = x.FocusWidth(); return w > 0 && w < 700; }, 30000)) << (onFailure(), "no login dialog");
    x.Type(Password);
    x.Keys({QStringLiteral("Return")});
    ASSERT_TRUE(WaitFor([&] { return x.FocusWidth() >= 1000; }, 30000)) << (onFailure(), "the main window did not come");

    // Actions, Cash Deposit: the window opens in the middle of the main window.
    const QString background = x.Pixel(640, 600);
    const int timeX = 745, timeY = 321, amountX = 588, amountY = 352, saveX = 491, saveY = 443;
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.Click(254, 20);
        WaitFor([&] { return x.Pixel(271, 122) != background; }, 5000);
        x.Click(271, 122);
        opened = WaitFor([&] { return x.Pixel(timeX, timeY + 8) == QLatin1String("#ffffff"); }, 10000);
    }
    ASSERT_TRUE(opened) << (onFailure(), "the cash deposit did not open");

    // A time typed, then a click into the box and the time typed again: the second is the one stored.
    x.Click(timeX, timeY);
    x.Type(QStringLiteral("18:30"));
    x.Click(timeX, timeY);
    x.Type(QStringLiteral("19:45"));
    x.Click(amountX, amountY);
    x.Keys({QStringLiteral("ctrl+a")});
    x.Type(QStringLiteral("250"));
    x.Click(saveX, saveY);

    SqliteConnection db;
    const QString file = serverHome.filePath(QStringLiteral("Data/NorvantaDB.db"));
    QVariantList row;
    const bool saved = WaitFor(
        [&] {
            db.open(file, SqliteConnection::OpenMode::ReadOnly);
            const SqlResult r = db.query(QStringLiteral("SELECT Voucher_time, Credits FROM Vouchers WHERE Voucher_type = 3"));
            db.close();
            if (r.rows.isEmpty())
                return false;
            row = r.rows.first();
            return true;
        },
        15000);
    ASSERT_TRUE(saved) << (onFailure(), "the deposit was not saved");
    EXPECT_EQ(row.value(0).toInt(), 1945);
    EXPECT_EQ(row.value(1).toDouble(), 250.0);

    client.kill();
    client.waitForFinished(5000);
}

} // namespace Real_Keyboard_test
