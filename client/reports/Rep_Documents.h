#pragma once
// What the documents of one contract or one voucher share: the vehicle's
// description, a date in both calendars, the first value of a column and the
// data sets handed to the template with a fixed set of columns.

#include "ClientDataSet.h"
#include "Currency.h"
#include "Rep_Window.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

class TContract;
class TVehicle;

namespace report {
class Report;
}

// The vehicle as the documents describe it. Title_a and Title_e are the
// maker with the model in parentheses, as on the board's tile.
struct TRepVehicleInfo {
    bool Found = false;
    QString Title_a, Title_e, Plate_id;
    QString Model_Name_A, Color_Name_A, Maker_Name_A, RefType_Name_A;
    QString Model_Name_E, Color_Name_E, Maker_Name_E, RefType_Name_E;
    Currency Weight;
};

// The board's tile of the vehicle, or nullptr (no board, or the vehicle is
// not on it).
TVehicle* RepBoardTile(int VehicleId);

// The vehicle of a contract document: the board's tile when the board shows
// the vehicle; otherwise the vehicle's row read from the database (a contract
// of a vehicle outside the user's branches still prints its vehicle). Found
// stays False for a vehicle that does not exist.
TRepVehicleInfo RepVehicleInfo(int VehicleId);

// A date of a document as dd-mm-yyyy; no date (0 or below, a null column)
// prints nothing.
QString RepDateText(int Date);
// A date in both calendars as dd-mm-yyyy. The date's own year tells its
// calendar (1300..1499 Hijri); the other calendar is its conversion. No date
// (0 or below) gives "" in both.
void RepDatePair(int Date, QString& Gregorian, QString& Hijri);

// The integer value of a column of the data set's current row; 0 when the
// data set is closed or has no such column, and for Null.
int RepIntOf(ClientDataSet& DataSet, const QString& Field);
// The same for the first row (the data set's cursor is put back).
int RepFirstIntOf(ClientDataSet& DataSet, const QString& Field);

// Hands a data set to the template with exactly the listed columns, in the
// listed order: a column the query did not return (a query that failed, a
// data set left closed) is there with Null values, and columns the query
// returned beyond the list are not shown to the template (a contract's stored
// totals, which the documents print from the contract's own computation).
// MoneyFields as in TRepWindow::Expose.
void RepExposeFields(TRepWindow& Window, const QString& TemplateName, ClientDataSet& DataSet,
                     const QStringList& Fields, const QStringList& MoneyFields = {});

// Calculated text columns of Size characters, one per name.
void RepAddTextFields(ClientDataSet& DataSet, std::initializer_list<const char*> Names, int Size);
// A text column of the current row.
void RepSetText(ClientDataSet& DataSet, const char* Name, const QString& Value);
// The server's Field of the row of Table whose Item_id is Id.
QString RepLookupName(const QString& Table, const QString& Field, int Id);
// The area names of a contract's leg (FromAreaNameA/E, ToAreaNameA/E from
// Areas); an end without a place leaves its names empty.
void RepLegAreaNames(ClientDataSet& Legs);
// The contract's own computation as the money variables of a contract
// document (RentCost, the extras, DamageCost, DiscountAmount, SpecialDisc,
// SpecialCost, TotalCost, Credits, Dues).
void RepContractAmounts(report::Report& Rep, const TContract& Contract);
