#pragma once
// Unit Master_Layout, the data-access routines that reach widgets: the date
// picker and the fills of the library's drop lists from SQL (their items come
// from DropListItems, Data_Access.h).

#include <QString>

class Tx11CustomLookupCombo;

// The calendar dialog on DateInt (today in the asked calendar when 0); on OK
// DateInt takes the chosen day in the asked calendar and the result is True;
// otherwise DateInt is unchanged.
bool PickDate(int& DateInt, bool Hijri);

// Clears the combo and fills it from the SQL's rows: per row the text
// "<key>: <name>" (the Arabic or English name, as the combo's language asks)
// and the key as its value; then its Data is set to "-1" (nothing chosen).
// The data-aware drop lists derive from the lookup combo and are filled the
// same way.
void FillAdoDropList(Tx11CustomLookupCombo& Combo, const QString& SQL, const QString& KeyField,
                     const QString& EnglishField, const QString& ArabicField);
void FillFixedDropList(Tx11CustomLookupCombo& Combo, const QString& SQL, const QString& KeyField,
                       const QString& EnglishField, const QString& ArabicField);
