// The tariff engine: calls priced by the options and rules of the
// call-accounting product, the rounding modes, and the engine over a
// call-accounting database (options, rules read by column position, calls
// priced and stamped).

#include "ServerTestSupport.h"

#include "Call_Costing.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Linked_Databases.h"
#include "Server_Settings.h"

namespace Call_CostingTest {

// The tariff is given as text, so a decimal such as 0.75 reaches Currency without passing through
// a double. Key, code, tariff type and terms keep their defaults here; the price table sets them
// with its lambdas.
CallRec Call(int type, const char* when, int dur, const char* tariff = "1")
{
    CallRec c;
    c.CallType = type;
    c.Date = LinkedDatabases::DateTimeOfText(QString::fromLatin1(when));
    c.Dur = dur;
    c.Tariff = Currency::fromString(QString::fromLatin1(tariff));
    return c;
}

// B is the second bound of a range (op 3). The other operators compare with A alone, so B can stay
// a null QVariant.
TRuleCondition Cond(int op, QVariant a, QVariant b = {})
{
    TRuleCondition c;
    c.Active = true;
    c.Op = op;
    c.A = std::move(a);
    c.B = std::move(b);
    return c;
}

// The number in each pair is the condition's index in Cond, which decides what part of the call it
// is tested against: 2 the time, 6 the duration, 10 the code, 12 the key's group, 13 the day. A
// rule with two pairs holds when both do. The action decides what the value does to the tariff: 1
// adds a percentage, 2 adds an amount, 3 replaces it.
TTariffRule Rule(std::initializer_list<std::pair<int, TRuleCondition>> conditions, int action, const char* value)
{
    TTariffRule r;
    for (const auto& [k, c] : conditions)
        r.Cond[k] = c;
    r.ActionType = action;
    r.ActionValue = Currency::fromString(QString::fromLatin1(value));
    return r;
}

// Three options with different rules of their own, and four rules.
SetupCommDataRec CostingSetup()
{
    // Option[i] serves call type i + 3. BaseTime is left at its default, a unit of 60 seconds, on
    // which the expected prices rest.
    SetupCommDataRec s;
    // Type 3: minutes, the first 5 seconds free of charge altogether.
    s.Option[0].IgnoreTime = 5;
    // Applied after the units are priced: 2 night units at 0.2 make 0.4 and are lifted to 0.5. A
    // call within the ignore time skips it and costs 0.
    s.Option[0].MinCharge = Currency::fromString(QStringLiteral("0.5"));
    // Type 4: 10 free seconds, a started minute counts from 30 seconds, a fixed extra.
    s.Option[1].FreeTime = 10;
    // 100 s less 10 free leaves 90: one full minute and a rest of 30, so 2 units. 95 s leaves a
    // rest of 25, so 1 unit.
    s.Option[1].NextCall = 30;
    // Set to zero explicitly, or the default minimum would hide the case where just the extra 0.25
    // is charged.
    s.Option[1].MinCharge = Currency();
    s.Option[1].ExtraCost = Currency::fromString(QStringLiteral("0.25"));
    // Type 5: by the second, at least 2, 10 percent extra.
    s.Option[2].CostPerSec = true;
    // The minimum comes before the percentage: 90 s at 1.2 a minute is 1.8, lifted to 2, and 10
    // percent on top gives 2.2. The other order would give 2.
    s.Option[2].MinCharge = Currency(2);
    s.Option[2].ExtraPercent = Currency(10);
    return s;
}

// The order matters, as the first rule that holds ends the search. Key 77 calling at 23:00 meets
// both the night rule and the group rule, and pays the night tariff. The day number is not that of
// Qt's dayOfWeek(), where Thursday is 4.
QList<TTariffRule> CostingRules()
{
    return {
        // Night tariff from 22:00 to 06:00.
        Rule({{2, Cond(3, QTime(22, 0), QTime(6, 0))}}, 3, "0.2"),
        // International code: 50 percent more.
        Rule({{10, Cond(1, QStringLiteral("intl"))}}, 1, "50"),
        // Long calls on Thursdays (day 6): a cheap tariff.
        Rule({{13, Cond(1, qint64(6))}, {6, Cond(5, qint64(600))}}, 3, "0.1"),
        // The keys of group 9 pay 1 more.
        Rule({{12, Cond(1, qint64(9))}}, 2, "1"),
    };
}

// Rules change the tariff of a unit, not the finished cost. The group rule shows it: 61 s is 2
// units at 1 + 1, which makes 4, where adding 1 to the total would make 3.
TEST(CallCosting, CallsArePricedByTheirOptionAndTheFirstRuleThatHolds)
{
    struct Case {
        const char* name;
        CallRec call;
        const char* cost;
    };
    // Takes the call by value and returns the changed copy, so the table below can be built from
    // expressions. Tariff type 1 ignores the duration; type 2 charges Terms units instead of
    // measuring them.
    auto withType = [](CallRec c, int tariffType, int terms = 0) {
        c.Tariff_Type = tariffType;
        c.Terms = terms;
        return c;
    };
    auto withCode = [](CallRec c, const char* code) {
        c.Code_a = QString::fromLatin1(code);
        return c;
    };
    auto withKey = [](CallRec c, int key) {
        c.Key_id = key;
        return c;
    };
    // 2015-03-09 is a Monday, 2015-03-12 a Thursday.
    const Case cases[] = {
        {"type 1 costs its tariff", Call(1, "2015-03-09 12:00:00", 500, "2.5"), "2.5"},
        {"type 2 costs its tariff", Call(2, "2015-03-09 23:30:00", 500, "0.75"), "0.75"},
        {"61 s: two units", Call(3, "2015-03-09 12:00:00", 61), "2"},
        {"60 s: one unit", Call(3, "2015-03-09 12:00:00", 60), "1"},
        {"as long as the ignore time: free", Call(3, "2015-03-09 12:00:00", 5), "0"},
        {"just past the ignore time: one unit", Call(3, "2015-03-09 12:00:00", 6), "1"},
        {"night at 23:30, lifted to the minimum", Call(3, "2015-03-09 23:30:00", 120), "0.5"},
        {"night at 05:00", Call(3, "2015-03-10 05:00:00", 600), "2"},
        {"night in the last minute of the day", Call(3, "2015-03-09 23:59:30", 600), "2"},
        {"day again after 06:00", Call(3, "2015-03-10 06:00:30", 600), "10"},
        {"free time, then 30 s of the rest start a unit", Call(4, "2015-03-09 12:00:00", 100), "2.25"},
        {"free time, then a rest under 30 s", Call(4, "2015-03-09 12:00:00", 95), "1.25"},
        {"shorter than the free time: nothing but the extra", Call(4, "2015-03-09 12:00:00", 5), "0.25"},
        {"by the second, lifted to the minimum, plus percent", Call(5, "2015-03-09 12:00:00", 90, "1.2"), "2.2"},
        {"by the second, plus percent", Call(5, "2015-03-09 12:00:00", 300, "1.2"), "6.6"},
        {"tariff type 1: one unit", withType(Call(3, "2015-03-09 12:00:00", 500, "3"), 1), "3"},
        {"tariff type 2: the units given", withType(Call(3, "2015-03-09 12:00:00", 500), 2, 4), "4"},
        {"a text condition ignores case", withCode(Call(3, "2015-03-09 12:00:00", 61), "INTL"), "3"},
        {"a long Thursday call", Call(3, "2015-03-12 12:00:00", 700), "1.2"},
        {"a short Thursday call", Call(3, "2015-03-12 12:00:00", 61), "2"},
        {"the group of the key", withKey(Call(3, "2015-03-09 12:00:00", 61), 77), "4"},
        {"the first rule that holds wins", withKey(Call(3, "2015-03-09 23:00:00", 61), 77), "0.5"},
    };
    // PriceCall gets the key's group through this function. Keys other than 77 fall into group 0,
    // which no rule asks for.
    const auto group = [](int key) { return key == 77 ? 9 : 0; };
    for (const Case& c : cases)
        EXPECT_EQ(PriceCall(c.call, CostingSetup(), CostingRules(), group), Currency::fromString(QString::fromLatin1(c.cost)))
            << c.name;
}

TEST(CallCosting, CallsWithoutAnOptionOrABaseTimeAreRefused)
{
    // Types 1 and 2 cost their tariff and 3 to 5 have an option each, so 0 and 6 lie just outside
    // the range on either side.
    EXPECT_THROW(PriceCall(Call(6, "2015-03-09 12:00:00", 61), CostingSetup(), CostingRules(), {}), EConvertError);
    EXPECT_THROW(PriceCall(Call(0, "2015-03-09 12:00:00", 61), CostingSetup(), CostingRules(), {}), EConvertError);
    SetupCommDataRec s = CostingSetup();
    // A base time of zero leaves no unit to divide the duration into, so the call must be refused
    // rather than priced.
    s.Option[0].BaseTime = 0;
    EXPECT_THROW(PriceCall(Call(3, "2015-03-09 12:00:00", 61), s, CostingRules(), {}), EConvertError);
}

TEST(CallCosting, Comparisons)
{
    // A time range whose start is later than its end runs over midnight: 23:30 and 05:00 lie in
    // it, 12:00 does not. Dates below behave differently, their bounds being put in order instead.
    const QTime night(22, 0), morning(6, 0);
    EXPECT_TRUE(OpTime(3, QTime(23, 30), night, morning));
    EXPECT_TRUE(OpTime(3, QTime(5, 0), night, morning));
    EXPECT_FALSE(OpTime(3, QTime(12, 0), night, morning));
    EXPECT_TRUE(OpTime(3, QTime(12, 0), QTime(8, 0), QTime(17, 0)));
    EXPECT_FALSE(OpTime(3, QTime(18, 0), QTime(8, 0), QTime(17, 0)));
    // Dates: a range given backwards is the same range.
    EXPECT_TRUE(OpDate(3, QDate(2015, 3, 9), QDate(2015, 3, 31), QDate(2015, 3, 1)));
    EXPECT_FALSE(OpDate(3, QDate(2015, 4, 9), QDate(2015, 3, 31), QDate(2015, 3, 1)));
    // Integers and floats go through the same table, so the two functions must agree. Both ends of
    // a range belong to it (9 holds, 10 does not), and operator 0 does not hold even for equal
    // values.
    struct Case {
        int op;
        qint64 v;
        bool expected;
    };
    // Against A = 5 (B = 9 for the range).
    for (const Case& c : {Case{1, 5, true}, Case{1, 6, false}, Case{2, 6, true}, Case{3, 9, true}, Case{3, 10, false},
                          Case{4, 5, false}, Case{4, 6, true}, Case{5, 5, true}, Case{6, 4, true}, Case{6, 5, false},
                          Case{7, 5, true}, Case{8, 5, false}, Case{0, 5, false}}) {
        EXPECT_EQ(OpInteger(c.op, c.v, 5, 9), c.expected) << "op " << c.op << " v " << c.v;
        EXPECT_EQ(OpFloat(c.op, double(c.v), 5, 9), c.expected) << "op " << c.op << " v " << c.v;
    }
    EXPECT_TRUE(OpString(1, QStringLiteral("Abc"), QStringLiteral("aBC"), QString()));
    // This holds only if case is ignored: by character code a small m comes after a capital Z.
    EXPECT_TRUE(OpString(3, QStringLiteral("m"), QStringLiteral("A"), QStringLiteral("Z")));
    EXPECT_FALSE(OpString(2, QStringLiteral("abc"), QStringLiteral("ABC"), QString()));
}

// Mode 1 goes down to a whole number, 2 up to the next half, 3 up to the next whole. Mode 4 goes
// to the nearest whole but keeps an exact half, so 12.5 stays. A mode outside 0 to 4 gives 0, not
// the unrounded amount.
TEST(CallCosting, RoundingModes)
{
    struct Case {
        int mode;
        const char* amount;
        const char* rounded;
    };
    const Case cases[] = {
        {0, "12.3", "12.3"}, {1, "12.3", "12"}, {1, "12.9", "12"},   {2, "12.3", "12.5"}, {2, "12.5", "12.5"},
        {2, "12.7", "13"},   {2, "12", "12"},   {3, "12.3", "13"},   {3, "12", "12"},     {3, "12.0001", "13"},
        {4, "12.3", "12"},   {4, "12.5", "12.5"}, {4, "12.7", "13"}, {5, "12.3", "0"},    {-1, "12.3", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundCostBy(c.mode, Currency::fromString(QString::fromLatin1(c.amount))),
                  Currency::fromString(QString::fromLatin1(c.rounded)))
            << "mode " << c.mode << " of " << c.amount;
}

TEST(CallCosting, DurationsAsText)
{
    EXPECT_EQ(DurToStr(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(DurToStr(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(DurToStr(0), QStringLiteral("00:00:00"));
    // Hours are not wrapped into days: 360000 s is 100 hours, and the field grows to three digits.
    EXPECT_EQ(DurToStr(360000), QStringLiteral("100:00:00"));
}

// The engine over a call-accounting database.
class CallDatabaseTest : public ServerTestSupport::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // Taken before LinmoraPath is changed, so that TearDown can put the shared settings back
        // for the tests that follow.
        saved = SetupDataSnapshot();
        file = homePath(QStringLiteral("Calls.sqlite"));
        LinkedDatabases::CreateLinmoraDatabase(file);
        QMutexLocker lock(&SetupDataLock());
        SetupData().LinmoraPath = file;
    }
    void TearDown() override
    {
        // A test may leave the connection open after ConnectTOLinmoraDB, so it is closed here
        // before the settings are restored.
        dm.conComm.close();
        QMutexLocker lock(&SetupDataLock());
        SetupData() = saved;
    }
    // Works on a connection of its own, so rows can be prepared while dm.conComm is still closed
    // and the tests can check that state.
    void Exec(const QString& sql, const QVariantList& values = {})
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(sql, values);
    }
    // Columns are joined by a space and rows by a semicolon; NULL is written as "null" to tell it
    // from empty text. A query with several rows needs an ORDER BY for a steady result.
    QString Rows(const QString& sql)
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadOnly);
        QStringList rows;
        for (const QVariantList& row : db.query(sql).rows) {
            QStringList values;
            for (const QVariant& v : row)
                values << (v.isNull() ? QStringLiteral("null") : v.toString());
            rows << values.join(QLatin1Char(' '));
        }
        return rows.join(QStringLiteral("; "));
    }
    // A rule of Table_04 with one time condition.
    void AddTimeRule(int id, int priority, bool active, const QVariant& from, const QVariant& to, int action,
                     double value)
    {
        // Fills condition 2, the time, with operator 3, a range. The bounds are variants because
        // tests pass them both as text ("22:00") and as numbers (2359).
        Exec(QStringLiteral("INSERT INTO Table_04 (Rule_id, Priority, Active, C2_Active, C2_Op, C2_Value1, C2_Value2, "
                            "Action_type, Action_value) VALUES (?, ?, ?, 1, 3, ?, ?, ?, ?)"),
             {id, priority, active ? 1 : 0, from, to, action, value});
    }
    void AddCall(int id, int ext, const char* when, int dur, double tariff = 1)
    {
        // The values follow the column list, with the date before Ext, unlike the parameters. Cost
        // and Invoice_id stay NULL, so the call counts as not yet stamped.
        Exec(QStringLiteral("INSERT INTO Calls (Call_id, Call_type, Call_date, Ext, Duration, Tariff) VALUES (?, 3, ?, ?, ?, ?)"),
             {id, QString::fromLatin1(when), ext, dur, tariff});
    }

    TAppSetupDataRec saved;
    QString file;
    // GoogleTest builds a new fixture for each test, so options and rules read by one test do not
    // reach the next.
    TDM dm;
};

TEST_F(CallDatabaseTest, CallsOfAnExtensionArePricedRoundedAndStamped)
{
    // The product's options of user 0; another user's rows do not count.
    Exec(QStringLiteral("INSERT INTO Options VALUES ('Option[1].BaseTime', 0, '30'), ('rounding', 0, '3'), "
                        "('Option[1].BaseTime', 5, '1'), ('Option[1].MinCharge', 0, '0')"));
    // An inactive rule would take every call; the night rule applies; a
    // catch-all rule after it leaves the tariff.
    AddTimeRule(1, 0, false, QStringLiteral("00:00"), QStringLiteral("23:59"), 3, 100);
    AddTimeRule(2, 1, true, QStringLiteral("22:00"), QStringLiteral("06:00"), 3, 0.5);
    // Were this rule to win over the night rule, call 1 would cost 3 instead of 1.5.
    AddTimeRule(3, 2, true, 0, 2359, 0, 0);
    AddCall(1, 101, "2015-03-09 23:30:00", 65);  // 3 units of 30 s at the night tariff: 1.5
    AddCall(2, 101, "2015-03-09 12:00:00", 30);  // 1 unit: 1
    AddCall(3, 102, "2015-03-09 12:00:00", 300);

    EXPECT_EQ(dm.CallsCount(QStringLiteral("Ext = 101")), 0);  // the database is opened by the costing
    // Starts at -1 so that the 0 expected below proves the costing has set it.
    int count = -1;
    // 2.5, rounded up by mode 3.
    EXPECT_EQ(dm.CalcPhoneCost(QStringLiteral("Ext = 101"), count, true, 55), Currency(3));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(dm.conComm.isOpen());
    // Only the total is rounded: the rows keep 1.5 and 1 while the result is 3. Call 3, outside
    // the criterion, is untouched.
    EXPECT_EQ(Rows(QStringLiteral("SELECT Call_id, Cost, Invoice_id FROM Calls ORDER BY Call_id")),
              QStringLiteral("1 1.5 55; 2 1 55; 3 null null"));

    // The costing closed the connection it had opened, and CallsCount gives 0 without one, so the
    // tests must connect again.
    dm.ConnectTOLinmoraDB(file);
    EXPECT_EQ(dm.CallsCount(QStringLiteral("Ext = 101")), 0);
    EXPECT_EQ(dm.CallsCount(QStringLiteral("Ext = 102")), 1);
    // Stamps the calls without pricing them; call 3 then no longer counts as open.
    dm.UpdateCalls(Currency(77), QStringLiteral("Ext = 102"));
    EXPECT_EQ(dm.CallsCount(QStringLiteral("Ext = 102")), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT Invoice_id FROM Calls WHERE Call_id = 3")), QStringLiteral("77"));

    // Without posting nothing is written; an empty criterion prices nothing.
    EXPECT_EQ(dm.CalcPhoneCost(QStringLiteral("Ext = 102"), count, false, 99), Currency(10));
    EXPECT_EQ(Rows(QStringLiteral("SELECT Invoice_id FROM Calls WHERE Call_id = 3")), QStringLiteral("77"));
    EXPECT_EQ(dm.CalcPhoneCost(QString(), count, true, 99), Currency());
}

TEST_F(CallDatabaseTest, TheCriterionIsOneReadOfTheCalls)
{
    // A rule that holds all day and leaves the tariff, so that the costing is not refused for want
    // of rules before the criterion matters.
    AddTimeRule(1, 0, true, QStringLiteral("00:00"), QStringLiteral("23:59"), 0, 0);
    AddCall(1, 101, "2015-03-09 12:00:00", 30);
    int count = 0;
    EXPECT_THROW(dm.CalcPhoneCost(QStringLiteral("Ext = 101; DELETE FROM Calls"), count, true, 1), EDatabaseError);
    dm.ConnectTOLinmoraDB(file);
    EXPECT_THROW(dm.UpdateCalls(Currency(5), QStringLiteral("Ext = 101; DROP TABLE Calls")), EDatabaseError);
    // The row still exists and its Invoice_id is still NULL, so neither the added statement nor
    // the stamping before it took effect.
    EXPECT_EQ(Rows(QStringLiteral("SELECT Call_id, Invoice_id FROM Calls")), QStringLiteral("1 null"));
}

TEST_F(CallDatabaseTest, WithoutRulesOnlyCallsOfTypesOneAndTwoArePriced)
{
    dm.ConnectTOLinmoraDB(file);
    EXPECT_EQ(dm.CalcCost(Call(1, "2015-03-09 12:00:00", 30, "0.4")), Currency::fromString(QStringLiteral("0.4")));
    // Type 3 needs the rules to be loaded, even though no rule has to match. The user is told by a
    // message and the call ends in EAbort.
    EXPECT_THROW(dm.CalcCost(Call(3, "2015-03-09 12:00:00", 30)), EAbort);
    ASSERT_FALSE(messages.texts.isEmpty());
    EXPECT_TRUE(messages.texts.last().contains(QStringLiteral("no tariff rules"))) << messages.texts.last().toStdString();
}

// Rules are read until one cannot be: the rest stay empty, and an empty rule
// leaves the tariff as it is. They are not read again.
TEST_F(CallDatabaseTest, ARuleThatCannotBeReadEndsTheReading)
{
    AddTimeRule(1, 1, true, QStringLiteral("22:00"), QStringLiteral("06:00"), 3, 0.5);
    AddTimeRule(2, 2, true, QStringLiteral("25:99"), QStringLiteral("06:00"), 3, 9);
    // Would hold at noon if it were read, and the second call below would cost 14 instead of 2.
    AddTimeRule(3, 3, true, QStringLiteral("00:00"), QStringLiteral("23:59"), 3, 7);
    dm.ConnectTOLinmoraDB(file);
    EXPECT_EQ(dm.CalcCost(Call(3, "2015-03-09 23:00:00", 60)), Currency(1));  // 0.5, lifted to the minimum 1
    EXPECT_EQ(dm.CalcCost(Call(3, "2015-03-09 12:00:00", 120)), Currency(2));
    // One message after two costings shows that the failed reading is not repeated. The assertion
    // also guards the access to texts[0].
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].startsWith(QStringLiteral("InitCosting: "))) << messages.texts[0].toStdString();
    EXPECT_TRUE(messages.texts[0].contains(QStringLiteral("25:99")));
    // The list has a place for each row of the table, including the two that stayed empty.
    EXPECT_EQ(dm.Costing().Rules.size(), 3);
}

} // namespace Call_CostingTest
