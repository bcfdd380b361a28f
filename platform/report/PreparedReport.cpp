/*
 * Linear scans of a page's items that consider Text items alone, so the string a Qr item keeps in
 * the same field never matches.
 */
#include "PreparedReport.h"

namespace report {

QStringList PreparedPage::texts() const
{
    QStringList out;
    for (const PreparedItem& item : items) {
        if (item.kind == PreparedItem::Kind::Text) {
            out.append(item.text);
        }
    }
    return out;
}

const PreparedItem* PreparedPage::findText(const QString& text) const
{
    for (const PreparedItem& item : items) {
        if (item.kind == PreparedItem::Kind::Text && item.text == text) {
            // Points into the page's own list, so changing items or destroying the page can leave
            // it dangling.
            return &item;
        }
    }
    return nullptr;
}

QList<const PreparedItem*> PreparedPage::findAll(const QString& text) const
{
    QList<const PreparedItem*> out;
    for (const PreparedItem& item : items) {
        if (item.kind == PreparedItem::Kind::Text && item.text == text) {
            out.append(&item);
        }
    }
    return out;
}

} // namespace report
