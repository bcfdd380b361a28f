/*
 * Supplies the pieces a printed contract or voucher needs beside its own query: the vehicle's
 * description, dates as text, single integers and names, and rows narrowed to a fixed column list.
 * A vehicle is described from the board's tile when there is one and from a database query
 * otherwise, and both paths fill the same record. RepExposeFields copies the rows at the moment of
 * the call, so text columns written through RepSetText or RepLegAreaNames have to be filled before
 * it.
 */
#include "Rep_Documents.h"

#include "Field.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "ReportClientDataSet.h"
#include "T11_Dates.h"

#include <memory>

namespace Rep_Documents {

// Reads the current row. A column the result lacks and a Null both come back as an empty string.
QString textOf(ClientDataSet& ds, const char* name)
{
    const Field* f = ds.findField(QString::fromLatin1(name));
    return f && !f->isNull() ? f->asString() : QString();
}

// The tile already carries composed titles, so they are copied here, while fromDatabase has to
// build them from maker and model.
TRepVehicleInfo fromTile(const TVehicle& tile)
{
    const TVehicle::TStaticInfoRec& s = tile.StaticInfoRec;
    TRepVehicleInfo v;
    v.Found = true;
    v.Title_a = s.Title_a;
    v.Title_e = s.Title_e;
    v.Plate_id = s.Plate_id;
    v.Model_Name_A = s.Model_Name_A;
    v.Color_Name_A = s.Color_Name_A;
    v.Maker_Name_A = s.Maker_Name_A;
    v.RefType_Name_A = s.RefType_Name_A;
    v.Model_Name_E = s.Model_Name_E;
    v.Color_Name_E = s.Color_Name_E;
    v.Maker_Name_E = s.Maker_Name_E;
    v.RefType_Name_E = s.RefType_Name_E;
    v.Weight = s.Weight;
    return v;
}

// The same names as the tile reads them, for a vehicle the board does not show.
TRepVehicleInfo fromDatabase(int vehicleId)
{
    TRepVehicleInfo v;
    // An id of 0 or less skips the query and comes back with Found false.
    if (vehicleId <= 0)
        return v;
    ClientDataSet ds;
    // Outer joins keep the vehicle's row when its maker, model, colour, type or weight has no
    // match, so the plate still prints. The model is joined on maker and model together: the same
    // Model_id under two makers can name two different models.
    OpenQuery(ds, QStringLiteral("vRepVehicleInfo"),
              QStringLiteral("Select Vehicles.Plate_id, LMaker.Name_a as Maker_Name_A, LMaker.Name_e as Maker_Name_E, "
                             "VehicleModels.Name_a as Model_Name_A, VehicleModels.Name_e as Model_Name_E, "
                             "LColor.Name_a as Color_Name_A, LColor.Name_e as Color_Name_E, "
                             "LRefrigratorType.Name_a as RefType_Name_A, LRefrigratorType.Name_e as RefType_Name_E, "
                             "Weights.Weight as Weight "
                             "From Vehicles "
                             "Left Outer Join LMaker On (Vehicles.Maker_id = LMaker.Item_id) "
                             "Left Outer Join VehicleModels On ((Vehicles.Maker_id = VehicleModels.Maker_id) and "
                             "(Vehicles.Model_id = VehicleModels.Item_id)) "
                             "Left Outer Join LColor On (Vehicles.Color_id = LColor.Item_id) "
                             "Left Outer Join LRefrigratorType On (Vehicles.RefrigratorType_id = LRefrigratorType.Item_id) "
                             "Left Outer Join Weights On (Vehicles.Weight_id = Weights.Item_id) "
                             "Where Vehicles.Item_id = ")
                  + QString::number(vehicleId));
    // A query that left the data set closed is treated like a vehicle that does not exist.
    if (!ds.active() || ds.isEmpty())
        return v;
    v.Found = true;
    v.Plate_id = textOf(ds, "Plate_id");
    v.Maker_Name_A = textOf(ds, "Maker_Name_A");
    v.Maker_Name_E = textOf(ds, "Maker_Name_E");
    v.Model_Name_A = textOf(ds, "Model_Name_A");
    v.Model_Name_E = textOf(ds, "Model_Name_E");
    v.Color_Name_A = textOf(ds, "Color_Name_A");
    v.Color_Name_E = textOf(ds, "Color_Name_E");
    v.RefType_Name_A = textOf(ds, "RefType_Name_A");
    v.RefType_Name_E = textOf(ds, "RefType_Name_E");
    if (const Field* w = ds.findField(QStringLiteral("Weight")); w && !w->isNull())
        v.Weight = w->asCurrency();
    // Composed here because the query returns no title: maker "A" with model "B" gives "A(B)",
    // without a blank before the parenthesis.
    v.Title_a = v.Maker_Name_A + QStringLiteral("(") + v.Model_Name_A + QStringLiteral(")");
    v.Title_e = v.Maker_Name_E + QStringLiteral("(") + v.Model_Name_E + QStringLiteral(")");
    return v;
}

// The listed columns of a data set's rows; a column it lacks is Null.
class FieldsView : public report::DataSet {
public:
    // Copies every row into m_rows once. The view keeps no reference to source, so later edits or
    // cursor moves there do not reach the template.
    FieldsView(ClientDataSet& source, const QStringList& fields, const QStringList& money)
    {
        const report::ClientDataSetView view(source);
        QList<int> from;
        QList<bool> asMoney;
        // Column positions are looked up once, before the rows are read. The lists from and
        // asMoney run parallel to fields, so index i means the same column in all three.
        for (const QString& f : fields) {
            m_rows.addField(f);
            from << view.fieldIndex(f);
            asMoney << money.contains(f, Qt::CaseInsensitive);
        }
        for (int r = 0; r < view.rowCount(); ++r) {
            QList<report::Value> row;
            row.reserve(fields.size());
            for (qsizetype i = 0; i < fields.size(); ++i) {
                report::Value v = from.at(i) >= 0 ? view.value(r, from.at(i)) : report::Value();
                // Only numbers are converted; whatever else a money column holds passes through as
                // it is.
                if (asMoney.at(i) && v.isNumber())
                    v = report::Value(v.toMoney());
                row << v;
            }
            m_rows.addRow(row);
        }
    }
    int fieldCount() const override { return m_rows.fieldCount(); }
    QString fieldName(int field) const override { return m_rows.fieldName(field); }
    int rowCount() const override { return m_rows.rowCount(); }
    report::Value value(int row, int field) const override { return m_rows.value(row, field); }
    int fieldIndex(const QString& name) const override { return m_rows.fieldIndex(name); }

private:
    report::MemoryDataSet m_rows;
};

} // namespace Rep_Documents

TVehicle* RepBoardTile(int VehicleId)
{
    // The pointer is the board's own tile, not a copy. RepVehicleInfo copies what it needs from it
    // at once.
    return MasterLayout ? MasterLayout->FindVehicle(VehicleId) : nullptr;
}

TRepVehicleInfo RepVehicleInfo(int VehicleId)
{
    // The tile is tried first, which spares the query for a vehicle the board shows.
    if (const TVehicle* tile = RepBoardTile(VehicleId))
        return Rep_Documents::fromTile(*tile);
    return Rep_Documents::fromDatabase(VehicleId);
}

QString RepDateText(int Date)
{
    return Date <= 0 ? QString() : IntDateToStr(Date);
}

void RepDatePair(int Date, QString& Gregorian, QString& Hijri)
{
    // Each branch writes both outputs, so the caller may pass strings that still hold an earlier
    // date.
    if (Date <= 0) {
        Gregorian.clear();
        Hijri.clear();
    } else if (IsHijriDate(Date)) {
        // A Hijri date is printed as it stands and converted for the Gregorian text.
        // ConvertCalendar takes no direction, so the same call serves the opposite case below.
        Hijri = IntDateToStr(Date);
        Gregorian = IntDateToStr(ConvertCalendar(Date));
    } else {
        Gregorian = IntDateToStr(Date);
        Hijri = IntDateToStr(ConvertCalendar(Date));
    }
}

int RepIntOf(ClientDataSet& DataSet, const QString& Field)
{
    if (!DataSet.active() || DataSet.isEmpty())
        return 0;
    // The parameter Field hides the class of the same name, hence the leading "::".
    const ::Field* f = DataSet.findField(Field);
    return f && !f->isNull() ? int(f->asInteger()) : 0;
}

int RepFirstIntOf(ClientDataSet& DataSet, const QString& Field)
{
    if (!DataSet.active() || DataSet.isEmpty())
        return 0;
    // The position is taken before first() moves the cursor. With the cursor on row 3 the value
    // comes from row 1 and setRecNo(3) goes back; with a position of 0 or less nothing is
    // restored.
    const int at = DataSet.recNo();
    DataSet.first();
    const int value = RepIntOf(DataSet, Field);
    if (at > 0)
        DataSet.setRecNo(at);
    return value;
}

void RepExposeFields(TRepWindow& Window, const QString& TemplateName, ClientDataSet& DataSet,
                     const QStringList& Fields, const QStringList& MoneyFields)
{
    // The report takes ownership of the view and the rows copied into it.
    Window.Rep.setDataSet(TemplateName, std::make_unique<Rep_Documents::FieldsView>(DataSet, Fields, MoneyFields));
}

void RepAddTextFields(ClientDataSet& DataSet, std::initializer_list<const char*> Names, int Size)
{
    for (const char* n : Names)
        DataSet.addCalculatedField(QString::fromLatin1(n), DataType::String, Size);
}

void RepSetText(ClientDataSet& DataSet, const char* Name, const QString& Value)
{
    // The field is used without a test, unlike in the reading helpers, so the column must exist
    // already, for instance through RepAddTextFields.
    DataSet.fieldByName(QString::fromLatin1(Name))->setAsString(Value);
}

QString RepLookupName(const QString& Table, const QString& Field, int Id)
{
    // For Id 12 the condition reads "Item_id= 12". Each call is a lookup of its own, so one leg
    // with both places costs four.
    return ServerDLookup(Table, Field, QStringLiteral("Item_id= ") + QString::number(Id)).toString();
}

void RepLegAreaNames(ClientDataSet& Legs)
{
    // Works on the current row, so a contract with several legs needs one call per row, with the
    // four name columns already added.
    const int from = RepIntOf(Legs, QStringLiteral("From_Place"));
    const int to = RepIntOf(Legs, QStringLiteral("To_Place"));
    if (from > 0) {
        RepSetText(Legs, "FromAreaNameA", RepLookupName(QStringLiteral("Areas"), QStringLiteral("Name_a"), from));
        RepSetText(Legs, "FromAreaNameE", RepLookupName(QStringLiteral("Areas"), QStringLiteral("Name_e"), from));
    }
    if (to > 0) {
        RepSetText(Legs, "ToAreaNameA", RepLookupName(QStringLiteral("Areas"), QStringLiteral("Name_a"), to));
        RepSetText(Legs, "ToAreaNameE", RepLookupName(QStringLiteral("Areas"), QStringLiteral("Name_e"), to));
    }
}

void RepContractAmounts(report::Report& Rep, const TContract& Contract)
{
    // The names passed below are the template's and differ in places from the contract's members:
    // DamageCost is filled from DamagesCost, ExtraTotalKMCost from ExtraKmCost. Changing a string
    // here breaks the templates that use it.
    const auto money = [&Rep](const char* name, Currency value) {
        Rep.setVariable(QString::fromLatin1(name), report::Value(value));
    };
    money("RentCost", Contract.RentCost);
    money("ExtraTotalDaysCost", Contract.ExtraDaysCost);
    money("ExtraTotalTimeCost", Contract.ExtraHoursCost);
    money("ExtraTotalKMCost", Contract.ExtraKmCost);
    money("ExtraTotalFuelCost", Contract.ExtraFuelCost);
    money("ExtraCost", Contract.ExtraCost);
    money("DamageCost", Contract.DamagesCost);
    money("DiscountAmount", Contract.DiscountAmount);
    money("SpecialDisc", Contract.Special_disc);
    money("SpecialCost", Contract.Special_Cost);
    money("TotalCost", Contract.TotalCost);
    money("Credits", Contract.Credits);
    money("Dues", Contract.Dues);
}
