#pragma once
// Unit T11_Controls, the string-table components without a window of their
// own: Tx11BiDiStrings (a message table for data modules and windows without
// a form component) and TxBiMenuItems (the Arabic and English captions of a
// window's menu items, switched with the form component's language).

#include "T11_BiStrings.h"
#include "T11_Routines.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Tx11BiDiStrings : public QObject {
    Q_OBJECT
public:
    explicit Tx11BiDiStrings(QObject* parent = nullptr) : QObject(parent) {}

    TxBiStrings& BiStrings() { return FBiStrings; }
    const TxBiStrings& BiStrings() const { return FBiStrings; }
    void SetBiStrings(const TxBiStrings& strings) { FBiStrings.Assign(strings); }
    QString GetStr(qint32 ID) const { return FBiStrings.GetStr(ID); }

    // Stored form: the property BiStrings.Items.
    QString FormText() const { return FBiStrings.ItemsText(); }
    void LoadFormText(const QString& text) { FBiStrings.SetItemsText(text); }

private:
    TxBiStrings FBiStrings;
};

// A menu item is any object with a "text" property and an object name (a
// QAction in the GUI); a separator has the property "separator" set or the
// caption "-".
struct TxMenuItemRec {
    QPointer<QObject> MenuItem;  // bound item, unset after loading
    QString ItemName;
    QString CapA;
    QString CapE;
};

// What TxBiMenuItems needs of the form component that owns it.
class TxBiMenuOwner {
public:
    virtual ~TxBiMenuOwner() = default;
    // The window whose menu items are looked up by name.
    virtual QObject* OwnerForm() const = 0;
    // The form component's current language.
    virtual TBiDiMode FormBiDiMode() const = 0;
};

class TxBiMenuItems {
public:
    explicit TxBiMenuItems(TxBiMenuOwner* MyForm = nullptr) : MyForm(MyForm) {}
    TxBiMenuItems(const TxBiMenuItems&) = delete;  // filled by streaming only
    TxBiMenuItems& operator=(const TxBiMenuItems&) = delete;

    TxBiMenuOwner* MyForm;

    int Count() const { return int(FMenuItems.size()); }
    const TxMenuItemRec& Item(int index) const { return FMenuItems.at(index); }

    void ClearMenuItems();
    // Binds each entry to the owner form's item of that name; entries whose
    // name is not found keep their previous binding.
    void ResolveMenuItems();
    // Sets each bound item's caption to CapE (left-to-right) or CapA
    // (right-to-left) by the form component's language.
    void UpdateAllMenus();
    // Takes every named menu item of the owner form (separators excepted)
    // with AddMenuItem, then drops entries whose name is blank or names no
    // item of the form.
    void GetAllMenuItems();
    // For an item already bound: its current caption becomes the caption of
    // the current language and its name the entry's name. Otherwise a new
    // entry with both captions set to the item's caption. Nothing for an item
    // without a name.
    void AddMenuItem(QObject* MenuItem);
    int IndexOfMenuItem(QObject* MenuItem) const;
    // Adds an entry as stored (name and the two captions), unbound.
    void AddEntry(const QString& ItemName, const QString& CapA, const QString& CapE);

    // Stored form: the property BiMenuItems.MenuItems: the count, then name,
    // Arabic and English caption of each entry. Reading replaces every entry
    // (all unbound); malformed text throws EConvertError and changes nothing.
    QString MenuItemsText() const;
    void SetMenuItemsText(const QString& text);

private:
    QObject* findItem(const QString& name) const;
    bool rightToLeft() const;
    QList<TxMenuItemRec> FMenuItems;
};
