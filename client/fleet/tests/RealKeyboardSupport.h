#pragma once
// The real NorvantaClient under an X server of its own, typed into by the X keyboard driver (xdotool): the
// keys arrive as a clerk's keyboard sends them. The screen is read back from the file Xvfb keeps of it.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <functional>

namespace RealKeyboardSupport {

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

private:
    QProcess m_process;
    QString m_display;
    QTemporaryDir m_fbDir;
};

// The X tools the tests drive the workstation with; the name of one missing ("" when both are there).
inline QString MissingTool()
{
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return QString();
}

// The workstation program on the X server, with its home; false when it did not start.
inline bool StartWorkstation(QProcess& client, const XServer& x, const QString& program, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.Display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, {QStringLiteral("--home"), home});
    return client.waitForStarted(10000);
}

// The login as the clerk does it: the login dialog has the focus (336 wide), the password, then Enter. On
// a busy machine the first connection may miss its few seconds: the connection's settings (640 wide) come
// instead, and Ok tries again with the same settings, as a clerk would. Empty when the main window came,
// else what went wrong.
inline QString LogIn(const XServer& x, const QString& password, int waitMs)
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

} // namespace RealKeyboardSupport
