/*
 * Checks the definition table against the record and the text conversions against fixed answers.
 * The tests call the settings functions directly and open no database. Each record is created in
 * the loop pass or test that uses it, so no value carries over from one option to another.
 */
#include "AppSetupData.h"

#include <QSet>

#include <gtest/gtest.h>

namespace AppSetupDataTest {

TEST(AppSetupData, DefinitionsAreUniqueAndEachHasItsField)
{
    QSet<int> ids;
    QSet<QString> names;
    for (const SettingDefinition& d : SettingDefinitions()) {
        EXPECT_FALSE(ids.contains(d.id)) << d.id;
        EXPECT_FALSE(names.contains(QString::fromUtf8(d.name))) << d.name;
        ids.insert(d.id);
        names.insert(QString::fromUtf8(d.name));
        // Every definition reaches a field of the record: its default goes in
        // and comes back out as the same stored text.
        TAppSetupDataRec rec;
        const QString def = SettingDefaultText(d, QStringLiteral("/opt/nv/"));
        // The null QString stands for a NULL column, which has to give the default and still
        // return true.
        EXPECT_TRUE(SetSettingField(rec, d, QString(), QStringLiteral("/opt/nv/"))) << d.id;
        // A default must be spelled as its field prints it: "false" or "010" would be accepted but
        // come back as "False" or "10" and fail here.
        EXPECT_EQ(SettingFieldText(rec, d), def) << d.id;
    }
    // The ids the server loads are those of its settings store.
    QList<int> serverLoaded;
    for (const SettingDefinition& d : SettingDefinitions())
        if (d.serverLoad != SettingRow::None)
            serverLoaded << d.id;
    // QList compares element by element, so the order counts too. 145 and 206 are absent because
    // their server load column is None.
    const QList<int> expected = {1, 2, 3, 4, 5, 6, 100, 101, 102, 103, 108, 109, 110, 111, 112, 113, 114, 115, 116,
                                 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 135, 136, 137, 140, 141, 142, 143, 144, 147, 148, 149, 150, 151, 152, 153,
                                 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 174, 175, 176, 179, 180, 181, 182,
                                 183, 184, 185, 186, 187, 188};
    EXPECT_EQ(serverLoaded, expected);
}

// Tests the id formula at both ends, then follows one line through: (2, 3) is id 186, found under
// the name AdviseFooter[2][3] and stored in element [1][2].
TEST(AppSetupData, FooterIdsFollowTheNumberingIds)
{
    EXPECT_EQ(AdviseFooterSettingId(1, 1), 179);
    EXPECT_EQ(AdviseFooterSettingId(2, 5), 188);
    const SettingDefinition* d = FindSettingDefinition(AdviseFooterSettingId(2, 3));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "AdviseFooter[2][3]");
    TAppSetupDataRec rec;
    SetSettingField(rec, *d, QStringLiteral("line"), QString());
    EXPECT_EQ(rec.AdviseFooter[1][2], QStringLiteral("line"));
}

TEST(AppSetupData, StoredTextConvertsOrFallsBackToTheDefault)
{
    struct Case {
        int id;
        const char* stored;
        const char* field;  // the field's text afterwards
        bool converted;
    };
    // The amount 1234567890123 is too large for a 32-bit int, so it shows that option 159 is held
    // as Currency.
    const Case cases[] = {
        {3, "True", "True", true},
        {3, "false", "False", true},
        {3, "-1", "True", true},
        {3, "", "False", true},          // empty: the default, not an error
        {3, "maybe", "False", false},
        {6, "7", "7", true},
        {6, "seven", "10", false},
        {136, "", "-1", true},
        {159, "1234567890123", "1234567890123", true},
        {159, "12.5", "12.5", true},
        {159, "x", "0", false},
        {100, "", "إسم المنشأة", true},
        {4, "", "BackUp/", true},  // the home's backup folder, wherever the database goes
    };
    for (const Case& c : cases) {
        TAppSetupDataRec rec;
        const SettingDefinition* d = FindSettingDefinition(c.id);
        // A fatal check, because the next lines dereference d.
        ASSERT_NE(d, nullptr) << c.id;
        EXPECT_EQ(SetSettingField(rec, *d, QString::fromUtf8(c.stored), QStringLiteral("/home/nv/")), c.converted) << c.id;
        EXPECT_EQ(SettingFieldText(rec, *d), QString::fromUtf8(c.field)) << c.id << " " << c.stored;
    }
}

} // namespace AppSetupDataTest
