/*
 * Passes the date question on to the calendar dialog and loads lookup combos with SQL rows; both
 * fill routines end in one helper and differ only in the provider their query runs through.
 */
#include "Data_Access_Widgets.h"

#include "Form_Calendar.h"
#include "Data_Access.h"
#include "T11_Controls_Edits.h"

namespace Data_Access_WidgetsImpl {

void Fill(Tx11CustomLookupCombo& Combo, const TDropListItems& items)
{
    Combo.Clear();
    Combo.set_Lists(items.ItemsA, items.ItemsE, items.Values);
    // Set after the new lists, so that a key chosen from the previous items does not stay behind.
    Combo.set_Data(QStringLiteral("-1"));
}

} // namespace Data_Access_WidgetsImpl

bool PickDate(int& DateInt, bool Hijri)
{
    return TTFormCalendar::Pick(DateInt, Hijri);
}

void FillAdoDropList(Tx11CustomLookupCombo& Combo, const QString& SQL, const QString& KeyField,
                     const QString& EnglishField, const QString& ArabicField)
{
    Data_Access_WidgetsImpl::Fill(Combo, DropListItems(AdoDropListProvider, SQL, KeyField, EnglishField, ArabicField));
}

void FillFixedDropList(Tx11CustomLookupCombo& Combo, const QString& SQL, const QString& KeyField,
                       const QString& EnglishField, const QString& ArabicField)
{
    Data_Access_WidgetsImpl::Fill(Combo, DropListItems(FixedDropListProvider, SQL, KeyField, EnglishField, ArabicField));
}
