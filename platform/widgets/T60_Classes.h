#pragma once
// Unit T60_Classes: the older numbered message table Tx60MsgHolder (report windows keep their SQL
// templates in one; the server's data module reads its texts from one) and the data store Tx60DataStore.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

struct MsgHolderItemRec {
    int Item_id = 0;
    QString Name_a;
    QString Name_e;
};

class Tx60MsgHolder : public QObject {
    Q_OBJECT
public:
    // owner: the window (or data module) that holds the table; its name prefixes the error texts.
    explicit Tx60MsgHolder(QObject* owner = nullptr, const QString& name = QString());

    QString About() const;
    int Count() const { return int(m_items.size()); }
    // Texts stored Base64-encoded, in the stored form and in the text file (no table of the system uses it).
    bool Encrypt = false;

    // Appends a new id; an existing id asks whether to replace its texts (No by default).
    void Add(int id, const QString& StrA, const QString& StrE);
    // The table as a window stores it: every item added, then the table sorted by id.
    void SetItems(const QList<MsgHolderItemRec>& items);
    void Clear() { m_items.clear(); }
    int GetIndex(int id) const;
    MsgHolderItemRec GetItemRec(int Index) const;
    // The English text of an id. A missing id throws Exception with the text
    // Owner.Holder.GetStrE + CR LF + "Item ID (id) not found." (the caller's guard shows it).
    QString GetStrE(int id) const;
    // The Arabic text of an id; a missing id shows the error and aborts.
    QString GetStrA(int id) const;
    // The text in the owner's language (an owner that is no window: the application's); a missing id
    // shows the error and aborts.
    QString GetItem(int id) const;
    void Delete(int id);
    void DeleteAt(int Index);
    void Replace(int Index, const MsgHolderItemRec& R);
    void Assign(const Tx60MsgHolder* Source);

    // The stored form: "Items = (" count, then id, Arabic and English text of each item ")"; the texts
    // Base64-encoded when Encrypt. Reading it adds every item (a repeated id asks as Add does), then sorts
    // the table by id; text that is not that form throws EConvertError naming the line.
    QString StoredItems() const;
    void ReadStoredItems(const QString& Text);

    // The text file: the count on the first line, then per item its id line, the lines of the Arabic
    // text, "{$END$}", the lines of the English text, "{$END$}" (an empty table: an empty file). A text's
    // lines come back joined without separator. A missing file shows the error and aborts; another
    // failure is shown, and what was read so far stays.
    void SaveToFile(const QString& Filename) const;
    void LoadFromFile(const QString& Filename);

private:
    QString fullName() const;
    QString stored(const QString& text) const;
    QString unstored(const QString& text) const;
    QList<MsgHolderItemRec> m_items;
};

// Records which property of each control holds its value, under a section name. Only the older check box
// registers with it, and no window sets one up; kept as the least the older controls need.
class Tx60DataStore : public QObject {
    Q_OBJECT
public:
    explicit Tx60DataStore(QObject* owner = nullptr, const QString& name = QString());

    struct Entry {
        QPointer<QObject> Control;
        QString ControlName;
        QString PropName;
        int Kind = 0;  // the property's QMetaType id
    };

    QString SectionName() const { return m_section; }
    // A blank name (blanks and control characters only) becomes the owner's name.
    void set_SectionName(const QString& name);
    // Registers a property holding a number, a character, an enumeration (Boolean included) or a string;
    // any other kind shows the error and aborts.
    void AddControl(QObject* Control, const QString& PropName);
    const QList<Entry>& Entries() const { return m_entries; }

private:
    QString m_section;
    QList<Entry> m_entries;
};
