// Draws the vehicle-class icons the client shows, into <out>/Graphics:
//   <status word>/Room_NN.ico  48×48, the board's tiles, one colour per status
//   Rent/Room_NN.ico           48×48, the vehicle classes window
//   Large/Room_NN.ico          128×128, the vehicle record
//   Norvanta.png               128×128, the program's own icon (desktop entry)
// for the class numbers 1..<count>. Every picture is a refrigerated truck drawn
// here; the class number picks one of four bodies (van, box truck, large
// truck, semi-trailer).
//
// Usage: norvanta_fleet_icons <out folder> [count]
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace FleetIcons {

struct StatusColour {
    const char* folder;
    QColor body;
};

// The board's status words and the colour of the refrigerated box in each.
const StatusColour Statuses[] = {
    {"Normal", QColor(0x2e, 0x9e, 0x44)},     // available: green
    {"Preparing", QColor(0xe8, 0x9a, 0x1c)},  // maintenance: amber
    {"NA", QColor(0x8a, 0x8f, 0x96)},         // not available: grey
    {"Rent", QColor(0x25, 0x63, 0xc9)},       // rented: blue
    {"Late", QColor(0xd0, 0x2b, 0x2b)},       // late: red
};

// One truck on a 48-unit square; scaled for larger icons.
void DrawTruck(QPainter& p, int design, const QColor& body)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline = body.darker(170);
    const QColor cab(0xf4, 0xf4, 0xf0);
    const QColor glass(0x9f, 0xd3, 0xf0);
    // Box length and cab size by design: van, box truck, large truck, trailer.
    const double boxLeft[] = {4, 3, 2, 1};
    const double boxRight[] = {28, 31, 33, 32};
    const double boxTop[] = {16, 12, 9, 10};
    const double cabWidth[] = {13, 12, 12, 11};
    const int d = design % 4;
    const double groundY = 38;

    // The refrigerated box.
    QRectF box(boxLeft[d], boxTop[d], boxRight[d] - boxLeft[d], groundY - 4 - boxTop[d]);
    p.setPen(QPen(outline, 1.2));
    p.setBrush(body);
    p.drawRoundedRect(box, 1.5, 1.5);
    // The cooling unit on the front of the box.
    p.setBrush(body.darker(130));
    p.drawRect(QRectF(box.right() - 4, box.top() - 3, 4, 3));
    // The snowflake on the box.
    const QPointF c = box.center();
    const double r = std::min(box.width(), box.height()) * 0.28;
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(60.0 * i);
        p.drawLine(t.map(QPointF(-r, 0)), t.map(QPointF(r, 0)));
        p.drawLine(t.map(QPointF(r * 0.6, 0)), t.map(QPointF(r * 0.85, -r * 0.22)));
        p.drawLine(t.map(QPointF(r * 0.6, 0)), t.map(QPointF(r * 0.85, r * 0.22)));
        p.drawLine(t.map(QPointF(-r * 0.6, 0)), t.map(QPointF(-r * 0.85, -r * 0.22)));
        p.drawLine(t.map(QPointF(-r * 0.6, 0)), t.map(QPointF(-r * 0.85, r * 0.22)));
    }

    // The cab, facing right.
    const double cabLeft = box.right() + 1;
    const double cabTop = d == 3 ? 14 : 18;
    QPainterPath cabPath;
    cabPath.moveTo(cabLeft, groundY - 4);
    cabPath.lineTo(cabLeft, cabTop);
    cabPath.lineTo(cabLeft + cabWidth[d] - 5, cabTop);
    cabPath.lineTo(cabLeft + cabWidth[d], cabTop + 8);
    cabPath.lineTo(cabLeft + cabWidth[d], groundY - 4);
    cabPath.closeSubpath();
    p.setPen(QPen(outline, 1.2));
    p.setBrush(cab);
    p.drawPath(cabPath);
    p.setBrush(glass);
    p.setPen(QPen(outline, 0.8));
    QPainterPath window;
    window.moveTo(cabLeft + 2, cabTop + 2);
    window.lineTo(cabLeft + cabWidth[d] - 5.5, cabTop + 2);
    window.lineTo(cabLeft + cabWidth[d] - 1.5, cabTop + 8);
    window.lineTo(cabLeft + 2, cabTop + 8);
    window.closeSubpath();
    p.drawPath(window);
    // Bumper stripe in the status colour, so the cab tells the status too.
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRect(QRectF(cabLeft, groundY - 7, cabWidth[d], 3));

    // Chassis and wheels.
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRect(QRectF(box.left(), groundY - 4, cabLeft + cabWidth[d] - box.left(), 2));
    const double wheelR = d >= 2 ? 4.2 : 3.8;
    QList<double> wheels = {box.left() + 6, cabLeft + cabWidth[d] - 5};
    if (d >= 2)
        wheels.insert(1, box.left() + 6 + 2 * wheelR + 1);
    if (d == 3)
        wheels.insert(2, box.right() - 4);
    for (double x : wheels) {
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawEllipse(QPointF(x, groundY), wheelR, wheelR);
        p.setBrush(QColor(0xc8, 0xc8, 0xc8));
        p.drawEllipse(QPointF(x, groundY), wheelR * 0.4, wheelR * 0.4);
    }
}

bool WriteIcon(const QString& file, int size, int design, const QColor& body, const char* format = "ico")
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.scale(size / 48.0, size / 48.0);
        DrawTruck(p, design, body);
    }
    QImageWriter w(file, format);
    if (!w.write(img)) {
        std::fprintf(stderr, "norvanta_fleet_icons: %s: %s\n", qPrintable(file), qPrintable(w.errorString()));
        return false;
    }
    return true;
}

QString RoomName(int n)
{
    // Two digits at least: 7 gives "Room_07.ico", 123 "Room_123.ico".
    return QStringLiteral("Room_%1.ico").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace FleetIcons

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: norvanta_fleet_icons <out folder> [count]\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("Graphics"));
    const int count = argc > 2 ? std::atoi(argv[2]) : 12;
    bool ok = true;
    for (int n = 1; n <= count; ++n) {
        const int design = n - 1;
        for (const auto& s : FleetIcons::Statuses) {
            const QString dir = out + "/" + s.folder;
            QDir().mkpath(dir);
            ok = FleetIcons::WriteIcon(dir + "/" + FleetIcons::RoomName(n), 48, design, s.body) && ok;
        }
        QDir().mkpath(out + "/Rent");
        QDir().mkpath(out + "/Large");
        ok = FleetIcons::WriteIcon(out + "/Rent/" + FleetIcons::RoomName(n), 48, design, FleetIcons::Statuses[3].body) && ok;
        ok = FleetIcons::WriteIcon(out + "/Large/" + FleetIcons::RoomName(n), 128, design, FleetIcons::Statuses[3].body) && ok;
    }
    // The program's icon: the box truck in the colour of an available vehicle.
    ok = FleetIcons::WriteIcon(out + "/Norvanta.png", 128, 1, FleetIcons::Statuses[0].body, "png") && ok;
    return ok ? 0 : 1;
}
