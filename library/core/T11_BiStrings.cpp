/*
 * Keeps numbered Arabic/English pairs, hands out the text of an ID in the application's language,
 * and converts both the table and a plain string list to and from stored text. Insertion keeps the
 * items in ascending ID order; NextID() and table comparison depend on that, while lookup is a
 * plain scan. Both loaders parse into a local object and assign it last, so an exception during
 * parsing leaves the old contents in place. Error branches rely on ShowErrorAndAbort not
 * returning: the code after them uses the index unchecked.
 */
#include "T11_BiStrings.h"

#include "Errors.h"
#include "FormText.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <algorithm>

// Comparing two lists of items in TxBiStrings::operator== goes through this.
bool operator==(const TxBilingualItem& a, const TxBilingualItem& b)
{
    return a.ID == b.ID && a.StrArabic == b.StrArabic && a.StrEnglish == b.StrEnglish;
}

TxBiStrings::TxBiStrings(std::initializer_list<TxBilingualItem> items)
{
    for (const TxBilingualItem& item : items)
        Add(item.ID, item.StrArabic, item.StrEnglish, RaAbort);
}

void TxBiStrings::Add(qint32 PID, const QString& PStrArabic, const QString& PStrEnglish, TxBiStrReplaceActions PAction)
{
    const int index = GetIndex(PID);
    if (index >= 0) {
        // PAction matters only for an ID already present. Cases that break go on to overwrite both
        // texts below; cases that return leave the existing item alone.
        switch (PAction) {
        case RaNothing:
            break;
        case RaAbort:
            return;
        case RaError:
            // No break is needed because this call leaves by exception; if it returned, control
            // would run on into RaConfirm.
            ShowErrorAndAbort(QStringLiteral("TxBiStrings.Add\r\nItem ID already exists."));
        case RaConfirm:
            if (!SelectYes(QStringLiteral("TxBiStrings.Add\r\nItem ID already exists. Do you want to replace existing item?"),
                           false))
                return;
            break;
        // Appending keeps the order, since NextID() exceeds the last ID: with IDs 1, 4 and 9,
        // adding 4 again stores the new texts under 10. The caller is not told the new ID.
        case RaNewID:
            // The existing item stays; the new texts get an ID of their own.
            FItems.append({NextID(), PStrArabic, PStrEnglish});
            return;
        }
        FItems[index].StrArabic = PStrArabic;
        FItems[index].StrEnglish = PStrEnglish;
        return;
    }
    // Finds the first item with a larger ID: with 1, 4 and 9, ID 5 goes in before 9. An empty
    // table or a new largest ID yields the end.
    const auto at = std::upper_bound(FItems.begin(), FItems.end(), PID,
                                     [](qint32 id, const TxBilingualItem& item) { return id < item.ID; });
    FItems.insert(at, {PID, PStrArabic, PStrEnglish});
}

void TxBiStrings::Delete(qint32 PID)
{
    const int index = GetIndex(PID);
    if (index < 0)
        ShowErrorAndAbort(QStringLiteral("Item (@) does not exist.").replace(u'@', QString::number(PID)));
    FItems.removeAt(index);
}

void TxBiStrings::Clear()
{
    FItems.clear();
}

void TxBiStrings::Assign(const TxBiStrings& Source)
{
    FItems = Source.FItems;
}

TxBilingualItem TxBiStrings::GetBilingualItem(int PItemIndex) const
{
    if (PItemIndex < 0 || PItemIndex >= FItems.size())
        ShowErrorAndAbort(QStringLiteral("TxBiStrings.GetBilingualItem: item index out of range."));
    return FItems[PItemIndex];
}

int TxBiStrings::GetIndex(qint32 ID) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].ID == ID)
            return i;
    return -1;
}

QString TxBiStrings::GetStr(qint32 ID) const
{
    const int index = GetIndex(ID);
    if (index < 0)
        ShowErrorAndAbort(QStringLiteral("The item (") + QString::number(ID) + QStringLiteral(") does not exist."));
    return BiText(FItems[index].StrArabic, FItems[index].StrEnglish);
}

qint32 TxBiStrings::NextID() const
{
    // Reads the largest ID from the last item, which is right only while FItems stays sorted.
    return FItems.isEmpty() ? 1 : FItems.last().ID + 1;
}

QString TxBiStrings::ItemsText() const
{
    // The count goes first because SetItemsText() uses it to know how many triples to read; two
    // items give seven values.
    QStringList values{QString::number(FItems.size())};
    for (const TxBilingualItem& item : FItems)
        values << QString::number(item.ID) << FormText::quoted(item.StrArabic) << FormText::quoted(item.StrEnglish);
    return FormText::property(QStringLiteral("BiStrings.Items"), values);
}

void TxBiStrings::SetItemsText(const QString& text)
{
    FormText::Reader in(text);
    in.readPropertyName();
    in.expect(u'(');
    const int count = in.readInteger();
    if (count < 0)
        in.fail(QStringLiteral("a negative number of items"));
    // Filling through Add() sorts items stored in any order and drops repeated IDs, so the table
    // may end up with fewer items than the stated count.
    TxBiStrings table;
    for (int i = 0; i < count; ++i) {
        const int id = in.readInteger();
        const QString arabic = in.readString();
        const QString english = in.readString();
        table.Add(id, arabic, english, RaAbort);
    }
    in.expect(u')');
    if (!in.atEnd())
        in.fail(QStringLiteral("text after the end of the items"));
    FItems = table.FItems;
}

bool TxBiStrings::operator==(const TxBiStrings& other) const
{
    // Since both lists are sorted by ID, tables filled in a different order still compare equal.
    return FItems == other.FItems;
}

QString Tx11Strings::FormText() const
{
    QStringList values;
    for (const QString& s : FStrings)
        values << ::FormText::quoted(s);
    // The leading :: is required: inside this class, plain FormText names the member function, not
    // the namespace.
    return ::FormText::property(QStringLiteral("Strings.Strings"), values);
}

void Tx11Strings::LoadFormText(const QString& text)
{
    ::FormText::Reader in(text);
    in.readPropertyName();
    in.expect(u'(');
    QStringList strings;
    // No count is stored here, so the closing parenthesis ends the list; "()" gives an empty one.
    while (!in.tryRead(u')'))
        strings << in.readString();
    if (!in.atEnd())
        in.fail(QStringLiteral("text after the end of the strings"));
    FStrings = strings;
}
