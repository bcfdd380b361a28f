#pragma once
// Unit T11, bilingual string tables: every window keeps its user messages as
// numbered Arabic/English pairs and asks for message N in the application's
// language. Tx11Strings (a plain list of texts held by a server module) lives
// here too.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>

struct TxBilingualItem {
    qint32 ID = 0;
    QString StrArabic;
    QString StrEnglish;
};

// What Add does when the ID is already in the table.
enum TxBiStrReplaceActions { RaNothing, RaAbort, RaError, RaConfirm, RaNewID };

class TxBiStrings {
public:
    TxBiStrings() = default;
    // A table as a window declares it: items in any order; when an ID occurs
    // twice the first occurrence wins (as when a stored table is read).
    TxBiStrings(std::initializer_list<TxBilingualItem> items);

    // Adds an item, keeping the table in ascending ID order. For an ID that
    // exists: RaNothing overwrites its texts; RaAbort leaves the table as it
    // is; RaError shows "TxBiStrings.Add" CR LF "Item ID already exists." and
    // aborts (EAbort); RaConfirm asks whether to replace (No by default);
    // RaNewID keeps the existing item and adds the texts under NextID().
    void Add(qint32 PID, const QString& PStrArabic, const QString& PStrEnglish, TxBiStrReplaceActions PAction);
    // Removes the item; an unknown ID shows "Item (ID) does not exist." and aborts.
    void Delete(qint32 PID);
    void Clear();
    void Assign(const TxBiStrings& Source);

    // The item at a position (0-based, in ID order); a position out of range
    // shows an error and aborts.
    TxBilingualItem GetBilingualItem(int PItemIndex) const;
    // Position of the ID, -1 when it is not in the table.
    int GetIndex(qint32 ID) const;
    // The Arabic text when the application runs right-to-left, else the
    // English one; an unknown ID shows "The item (ID) does not exist." and aborts.
    QString GetStr(qint32 ID) const;
    // One more than the largest ID, 1 for an empty table.
    qint32 NextID() const;
    int Count() const { return int(FItems.size()); }

    // Stored text form of the table (the property Items): the values in
    // parentheses, one per line: the count, then ID, Arabic and English text
    // of each item.
    QString ItemsText() const;
    // Reads the stored text form: the table is cleared and every item added
    // with RaAbort (the first of a duplicated ID wins). Malformed text throws
    // EConvertError and leaves the table unchanged. "BiStrings.Items =" in
    // front of the values is accepted.
    void SetItemsText(const QString& text);

    bool operator==(const TxBiStrings& other) const;

private:
    QList<TxBilingualItem> FItems;
};

bool operator==(const TxBilingualItem& a, const TxBilingualItem& b);

// A server module's plain list of texts (SQL texts kept with the module).
class Tx11Strings : public QObject {
    Q_OBJECT
public:
    explicit Tx11Strings(QObject* parent = nullptr) : QObject(parent) {}

    const QStringList& Strings() const { return FStrings; }
    void SetStrings(const QStringList& strings) { FStrings = strings; }

    // "Strings.Strings = (" + one quoted line per value + ")".
    QString FormText() const;
    // Reads that form (with or without the property name); malformed text
    // throws EConvertError and leaves the list unchanged.
    void LoadFormText(const QString& text);

private:
    QStringList FStrings;
};
