#include "ReportTemplate.h"

#include "ReportError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace report {

QStringList FontSpec::defaultFamilies()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic UI")};
}

Template Template::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EReportError(QStringLiteral("Cannot read the report template %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xfeff))) {
        text.remove(0, 1);
    }
    Template tpl = parse(text, path);
    tpl.folder = QFileInfo(path).absolutePath();
    return tpl;
}

Template Template::mirrored() const
{
    Template t = *this;
    t.language = language == Language::Arabic ? Language::English : Language::Arabic;
    const double width = page.contentWidth();
    // What stood out into a margin lands in the other one, which may be narrower: the
    // object is moved back onto the sheet (from the sheet's left edge when it is wider).
    const auto onSheet = [this, width](double left, double w) {
        return std::max(-page.marginLeft, std::min(left, width + page.marginRight - w));
    };
    for (Band& b : t.bands) {
        for (Item& item : b.items) {
            if (item.kind == Item::Kind::Line) {
                item.line = QLineF(width - item.line.x1(), item.line.y1(), width - item.line.x2(), item.line.y2());
                const double left = std::min(item.line.x1(), item.line.x2());
                const double shift = onSheet(left, std::abs(item.line.dx())) - left;
                item.line.translate(shift, 0);
                item.rect = QRectF(item.line.p1(), item.line.p2()).normalized();
                continue;
            }
            item.rect.moveLeft(onSheet(width - item.rect.left() - item.rect.width(), item.rect.width()));
            std::swap(item.frame.left, item.frame.right);
            switch (item.halign) {
            case HAlign::Left:
                item.halign = HAlign::Right;
                break;
            case HAlign::Right:
                item.halign = HAlign::Left;
                break;
            default:
                break;
            }
            if (item.direction == Direction::LeftToRight) {
                item.direction = Direction::RightToLeft;
            } else if (item.direction == Direction::RightToLeft) {
                item.direction = Direction::LeftToRight;
            }
        }
    }
    return t;
}

} // namespace report
