/*
 * Checks the JSON forms of deltas, apply results and parameters by writing values out, reading
 * them back and comparing, and for the first two also by feeding in malformed text that must raise
 * EDatabaseError. A delta is read against the field list from fields(), which settles the type
 * each JSON value must have. Parameters are read with no such list, so their text alone has to
 * carry the kinds. The tests share no state beyond that fixed list.
 */
#include "Delta.h"
#include "Errors.h"

#include <gtest/gtest.h>

namespace delta_test {

// The refusal cases depend on these names and types: "Debits" must be Currency for 12.5 to be
// refused as a bare number, and no field may be called "Nope".
QList<FieldDef> fields()
{
    auto def = [](const char* name, DataType type) {
        FieldDef d;
        d.name = QString::fromLatin1(name);
        d.type = type;
        return d;
    };
    return {def("Item_id", DataType::Integer), def("Name_a", DataType::String), def("Debits", DataType::Currency),
            def("Is_active", DataType::Boolean), def("Photo", DataType::Blob), def("Rate", DataType::Float),
            def("Big", DataType::LargeInt)};
}

TEST(Delta, RoundTripsWithTypedValues)
{
    Delta d;
    DeltaChange ins;
    ins.op = DeltaChange::Op::Insert;
    ins.newValues.setValue(QStringLiteral("Item_id"), 7);
    ins.newValues.setValue(QStringLiteral("Name_a"), QStringLiteral("سالم"));
    ins.newValues.setValue(QStringLiteral("Debits"), QVariant::fromValue(Currency::fromString(QStringLiteral("0.0001"))));
    ins.newValues.setValue(QStringLiteral("Photo"), QByteArray("\x01\x02", 2));
    ins.newValues.setValue(QStringLiteral("Big"), qlonglong(9007199254740993LL));   // not exact as a double
    DeltaChange upd;
    upd.op = DeltaChange::Op::Update;
    upd.oldValues.setValue(QStringLiteral("Item_id"), 3);
    // A null old value is still an entry: the reader must keep it, and the size check below fails
    // if it is dropped.
    upd.oldValues.setValue(QStringLiteral("Name_a"), QVariant());
    upd.newValues.setValue(QStringLiteral("Name_a"), QStringLiteral("x"));
    upd.newValues.setValue(QStringLiteral("Is_active"), false);
    upd.newValues.setValue(QStringLiteral("Rate"), 2.5);
    DeltaChange del;
    del.op = DeltaChange::Op::Delete;
    del.oldValues.setValue(QStringLiteral("Item_id"), 4);
    d.changes = {ins, upd, del};

    const Delta back = Delta::fromJson(d.toJson(), fields());
    // Fatal on purpose: the loop indexes three changes and must not run on a shorter list.
    ASSERT_EQ(back.changes.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(back.changes[i].op, d.changes[i].op);
        // Both sides of every change go through the same checks, so the insert's empty old values
        // and the delete's empty new values must come back empty too.
        for (NamedValues DeltaChange::*which : {&DeltaChange::oldValues, &DeltaChange::newValues}) {
            const NamedValues& want = d.changes[i].*which;
            const NamedValues& got = back.changes[i].*which;
            // Equal sizes plus a match for every wanted name rule out lost and added entries; the
            // order of entries is not compared.
            ASSERT_EQ(got.size(), want.size()) << i;
            for (const auto& item : want.items()) {
                EXPECT_EQ(got.value(item.name), item.value) << i << " " << item.name.toStdString();
            }
        }
    }
}

TEST(Delta, MalformedDeltasAreRefused)
{
    // Each expected text is only a fragment of the message. 3000000000 is a whole number but
    // exceeds the 32-bit maximum 2147483647, and "Item_id" with "item_ID" counts as a duplicate
    // because names ignore case.
    const struct { const char* text; const char* expected; } cases[] = {
        {"[1]", "an object was expected"},
        {"{", "Malformed delta at byte"},
        {R"({})", "\"changes\" must be an array"},
        {R"({"changes":[1]})", "change 0): a change must be an object"},
        {R"({"changes":[{"op":"upsert","new":{}}]})", "unknown op 'upsert'"},
        {R"({"changes":[{"op":"insert"}]})", "\"new\" must be an object"},
        {R"({"changes":[{"op":"insert","new":{},"old":{}}]})", "an insert has no \"old\""},
        {R"({"changes":[{"op":"update","new":{"Name_a":"x"}}]})", "\"old\" must be an object"},
        {R"({"changes":[{"op":"delete","old":{"Item_id":1},"new":{}}]})", "a delete has no \"new\""},
        {R"({"changes":[{"op":"insert","new":{"Nope":1}}]})", "unknown field 'Nope'"},
        {R"({"changes":[{"op":"insert","new":{"Item_id":"1"}}]})", "field 'Item_id': an integer was expected"},
        {R"({"changes":[{"op":"insert","new":{"Item_id":1.5}}]})", "an integer was expected"},
        {R"({"changes":[{"op":"insert","new":{"Item_id":3000000000}}]})", "out of the range"},
        {R"({"changes":[{"op":"insert","new":{"Debits":12.5}}]})", "a currency value must be a decimal string"},
        {R"({"changes":[{"op":"insert","new":{"Is_active":1}}]})", "true or false was expected"},
        {R"({"changes":[{"op":"insert","new":{"Photo":"@@"}}]})", "a base64 string was expected"},
        {R"({"changes":[{"op":"insert","new":{"Item_id":1,"item_ID":2}}]})", "appears twice"},
    };
    for (const auto& c : cases) {
        try {
            Delta::fromJson(QByteArray(c.text), fields());
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.expected))) << c.text << "\n  gave: " << e.message().toStdString();
        }
    }
}

TEST(ApplyResult, RoundTripsAndRefusesMalformedAnswers)
{
    ApplyResult r;
    r.errorCount = 1;
    r.errors.append(ApplyError{2, QStringLiteral("Record not found or changed by another user."), QStringLiteral("EDatabaseError"), 0});
    EXPECT_EQ(ApplyResult::fromJson(r.toJson()), r);
    // Only the exception type is checked here, so a text with more than one defect may be refused
    // for any of them.
    for (const char* bad : {R"({})", R"({"errorCount":-1,"errors":[]})", R"({"errorCount":2,"errors":[{"index":0}]})",
                            R"({"errorCount":1,"errors":[{"message":"x"}]})", R"({"errorCount":1,"errors":[5]})"}) {
        EXPECT_THROW(ApplyResult::fromJson(QByteArray(bad)), EDatabaseError) << bad;
    }
    // One error against a limit of 0 rolls back, one against 1 does not, and with -1 even five
    // errors do not.
    EXPECT_TRUE(ApplyResult::rolledBack(1, 0));
    EXPECT_FALSE(ApplyResult::rolledBack(1, 1));
    EXPECT_FALSE(ApplyResult::rolledBack(5, -1));
}

TEST(Params, TravelWithTheirKinds)
{
    Params p;
    p.setValue(QStringLiteral("Item_Id"), 5);
    p.setValue(QStringLiteral("Name"), QStringLiteral("علي"));
    p.setValue(QStringLiteral("Amount"), QVariant::fromValue(Currency::fromString(QStringLiteral("2.5"))));
    p.setValue(QStringLiteral("item_id"), 6);   // names ignore case: this replaces the first
    const Params back = dataset::paramsFromJson(dataset::paramsToJson(p));
    // Four calls leave three entries, since "item_id" took the place of "Item_Id"; a third
    // spelling then finds the value 6.
    EXPECT_EQ(back.size(), 3);
    EXPECT_EQ(back.value(QStringLiteral("ITEM_ID")).toLongLong(), 6);
    EXPECT_EQ(back.value(QStringLiteral("Name")).toString(), QStringLiteral("علي"));
    EXPECT_EQ(back.value(QStringLiteral("Amount")).toString(), QStringLiteral("2.5"));
}

} // namespace delta_test
