#pragma once
// Reading one row of a temporary data set into the fleet objects: a null
// column gives the object's default. A data set that never opened (its query
// failed, and OpenQuery said why, in the clerk's words: the server away, the
// SQL refused) stops the caller's operation silently (EAbort): reading its
// missing columns would only add a technical "Field ... not found".

#include "ClientDataSet.h"
#include "Currency.h"
#include "Errors.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace Layout_Unit_Fields {

inline const Field* Read(const ClientDataSet& ds, const char* name)
{
    if (!ds.active())
        throw EAbort();
    // The field's place among the data set's fields, kept by the name's text
    // (the callers' literals) with the field name found there: a board reads
    // the same fields of a thousand rows. The field at that place is taken
    // when it bears exactly that name (a comparison of equal texts, not the
    // case-blind one of the look-up), so another data set, or the same one
    // opened again, only costs the look-up.
    struct Place {
        std::size_t at;
        QString fieldName;
    };
    thread_local QHash<const char*, Place> places;
    const std::vector<Field*>& fields = ds.fields();
    const auto place = places.constFind(name);
    if (place != places.cend() && place->at < fields.size() && fields[place->at]->fieldName() == place->fieldName)
        return fields[place->at];
    Field* f = ds.fieldByName(QLatin1String(name));
    const auto at = std::find(fields.begin(), fields.end(), f);
    if (at != fields.end())
        places.insert(name, Place{std::size_t(at - fields.begin()), f->fieldName()});
    return f;
}

inline int IntOr(const ClientDataSet& ds, const char* name, int def)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? def : f->asInteger();
}
inline Currency MoneyOr0(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? Currency() : f->asCurrency();
}
inline bool BoolOrFalse(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? false : f->asBoolean();
}
inline QString TextOrEmpty(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? QString() : f->asString();
}

// While one lives (a board's build), the texts given to Shared are kept once:
// an equal text later gives the kept one, whose characters it shares. A
// board's thousand tiles hold the same few dozen names (branch, maker, model,
// colours, statuses, customers), each of which was a string of its own per
// tile: memory the first build had to take fresh from the system. Without one,
// Shared gives back the text itself.
class TSharedTexts {
public:
    TSharedTexts() : m_previous(std::exchange(current(), this)) {}
    ~TSharedTexts() { current() = m_previous; }
    TSharedTexts(const TSharedTexts&) = delete;
    TSharedTexts& operator=(const TSharedTexts&) = delete;

    static QString Shared(QString text)
    {
        TSharedTexts* texts = current();
        if (!texts || text.isEmpty())
            return text;
        return *texts->m_texts.insert(std::move(text));
    }

private:
    static TSharedTexts*& current()
    {
        thread_local TSharedTexts* texts = nullptr;
        return texts;
    }
    TSharedTexts* m_previous;
    QSet<QString> m_texts;
};

// A text of a name that many rows share: TextOrEmpty, kept once while a
// TSharedTexts lives.
inline QString SharedTextOrEmpty(const ClientDataSet& ds, const char* name)
{
    return TSharedTexts::Shared(TextOrEmpty(ds, name));
}

// The field of a joined row that came from the given table's column, whatever
// name the data set gave it (the user's Gx after the vehicle's Gx is "Gx_1");
// null when none did.
inline const Field* FieldFrom(const ClientDataSet& ds, const QString& origin)
{
    // Texts of different lengths never match, case or not: the length is
    // looked at first, since every tile of a board asks this of some sixty
    // fields.
    for (const Field* f : ds.fields())
        if (f->origin().size() == origin.size() && f->origin().compare(origin, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

} // namespace Layout_Unit_Fields
