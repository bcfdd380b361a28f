// A board's tiles read their rows' fields by name, and the place a name was
// found at is kept for the next tile. Data sets of other shapes read between
// them (a contract row between two vehicle rows, a query opened again with
// other columns) must still give each name its own field.
#include "ClientDataSet.h"
#include "Layout_Unit_Fields.h"

#include <gtest/gtest.h>

namespace Board_Fields_test {

// A local data set of one row: each column (name, origin) holds the value given.
struct Row {
    ClientDataSet ds;
    Row(const QList<std::pair<QString, QString>>& columns, const QVariantList& values)
    {
        QList<FieldDef> defs;
        for (const auto& [name, origin] : columns) {
            FieldDef d;
            d.name = name;
            d.type = DataType::String;
            d.origin = origin;
            defs << d;
        }
        ds.createDataSet(defs);
        ds.append();
        for (qsizetype i = 0; i < values.size(); ++i)
            ds.fields()[std::size_t(i)]->setValue(values[i]);
        ds.post();
    }
};

TEST(BoardFields, EachNameReadsItsOwnFieldWhateverShapeWasReadBefore)
{
    using namespace Layout_Unit_Fields;
    // The same names at other places, in other cases, beside names that share
    // a place with them elsewhere, one with a null.
    Row vehicle({{"Item_id", "Vehicles.Item_id"}, {"Plate_id", "Vehicles.Plate_id"}, {"Gx", "Vehicles.Gx"},
                 {"Gx_1", "UserVehicleLocation.Gx"}},
                {"7", "AB 1", "24", "48"});
    Row reordered({{"GX", "Vehicles.GX"}, {"PLATE_ID", "Vehicles.Plate_ID"}, {"Item_id", "Vehicles.Item_id"},
                   {"gx_1", "UserVehicleLocation.Gx"}},
                  {"96", "CD 2", "8", QVariant()});
    Row other({{"Plate", "Other.Plate"}, {"Plate_id", "Other.Plate_id"}, {"Contract_id", "Contracts.Item_id"}},
              {"no", "EF 3", "5"});

    const struct {
        const ClientDataSet* ds;
        int item, gx, userGx;
        const char* plate;
    } cases[] = {
        {&vehicle.ds, 7, 24, 48, "AB 1"},
        {&reordered.ds, 8, 96, -1, "CD 2"},
        {&vehicle.ds, 7, 24, 48, "AB 1"},
        {&other.ds, -1, -1, -1, "EF 3"},
        {&reordered.ds, 8, 96, -1, "CD 2"},
        {&vehicle.ds, 7, 24, 48, "AB 1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(TextOrEmpty(*c.ds, "Plate_id"), QString::fromUtf8(c.plate));
        if (c.item < 0)
            continue;
        EXPECT_EQ(IntOr(*c.ds, "Item_id", -1), c.item);
        EXPECT_EQ(IntOr(*c.ds, "Gx", -1), c.gx);
        EXPECT_EQ(IntOr(*c.ds, "Gx_1", -1), c.userGx);
        const Field* fromTable = FieldFrom(*c.ds, QStringLiteral("vehicles.gx"));
        ASSERT_NE(fromTable, nullptr);
        EXPECT_EQ(fromTable->asInteger(), c.gx);
        const Field* fromUser = FieldFrom(*c.ds, QStringLiteral("UserVehicleLocation.Gx"));
        ASSERT_NE(fromUser, nullptr);
        EXPECT_EQ(fromUser->isNull() ? -1 : fromUser->asInteger(), c.userGx);
        EXPECT_EQ(FieldFrom(*c.ds, QStringLiteral("Vehicles.G")), nullptr);
        EXPECT_EQ(FieldFrom(*c.ds, QStringLiteral("Vehicles.Gxx")), nullptr);
    }
}

} // namespace Board_Fields_test
