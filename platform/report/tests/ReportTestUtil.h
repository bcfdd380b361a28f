#pragma once
// Small helpers shared by the report tests.

#include "PreparedReport.h"
#include "Report.h"
#include "ReportDesignDocument.h"

#include <QStringList>

#include <ostream>

// Readable QStrings in the messages of failed expectations.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace reporttest {

inline report::Template parseTemplate(const QString& text)
{
    return report::Template::parse(text, QStringLiteral("test.nrt"));
}

// Every text item of the page, for readable failure messages.
inline QString dump(const report::PreparedPage& page)
{
    return page.texts().join(QStringLiteral(" | "));
}

// Text items of a page that come from one band kind, in layout order.
inline QStringList textsOf(const report::PreparedPage& page, report::BandKind band)
{
    QStringList out;
    for (const auto& item : page.items) {
        if (item.kind == report::PreparedItem::Kind::Text && item.band == band) {
            out.append(item.text);
        }
    }
    return out;
}

// The line of the first object of a designer's document whose statement contains `marker`.
inline int lineWith(const report::DesignDocument& doc, const QString& marker)
{
    for (int i = 0; i < doc.lines().size(); ++i) {
        if (doc.itemAt(i) && doc.lines()[i].contains(marker)) {
            return i;
        }
    }
    return -1;
}

} // namespace reporttest
