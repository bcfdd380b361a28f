/*
 * Keeps a table of numbered Arabic and English texts, and a list of controls with the property
 * that carries each one's value. Lookups by id go through GetIndex, which scans from the front.
 * SetItems, LoadFromFile and Assign clear the table and refill it through Add, so a repeated id
 * raises Add's question there too. Both written forms pass their texts through stored and
 * unstored; neither form records Encrypt, so the flag must be the same for writing and reading.
 * The range and lookup checks rely on ShowErrorAndAbort not returning, because the next line uses
 * the index.
 */
#include "T60_Classes.h"

#include "Errors.h"
#include "FormText.h"
#include "T11.h"
#include "T60.h"

#include <QFile>
#include <QStringList>

#include <QMetaProperty>
#include <QWidget>

Tx60MsgHolder::Tx60MsgHolder(QObject* owner, const QString& name)
    : QObject(owner)
{
    setObjectName(name);
}

QString Tx60MsgHolder::About() const
{
    return T60::VersionText();
}

QString Tx60MsgHolder::fullName() const
{
    // Owner "Main" and holder "Msg" give "Main.Msg"; without an owner, or with an unnamed one, the
    // result is just "Msg".
    const QString owner = parent() ? parent()->objectName() : QString();
    return owner.isEmpty() ? objectName() : owner + QLatin1Char('.') + objectName();
}

void Tx60MsgHolder::Add(int id, const QString& StrA, const QString& StrE)
{
    const int index = GetIndex(id);
    if (index < 0) {
        m_items.append(MsgHolderItemRec{id, StrA, StrE});
        return;
    }
    // Declining leaves both old texts in place, and the caller is not told.
    if (T60::Confirm(QStringLiteral("Item number %1 already exists. Do you want to replace ?").arg(id), false)) {
        m_items[index].Name_a = StrA;
        m_items[index].Name_e = StrE;
    }
}

QString Tx60MsgHolder::stored(const QString& text) const
{
    return Encrypt ? T60::EncodeBase64(text) : text;
}

QString Tx60MsgHolder::unstored(const QString& text) const
{
    return Encrypt ? T60::DecodeBase64(text) : text;
}

QString Tx60MsgHolder::StoredItems() const
{
    // The count goes first so the reader knows how many id and text triples follow: two items make
    // seven values.
    QStringList values{QString::number(m_items.size())};
    for (const MsgHolderItemRec& r : m_items)
        values << QString::number(r.Item_id) << FormText::quoted(stored(r.Name_a)) << FormText::quoted(stored(r.Name_e));
    return FormText::property(QStringLiteral("Items"), values);
}

void Tx60MsgHolder::ReadStoredItems(const QString& Text)
{
    FormText::Reader in(Text);
    if (in.readPropertyName().compare(QLatin1String("Items"), Qt::CaseInsensitive) != 0)
        in.fail(QStringLiteral("Items expected"));
    in.expect(QLatin1Char('('));
    const int count = in.readInteger();
    // Without this check a count of -1 would skip the loop and pass for an empty table.
    if (count < 0)
        in.fail(QStringLiteral("a count of items expected"));
    // The items are gathered in a local list and reach SetItems only after the closing bracket, so
    // text that fails to parse leaves the present table untouched.
    QList<MsgHolderItemRec> items;
    for (int i = 0; i < count; ++i) {
        MsgHolderItemRec r;
        r.Item_id = in.readInteger();
        r.Name_a = unstored(in.readString());
        r.Name_e = unstored(in.readString());
        items << r;
    }
    in.expect(QLatin1Char(')'));
    SetItems(items);
}

void Tx60MsgHolder::SaveToFile(const QString& Filename) const
{
    try {
        // For an empty table the text stays empty, without even a count of 0; LoadFromFile reads
        // such a file as no items.
        QString text;
        if (!m_items.isEmpty()) {
            const QString eol = QStringLiteral("\r\n");
            text = QString::number(m_items.size()) + eol;
            for (const MsgHolderItemRec& r : m_items)
                text += QString::number(r.Item_id) + eol + stored(r.Name_a) + eol + QStringLiteral("{$END$}") + eol
                    + stored(r.Name_e) + eol + QStringLiteral("{$END$}") + eol;
        }
        QFile f(Filename);
        // The file is opened without the Text flag, so the CR LF pairs are written as they stand.
        // Truncate drops the old content before the first byte is written.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(f.errorString());
        const QByteArray bytes = text.toUtf8();
        // The comparison needs the byte count, not the text length: an Arabic letter takes two
        // bytes in UTF-8.
        if (f.write(bytes) != bytes.size())
            throw Exception(f.errorString());
        // QFile buffers its writes, so a full disk may show up only here.
        if (!f.flush())
            throw Exception(f.errorString());
    } catch (const Exception& e) {
        T60::ShowError(objectName() + QStringLiteral(".SaveToFile\r\n") + e.message());
    }
}

void Tx60MsgHolder::LoadFromFile(const QString& Filename)
{
    if (!QFile::exists(Filename))
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".LoadFromFile\r\nFile not found."));
    try {
        QFile f(Filename);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(f.errorString());
        QString text = QString::fromUtf8(f.readAll());
        // Files with LF alone are read as well as those with CR LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();  // the line break that ends the last line
        // The old table is dropped only once the file has been read, so a file that cannot be
        // opened leaves it as it was.
        Clear();
        qsizetype at = 0;
        // Reads one line as a number and moves on. The position stays put on failure, so at + 1 is
        // the line at fault, counted from 1; running past the end fails the same way.
        const auto number = [&](const char* what) {
            bool ok = false;
            const int n = at < lines.size() ? lines.at(at).trimmed().toInt(&ok) : 0;
            if (!ok)
                throw EConvertError(QStringLiteral("Line %1: %2 expected").arg(at + 1).arg(QLatin1String(what)));
            ++at;
            return n;
        };
        const auto textUpToMarker = [&] {
            QString t;
            while (true) {
                if (at >= lines.size())
                    throw EConvertError(QStringLiteral("Line %1: {$END$} expected").arg(at + 1));
                const QString line = lines.at(at++);
                if (line == QLatin1String("{$END$}"))
                    return t;
                t += line;
            }
        };
        const int count = lines.isEmpty() ? 0 : number("the number of items");
        // Lines after the last counted item are ignored. Items keep the file's order, as there is
        // no sort here, unlike in SetItems.
        for (int i = 0; i < count; ++i) {
            const int id = number("an item number");
            const QString a = unstored(textUpToMarker());
            const QString e = unstored(textUpToMarker());
            Add(id, a, e);
        }
    } catch (const Exception& e) {
        T60::ShowError(objectName() + QStringLiteral(".LoadFromFile\r\n") + e.message());
    }
}

void Tx60MsgHolder::SetItems(const QList<MsgHolderItemRec>& items)
{
    Clear();
    for (const MsgHolderItemRec& r : items)
        Add(r.Item_id, r.Name_a, r.Name_e);
    // Add appends, so the order by id has to be made afterwards; ids added later go to the end
    // again.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const MsgHolderItemRec& a, const MsgHolderItemRec& b) { return a.Item_id < b.Item_id; });
}

int Tx60MsgHolder::GetIndex(int id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).Item_id == id)
            return i;
    }
    return -1;
}

MsgHolderItemRec Tx60MsgHolder::GetItemRec(int Index) const
{
    if (Index < 0 || Index >= m_items.size())
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".GetItemRec\r\nIndex (%1) out of range.").arg(Index));
    return m_items.at(Index);
}

QString Tx60MsgHolder::GetStrE(int id) const
{
    const int index = GetIndex(id);
    if (index < 0)
        throw Exception(fullName() + QStringLiteral(".GetStrE\r\nItem ID (%1) not found.").arg(id));
    return m_items.at(index).Name_e;
}

QString Tx60MsgHolder::GetStrA(int id) const
{
    const int index = GetIndex(id);
    if (index < 0)
        T60::ShowErrorAndAbort(fullName() + QStringLiteral(".GetStrA\r\nItem ID (%1) not found.").arg(id));
    return m_items.at(index).Name_a;
}

QString Tx60MsgHolder::GetItem(int id) const
{
    const int index = GetIndex(id);
    if (index < 0)
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".GetItem\r\nItem ID (%1) not found.").arg(id));
    bool arabic;
    // The direction is read at each call, so the language of the answer follows the window when it
    // is switched.
    if (auto* w = qobject_cast<QWidget*>(parent()))
        arabic = w->isRightToLeft();
    else
        arabic = ApplicationIsRightToLeft();
    return arabic ? m_items.at(index).Name_a : m_items.at(index).Name_e;
}

void Tx60MsgHolder::Delete(int id)
{
    // An id that is not in the table is passed over silently, whereas DeleteAt treats a bad index
    // as an error.
    const int index = GetIndex(id);
    if (index >= 0)
        m_items.removeAt(index);
}

void Tx60MsgHolder::DeleteAt(int Index)
{
    if (Index < 0 || Index >= m_items.size())
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".DeleteAt\r\nIndex (%1) out of range.").arg(Index));
    m_items.removeAt(Index);
}

void Tx60MsgHolder::Replace(int Index, const MsgHolderItemRec& R)
{
    if (Index < 0 || Index >= m_items.size())
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".Replace\r\nIndex (%1) out of range.").arg(Index));
    // The record goes in whole, id included, without Add's question, and the row keeps its
    // position.
    m_items[Index] = R;
}

void Tx60MsgHolder::Assign(const Tx60MsgHolder* Source)
{
    if (!Source)
        return;
    // The copy is taken before Clear because Source may be this holder itself, whose items would
    // otherwise be gone. Encrypt is not taken over.
    const QList<MsgHolderItemRec> items = Source->m_items;
    Clear();
    for (const MsgHolderItemRec& r : items)
        Add(r.Item_id, r.Name_a, r.Name_e);
}

// ---------------------------------------------------------------------------------------------------

Tx60DataStore::Tx60DataStore(QObject* owner, const QString& name)
    : QObject(owner)
{
    setObjectName(name);
    // The owner's name is copied here; renaming the owner later does not change the section.
    m_section = owner ? owner->objectName() : QString();
}

void Tx60DataStore::set_SectionName(const QString& name)
{
    // Without an owner a blank name is stored as given.
    m_section = IsEmptyStr(name) && parent() ? parent()->objectName() : name;
}

void Tx60DataStore::AddControl(QObject* Control, const QString& PropName)
{
    // A null control or an unknown property falls through with index -1 and ends in the same error
    // as an unsuitable type.
    const QString controlName = Control ? Control->objectName() : QString();
    const QMetaObject* meta = Control ? Control->metaObject() : nullptr;
    const int index = meta ? meta->indexOfProperty(PropName.toLatin1().constData()) : -1;
    int kind = QMetaType::UnknownType;
    bool accepted = false;
    if (index >= 0) {
        const QMetaProperty prop = meta->property(index);
        kind = prop.metaType().id();
        switch (kind) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QChar:
        case QMetaType::QString:
            accepted = true;
            break;
        default:
            // An enumeration has a type id of its own, which the list above cannot contain, so the
            // property itself is asked.
            accepted = prop.isEnumType();
            break;
        }
    }
    if (!accepted)
        T60::ShowErrorAndAbort(objectName() + QStringLiteral(".AddControl ()\r\n") + controlName + QLatin1Char('.')
                               + PropName + QStringLiteral(": not of accepted data type."));
    m_entries.append(Entry{Control, controlName, PropName, kind});
    // The entry is found by the name copied at registration, because its QPointer is already null
    // when destroyed is emitted. Having this store as context ends the connection if the store
    // goes first.
    connect(Control, &QObject::destroyed, this, [this, controlName] {
        for (int i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).ControlName.compare(controlName, Qt::CaseInsensitive) == 0) {
                m_entries.removeAt(i);
                return;
            }
        }
    });
}
