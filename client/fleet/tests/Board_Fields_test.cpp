// A board's tiles read their rows' fields by name, and the place a name was
// found at is kept for the next tile. Data sets of other shapes read between
// them (a contract row between two vehicle rows, a query opened again with
// other columns) must still give each name its own field.
#include "ClientDataSet.h"
#include "Layout_Unit_Board.h"
#include "Layout_Unit_Fields.h"
#include "WireText.h"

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

// While a board's build keeps its names once, equal names read from any row
// are one string; the texts stay whole after the build, a build inside
// another gives its texts back to the outer one's at its end, and without one
// every read is a string of its own.
TEST(BoardFields, EqualNamesAreOneStringWhileABuildKeepsThem)
{
    using Layout_Unit_Fields::SharedTextOrEmpty;
    using Layout_Unit_Fields::TSharedTexts;
    const QList<std::pair<QString, QString>> columns{{QStringLiteral("Maker_Name_A"), QString()},
                                                     {QStringLiteral("Maker_Name_E"), QString()}};
    Row a(columns, {QStringLiteral("تويوتا"), QStringLiteral("Toyota")});
    Row b(columns, {QStringLiteral("تويوتا"), QStringLiteral("Toyota ")});
    Row empty(columns, {QVariant(), QString()});
    auto same = [](const QString& x, const QString& y) { return x == y && x.constData() == y.constData(); };

    const QString loose1 = SharedTextOrEmpty(a.ds, "Maker_Name_A"), loose2 = SharedTextOrEmpty(b.ds, "Maker_Name_A");
    EXPECT_EQ(loose1, loose2);
    EXPECT_FALSE(same(loose1, loose2));

    QString kept, keptInner;
    {
        const TSharedTexts texts;
        kept = SharedTextOrEmpty(a.ds, "Maker_Name_A");
        EXPECT_TRUE(same(SharedTextOrEmpty(b.ds, "Maker_Name_A"), kept));
        // Texts that differ in a space stay apart; a null and an empty text read empty.
        EXPECT_EQ(SharedTextOrEmpty(b.ds, "Maker_Name_E"), QStringLiteral("Toyota "));
        EXPECT_EQ(SharedTextOrEmpty(a.ds, "Maker_Name_E"), QStringLiteral("Toyota"));
        EXPECT_TRUE(SharedTextOrEmpty(empty.ds, "Maker_Name_A").isEmpty());
        EXPECT_TRUE(SharedTextOrEmpty(empty.ds, "Maker_Name_E").isEmpty());
        {
            const TSharedTexts inner;
            keptInner = SharedTextOrEmpty(a.ds, "Maker_Name_A");
            EXPECT_FALSE(same(keptInner, kept));
        }
        EXPECT_TRUE(same(SharedTextOrEmpty(a.ds, "Maker_Name_A"), kept));
        EXPECT_TRUE(same(TSharedTexts::Shared(QStringLiteral("تويوتا")), kept));
    }
    EXPECT_EQ(kept, QStringLiteral("تويوتا"));
    EXPECT_EQ(keptInner, QStringLiteral("تويوتا"));
    EXPECT_FALSE(same(SharedTextOrEmpty(a.ds, "Maker_Name_A"), kept));
}

// A batch's statement goes as bytes: the same letters as the wire's own text of it.
TEST(BoardFields, AStatementsBytesAreItsWireText)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("UPDATE CurrentVehiclesInfo SET LastUpdate_Date = 20261215 WHERE Vehicle_id IN (1,2,3)"),
        QStringLiteral("INSERT INTO CurrentVehiclesInfo (Vehicle_ID, Status_Name_a) VALUES (7,'مؤجره'), (8,'O''Neil')"),
        QStringLiteral("a;\nb\t%41+c~`^{}[]|\\\"<>#&=?/:,"),
        QString::fromUtf8("\x01\x7f é ü € 𝄞 العميل : أحمد"),
    };
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const QByteArray bytes = Layout_Unit_Board::WireStatement(t);
        EXPECT_EQ(bytes, WireText::encodeUrlLP(t).toLatin1());
        EXPECT_EQ(WireText::decodeUrlLP(QString::fromLatin1(bytes)), t);
    }
}

} // namespace Board_Fields_test
