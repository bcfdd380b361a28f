/*
 * Keeps an Arabic and an English caption for menu items of a window and writes the one for the
 * current language into the item's text. Entries come from the window's own actions or from stored
 * text. Loaded entries carry only a name until ResolveMenuItems binds them, and UpdateAllMenus
 * skips unbound ones. Bind loaded entries before calling GetAllMenuItems: known items are
 * recognised by pointer, so an unbound entry would get a second one beside it.
 */
#include "T11_Controls_Strings.h"

#include "FormText.h"

#include <QVariant>

namespace T11_Controls_Strings_detail {

bool isMenuItem(const QObject* o)
{
    return o->inherits("QAction");
}

QString caption(const QObject* o)
{
    return o->property("text").toString();
}

} // namespace T11_Controls_Strings_detail

void TxBiMenuItems::ClearMenuItems()
{
    FMenuItems.clear();
}

QObject* TxBiMenuItems::findItem(const QString& name) const
{
    // findChild takes a null name as matching any child, so blank names stop here.
    if (name.trimmed().isEmpty() || !MyForm || !MyForm->OwnerForm())
        return nullptr;
    return MyForm->OwnerForm()->findChild<QObject*>(name);
}

bool TxBiMenuItems::rightToLeft() const
{
    return MyForm && MyForm->FormBiDiMode() == bdRightToLeft;
}

void TxBiMenuItems::ResolveMenuItems()
{
    for (TxMenuItemRec& rec : FMenuItems)
        if (QObject* item = findItem(rec.ItemName))
            rec.MenuItem = item;
}

void TxBiMenuItems::UpdateAllMenus()
{
    if (!MyForm)
        return;
    const TBiDiMode mode = MyForm->FormBiDiMode();
    for (const TxMenuItemRec& rec : FMenuItems) {
        // A QPointer turns null when its item is destroyed, so this covers dead items as well as
        // unbound entries.
        if (!rec.MenuItem)
            continue;
        if (mode == bdLeftToRight)
            rec.MenuItem->setProperty("text", rec.CapE);
        else if (mode == bdRightToLeft)
            rec.MenuItem->setProperty("text", rec.CapA);
    }
}

void TxBiMenuItems::GetAllMenuItems()
{
    using namespace T11_Controls_Strings_detail;
    if (!MyForm || !MyForm->OwnerForm())
        return;
    for (QObject* o : MyForm->OwnerForm()->findChildren<QObject*>()) {
        if (isMenuItem(o) && caption(o) != QLatin1String("-") && !o->property("separator").toBool())
            AddMenuItem(o);
    }
    // Runs after AddMenuItem has refreshed the names, so an item renamed since it was bound keeps
    // its entry.
    FMenuItems.removeIf([this](const TxMenuItemRec& rec) { return !findItem(rec.ItemName); });
}

void TxBiMenuItems::AddMenuItem(QObject* MenuItem)
{
    using namespace T11_Controls_Strings_detail;
    if (!MenuItem || MenuItem->objectName().trimmed().isEmpty())
        return;
    const int index = IndexOfMenuItem(MenuItem);
    if (index >= 0) {
        TxMenuItemRec& rec = FMenuItems[index];
        // Only the current language's caption is replaced: an item now reading "Open" in
        // left-to-right mode changes CapE and leaves CapA.
        if (rightToLeft())
            rec.CapA = caption(MenuItem);
        else if (!MyForm || MyForm->FormBiDiMode() == bdLeftToRight)
            rec.CapE = caption(MenuItem);
        rec.ItemName = MenuItem->objectName();
        return;
    }
    FMenuItems.append({MenuItem, MenuItem->objectName(), caption(MenuItem), caption(MenuItem)});
}

int TxBiMenuItems::IndexOfMenuItem(QObject* MenuItem) const
{
    // Unbound entries hold null, so without the test a null argument would match the first of
    // them.
    for (int i = 0; i < FMenuItems.size(); ++i)
        if (MenuItem && FMenuItems[i].MenuItem == MenuItem)
            return i;
    return -1;
}

void TxBiMenuItems::AddEntry(const QString& ItemName, const QString& CapA, const QString& CapE)
{
    FMenuItems.append({nullptr, ItemName, CapA, CapE});
}

QString TxBiMenuItems::MenuItemsText() const
{
    QStringList values{QString::number(FMenuItems.size())};
    for (const TxMenuItemRec& rec : FMenuItems) {
        const QString name = rec.MenuItem ? rec.MenuItem->objectName() : rec.ItemName;
        values << FormText::quoted(name) << FormText::quoted(rec.CapA) << FormText::quoted(rec.CapE);
    }
    return FormText::property(QStringLiteral("BiMenuItems.MenuItems"), values);
}

void TxBiMenuItems::SetMenuItemsText(const QString& text)
{
    FormText::Reader in(text);
    in.readPropertyName();
    in.expect(u'(');
    const int count = in.readInteger();
    // A negative count would skip the loop and pass as an empty list.
    if (count < 0)
        in.fail(QStringLiteral("a negative number of menu items"));
    QList<TxMenuItemRec> items;
    for (int i = 0; i < count; ++i) {
        TxMenuItemRec rec;
        rec.ItemName = in.readString();
        rec.CapA = in.readString();
        rec.CapE = in.readString();
        items.append(rec);
    }
    in.expect(u')');
    if (!in.atEnd())
        in.fail(QStringLiteral("text after the end of the menu items"));
    // Assigned only once the whole text has parsed, so a throw above leaves the old entries.
    FMenuItems = items;
}
