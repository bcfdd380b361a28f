// The session's providers through the wire: SetProviderSQLEncr and its twins,
// the provider methods, the data packets of AppServer.GetRecords and the
// resolution of AppServer.ApplyUpdates, as a client data set meets them.

#include "InProcessServer.h"

#include "ClientDataSet.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Method_Admin.h"
#include "PasswordHash.h"
#include "Remote_Provider.h"
#include "RpcErrors.h"
#include "Server_Session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using ServerTestSupport::ServerTest;

// Logs a session in against an in-process server, seeds a few rows, and then drives providers over
// that session's channel: setSql gives a provider its text, fetch reads a packet through it and
// apply sends a delta back. Checks then look past the wire, reading tables directly with
// server->Scalar, the session's module through withModule and the log file through logText. The
// text must be set before a fetch or apply of a provider the module lacks, and ErrorMessage is
// asked on the same channel, since providers belong to the session.
class ProvidersTest : public ServerTest {
protected:
    // The base set-up comes first because it provides the server and channel used here. Login must
    // precede the tests' calls: a channel that has not logged in gets ENotAuthenticated for a data
    // set call, as the last test shows.
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
        // Many tests count on these rows: three colours, with Blue as 2. The row order id, Arabic
        // name, English name is why value(row, 2) is the English name under "Select *".
        server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES "
                                       "(1, 'أحمر', 'Red'), (2, 'أزرق', 'Blue'), (3, 'أخضر', 'Green')"));
        // Customer 1 holds the money amounts and the identity number 1001 that a later insert
        // collides with. Customer 2 holds the phone 0600, which the bad deltas must leave alone.
        server->Execute(QStringLiteral(
            "INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Phone, Debits, Credits) VALUES "
            "(1, 'علي', 'Ali', 1, '1001', '0500', 120.5, 20), (2, 'زيد', 'Zaid', 1, '1002', '0600', 0, 0)"));
        // A balance is the end of the customer's latest ledger month.
        server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits, End_credits) "
                                       "VALUES (1, 2026, 1, 120.5, 20)"));
    }

    // True means that the server took the text, not that it can run: a Delete is accepted here and
    // refused at the fetch. Name and SQL are encoded differently, the name with LP and the SQL
    // with U, and absent criteria travel as a plain empty string.
    bool setSql(const QString& name, const QString& sql, const QString& criteria = QString())
    {
        return admin->SetProviderSQLEncr(LP(name), U(sql), criteria.isEmpty() ? QString() : U(criteria));
    }
    // Builds a new client-side provider for each call, so whatever persists between two fetches is
    // state of the server's session.
    DataPacket fetch(const QString& name, const Params& params = Params())
    {
        return RemoteDataSetProvider(*channel, name).getRecords(params);
    }
    // Sends the provider name, an object whose "changes" array holds the delta, and the number of
    // errors to tolerate. With 0, one failing change undoes the whole delta; with -1 the changes
    // that succeed are kept. Failures of single changes come back counted in the ApplyResult,
    // while a malformed delta arrives as an EDatabaseError.
    ApplyResult apply(const QString& name, const QJsonArray& changes, int maxErrors = 0)
    {
        QJsonObject delta;
        delta.insert(QStringLiteral("changes"), changes);
        return ApplyResult::fromJson(channel->call(QStringLiteral("AppServer.ApplyUpdates"), {name, delta, maxErrors})
                                         .resultValue()
                                         .toObject());
    }
    // A typing slip in the JSON does not fail here: Qt then gives an empty object, which would go
    // to the server as a change without an op.
    static QJsonObject change(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
    // Runs fn with this session's module, on the database thread.
    void withModule(const std::function<void(TMethodAdmin&)>& fn)
    {
        // fn captures the test's locals by reference and the tests read them straight afterwards,
        // so this relies on RunOnDatabaseThread returning after fn has run. The module reference
        // is meant for use inside fn.
        server->container.RunOnDatabaseThread([&] { fn(ServerSession(*channel->session()).MethodAdmin()); });
    }
    // Reads the table itself rather than a provider, so a check sees what was stored and not what
    // a packet or client data set claims.
    QString colour(int id) { return server->Scalar(QStringLiteral("SELECT Name_e FROM LColor WHERE Item_id = ?"), {id}).toString(); }
    static QString logText()
    {
        // Opened without the Text flag, so line ends stay as written and a test can look for
        // "\r\n". If the file cannot be opened the result is empty, and a contains check fails
        // instead of the test crashing.
        QFile f(LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Finds the first field of that exact name, case included. The result refers into the packet's
    // field list, so the packet must be kept in a variable while it is used.
    static const FieldDef& field(const DataPacket& p, const char* name)
    {
        for (const FieldDef& f : p.fields())
            if (f.name == QLatin1String(name))
                return f;
        // ADD_FAILURE marks the test failed but does not leave the function, so something must
        // still be returned. The object is static because a reference to a plain local would
        // dangle.
        static FieldDef none;
        ADD_FAILURE() << "no field " << name;
        return none;
    }
};

// Texts that once held the database thread for good (a NUL the statement
// splitter could not get past) or ran without end: refused or stopped with a
// clear error, and the session and every other go on.
TEST_F(ProvidersTest, ATextThatWouldHoldTheDatabaseThreadIsRefusedOrStopped)
{
    // Without a limit the recursive text below would count on without end. It is set on the
    // database thread, where the connection is used.
    server->container.RunOnDatabaseThread([&] { server->dm.Conn.Db().setClientTimeLimit(200); });
    const struct {
        QString sql;
        const char* error;  // of the fetch, when the text itself is taken
        // The NUL texts may be turned away by setSql or at the fetch; either is accepted. The
        // recursive query is valid SQL whose trouble shows when it runs, so setSql has to take it.
        bool mayBeRefusedAtOnce;
    } texts[] = {
        {QStringLiteral("SELECT 1;") + QChar(0), "NUL", true},
        {QString(QChar(0)), "NUL", true},
        {QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"),
         "ran longer than the server allows", false},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.error);
        const bool taken = setSql(QStringLiteral("Runaway"), t.sql);
        EXPECT_TRUE(taken || t.mayBeRefusedAtOnce);
        if (!taken)
            continue;
        try {
            fetch(QStringLiteral("Runaway"));
            ADD_FAILURE() << "the fetch ran";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(t.error))) << e.what();
        }
    }
    // Both a fresh channel and the first one must still get answers, which they could not if the
    // database thread were held. GetVersion is asked without logging in on the new channel.
    auto other = server->NewChannel();
    EXPECT_EQ(TMethodAdminClient(*other).GetVersion(), QStringLiteral("4.0.2"));
    EXPECT_EQ(admin->DCount(LP(QStringLiteral("Customers")), QString()), 2);
}

// Registering COLOURS after Colours must replace the text of the same provider. The count
// therefore goes from 12 to 13, not 14, and the third spelling, colours, fetches the one row of
// the second text.
TEST_F(ProvidersTest, SetProviderSQLEncrMakesOneProviderPerNameWhateverItsCase)
{
    int before = 0;
    withModule([&](TMethodAdmin& m) { before = int(m.RegisteredProviders.size()); });
    EXPECT_EQ(before, 12);  // the module's own providers

    ASSERT_TRUE(setSql(QStringLiteral("Colours"), QStringLiteral("Select * From LColor")));
    EXPECT_EQ(fetch(QStringLiteral("Colours")).rowCount(), 3);
    ASSERT_TRUE(setSql(QStringLiteral("COLOURS"), QStringLiteral("Select * From LColor Where Item_id = 2")));
    const DataPacket p = fetch(QStringLiteral("colours"));
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.value(0, 2).toString(), QStringLiteral("Blue"));
    withModule([&](TMethodAdmin& m) { EXPECT_EQ(m.RegisteredProviders.size(), 13); });
}

TEST_F(ProvidersTest, CriteriaAndDesignProvidersAndSessions)
{
    // The criteria are joined to the text with "where", and the client's * wildcard becomes SQL's
    // %. So '*u*' turns into '%u%', which of Red, Blue and Green matches Blue alone.
    ASSERT_TRUE(setSql(QStringLiteral("Crit"), QStringLiteral("Select * From LColor"), QStringLiteral("Name_e LIKE '*u*'")));
    withModule([&](TMethodAdmin& m) {
        // The expected text includes the two spaces before "where", so a change in how the parts
        // are joined shows up here even if the query still works.
        EXPECT_EQ(m.Provs.Find(QStringLiteral("crit"))->CommandText(),
                  QStringLiteral("Select * From LColor  where Name_e LIKE '%u%'"));
    });
    const DataPacket blue = fetch(QStringLiteral("Crit"));
    ASSERT_EQ(blue.rowCount(), 1);
    EXPECT_EQ(blue.value(0, 2).toString(), QStringLiteral("Blue"));

    // The module's own provider Cust takes a new text for this session only.
    EXPECT_EQ(fetch(QStringLiteral("Cust")).rowCount(), 2);
    // Cust goes from two rows to one in this session. The second session, logged in on its own
    // channel, must still see two, so the new text may not reach anything the sessions share.
    ASSERT_TRUE(setSql(QStringLiteral("cust"), QStringLiteral("Select * From Customers Where Item_id = 2")));
    EXPECT_EQ(fetch(QStringLiteral("Cust")).rowCount(), 1);
    auto other = server->NewChannel();
    TUserSecurityClient otherSecurity(*other);
    ASSERT_TRUE(otherSecurity.Login_User(U(AdminUser), U(AdminPassword)));
    EXPECT_EQ(RemoteDataSetProvider(*other, QStringLiteral("Cust")).getRecords(Params()).rowCount(), 2);
    // Providers added by a session are its own.
    EXPECT_THROW(RemoteDataSetProvider(*other, QStringLiteral("Crit")).getRecords(Params()), EDatabaseError);
}

TEST_F(ProvidersTest, APoorProviderNameIsRefusedWithItsReason)
{
    // A refused name gives False rather than an exception, so the reason has to be fetched by a
    // second call, ErrorMessage, on the same session.
    EXPECT_FALSE(setSql(QStringLiteral("two words"), QStringLiteral("Select * From LColor")));
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("'two words' is not a valid component name"));
    // A text that does not decode answers False as well.
    EXPECT_FALSE(admin->SetProviderSQLEncr(QStringLiteral("XYZ"), U(QStringLiteral("Select 1")), QString()));
    EXPECT_FALSE(admin->ErrorMessage().isEmpty());
    // Still the module's own 12: neither refused call may leave a half-made provider behind.
    withModule([&](TMethodAdmin& m) { EXPECT_EQ(m.RegisteredProviders.size(), 12); });
}

// A column that comes straight from a table takes its type, size, key and required flags from that
// table, even under a join. An expression has no origin and is therefore read-only. The packet's
// table is Branches, while User_id keeps its own origin in Branch_user.
TEST_F(ProvidersTest, PacketFieldsComeFromTheCatalogueThroughEachColumnsOrigin)
{
    ASSERT_TRUE(setSql(QStringLiteral("Joined"),
                       QStringLiteral("Select b.Item_id, b.Name_a, b.Address, b.Is_active, u.User_id, "
                                      "b.Item_id * 2 AS Twice, 'No. ' || b.Name_e AS Label, b.Item_id AS Item_id "
                                      "From Branches b inner join Branch_user u on u.Branch_id = b.Item_id "
                                      "Order By u.User_id")));
    const DataPacket p = fetch(QStringLiteral("Joined"));
    EXPECT_EQ(p.table(), QStringLiteral("Branches"));
    // Stops the test on a mismatch, because the loop below indexes eight fields.
    ASSERT_EQ(p.fieldCount(), 8);
    struct Expect {
        const char* name;
        DataType type;
        int size;
        bool key, required, readOnly;
        const char* origin;
    } const expected[] = {
        {"Item_id", DataType::SmallInt, 0, true, true, false, "Branches.Item_id"},
        {"Name_a", DataType::String, 50, false, true, false, "Branches.Name_a"},
        {"Address", DataType::Memo, 0, false, false, false, "Branches.Address"},
        {"Is_active", DataType::Boolean, 0, false, false, false, "Branches.Is_active"},
        {"User_id", DataType::Integer, 0, false, false, false, "Branch_user.User_id"},  // a joined table's column
        {"Twice", DataType::Integer, 0, false, false, true, ""},                        // typed from its values
        {"Label", DataType::String, 0, false, false, true, ""},
        {"Item_id", DataType::SmallInt, 0, true, true, false, "Branches.Item_id"},      // a second of one name stays
    };
    for (int i = 0; i < 8; ++i) {
        const FieldDef& f = p.fields()[i];
        const Expect& e = expected[i];
        EXPECT_EQ(f.name, QLatin1String(e.name)) << i;
        EXPECT_EQ(f.type, e.type) << e.name;
        // Sizes are compared for text columns of a table. Label, at index 6, is text made by an
        // expression, so its 0 in the list is not checked.
        if (e.type == DataType::String && i != 6) {
            EXPECT_EQ(f.size, e.size) << e.name;
        }
        EXPECT_EQ(f.key, e.key) << e.name;
        EXPECT_EQ(f.required, e.required) << e.name;
        EXPECT_EQ(f.readOnly, e.readOnly) << e.name;
        EXPECT_EQ(f.origin, QLatin1String(e.origin)) << e.name;
    }
    ASSERT_EQ(p.rowCount(), 2);
    // Order By User_id settles which row comes first. It belongs to branch 1, so Twice is 1 * 2 =
    // 2.
    EXPECT_EQ(p.value(0, 3), QVariant(true));
    EXPECT_EQ(p.value(0, 5), QVariant(2));
    EXPECT_EQ(p.value(0, 6).toString(), QStringLiteral("No. main branch"));

    // Money as exact Currency, Bit as Boolean.
    ASSERT_TRUE(setSql(QStringLiteral("Money"), QStringLiteral("Select Item_id, Debits, Credits, Is_active From Customers")));
    const DataPacket m = fetch(QStringLiteral("Money"));
    EXPECT_EQ(field(m, "Debits").type, DataType::Currency);
    // Compared as Currency, not as a double, so a value that had picked up a rounding error on the
    // way would not pass.
    EXPECT_EQ(m.value(0, 1).value<Currency>(), Currency::fromString(QStringLiteral("120.5")));
    EXPECT_EQ(m.value(0, 3), QVariant(true));
}

// The server sends a packet as its provider wrote it, unparsed: the reply must be byte for
// byte the one the parsed packet gives. Text SQLite holds that is not UTF-8 is an error
// reply naming the field, and the session goes on serving.
TEST_F(ProvidersTest, APacketGoesOnTheWireAsItsParsedValueWould)
{
    // Puts in what JSON must escape: a newline, quotes, a backslash, and the control characters 8,
    // 9 and 1. The amount 0.0001 is one that a number formatter might turn into exponent form, and
    // -7.25 adds a sign.
    server->Execute(QStringLiteral("UPDATE Customers SET Remarks = 'line' || char(10) || 'break \"q\" \\ ' || char(8, 9, 1), "
                                   "Debits = 0.0001, Credits = -7.25 WHERE Item_id = 1"));
    // The first text yields plain table columns and the second yields expressions, so both ways of
    // writing a value are compared. Half for customer 1 is 0.0001 * 1.5 = 0.00015, one decimal
    // more than the amount it came from.
    const struct {
        const char* name;
        const char* sql;
    } providers[] = {
        {"All", "Select * From Customers"},
        {"Reckoned", "Select Item_id, Debits * 1.5 AS Half, Name_a || ' ' || Phone AS Label From Customers"},
    };
    for (const auto& p : providers) {
        ASSERT_TRUE(setSql(QLatin1String(p.name), QLatin1String(p.sql)));
        const QJsonArray args{QLatin1String(p.name)};
        // The same request is made twice, once keeping the result as raw text and once parsing it.
        // Encoding the parsed value again must give the same bytes, so the provider's order of
        // keys, escapes and number forms has to agree with encodeValue.
        const RpcReply asText = channel->call(QStringLiteral("AppServer.GetRecords"), args, RpcCodec::ResultForm::Text);
        const RpcReply asValue = channel->call(QStringLiteral("AppServer.GetRecords"), args);
        ASSERT_TRUE(asValue.result.isObject()) << p.name;
        EXPECT_EQ(asText.resultText.view(), QByteArrayView(RpcCodec::encodeValue(asValue.result))) << p.name;
        EXPECT_EQ(fetch(QLatin1String(p.name)).rowCount(), 2) << p.name;
    }

    // The bytes are A, FF and B, and FF cannot occur in UTF-8. The cast makes SQLite hold them as
    // text all the same.
    server->Execute(QStringLiteral("UPDATE Customers SET Remarks = CAST(x'41ff42' AS TEXT) WHERE Item_id = 2"));
    try {
        fetch(QStringLiteral("All"));
        ADD_FAILURE() << "a packet with broken text was sent";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("'Remarks'"))) << e.message().toStdString();
    }
    // With the bad value gone the same provider must deliver both rows again, so the failed packet
    // may not leave it stuck.
    server->Execute(QStringLiteral("UPDATE Customers SET Remarks = NULL WHERE Item_id = 2"));
    EXPECT_EQ(fetch(QStringLiteral("All")).rowCount(), 2);
}

TEST_F(ProvidersTest, StoredPasswordsNeverLeaveTheServer)
{
    // The second text tries to get round the column's name: a length and a concatenation, both
    // under other names. Hiding must therefore follow where a value comes from, not what the
    // column is called.
    for (const char* sql : {"Select * From secUsers", "Select User_name, length(User_pass) AS L, User_pass || '' AS P From secUsers"}) {
        ASSERT_TRUE(setSql(QStringLiteral("Users"), QString::fromLatin1(sql)));
        const DataPacket p = fetch(QStringLiteral("Users"));
        // With no rows the loops below would check nothing and the test would pass.
        ASSERT_GT(p.rowCount(), 0);
        for (int c = 0; c < p.fieldCount(); ++c) {
            // Skips the columns that may be shown. What remains is a name containing "pass" in any
            // case, and the two aliases L and P.
            if (!p.fields()[c].name.contains(QLatin1String("pass"), Qt::CaseInsensitive) && p.fields()[c].name != u"L"
                && p.fields()[c].name != u"P")
                continue;
            for (int r = 0; r < p.rowCount(); ++r)
                EXPECT_FALSE(p.value(r, c).isValid()) << sql;
        }
    }
    // The same text again with other values (its statement kept for reuse) hides the column too.
    ASSERT_TRUE(setSql(QStringLiteral("Users"),
                       QStringLiteral("Select User_name, User_pass From secUsers Where User_name Like :Pattern")));
    // The third round repeats the first value after a different one, so a statement that hides the
    // column on its first run alone would be caught. "A%" must match some user for the row check
    // to hold; LIKE in SQLite ignores ASCII case.
    for (const char* like : {"%", "A%", "%"}) {
        Params pattern;
        pattern.setValue(QStringLiteral("Pattern"), QString::fromLatin1(like));
        const DataPacket liked = fetch(QStringLiteral("Users"), pattern);
        ASSERT_GT(liked.rowCount(), 0);
        for (int r = 0; r < liked.rowCount(); ++r)
            EXPECT_FALSE(liked.value(r, 1).isValid()) << like;
    }
    // The hidden column is still the table's own, so a new password can be written through it.
    ASSERT_TRUE(setSql(QStringLiteral("Users"), QStringLiteral("Select * From secUsers")));
    const DataPacket p = fetch(QStringLiteral("Users"));
    const auto pass = std::find_if(p.fields().cbegin(), p.fields().cend(),
                                   [](const FieldDef& f) { return f.name == u"User_pass"; });
    ASSERT_NE(pass, p.fields().cend());
    // Hiding empties the values but must leave the field's origin, type and writability alone. An
    // update through the provider needs them to find the column.
    EXPECT_EQ(pass->origin, QStringLiteral("secUsers.User_pass"));
    EXPECT_EQ(pass->type, DataType::String);
    EXPECT_FALSE(pass->readOnly);
}

TEST_F(ProvidersTest, FetchParametersBindNamedPlacesWithoutRegardToCase)
{
    server->Execute(QStringLiteral("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'ت', 'Toyota'), (2, 'م', 'Mercedes')"));
    server->Execute(QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES "
                                   "(1, 1, 'ه', 'Hilux'), (2, 1, 'أ', 'Actros'), (2, 2, 'أ', 'Atego')"));
    // The place is :Item_Id and the value is named ITEM_ID. Maker 2 has two models and maker 1 has
    // one, so two rows show that the value 2 was really bound.
    ASSERT_TRUE(setSql(QStringLiteral("Models"), QStringLiteral("Select * From VehicleModels Where Maker_id = :Item_Id")));
    Params p;
    p.setValue(QStringLiteral("ITEM_ID"), 2);
    EXPECT_EQ(fetch(QStringLiteral("Models"), p).rowCount(), 2);
    // The 2 of the fetch before must not linger. A place left unbound in SQLite is NULL, and
    // "Maker_id = NULL" is true for no row.
    EXPECT_EQ(fetch(QStringLiteral("Models")).rowCount(), 0);  // no master value: nothing
}

TEST_F(ProvidersTest, AProvidersSqlIsOneReadOnlyStatement)
{
    // Besides statements that write, a second statement is refused even when it is a mere Select.
    const char* refused[] = {
        "Delete From LColor",
        "Update LColor Set Name_e = 'x'",
        "Select * From LColor; Delete From LColor",
        "Select * From LColor; Select 1",
        "Attach Database 'x.db' As x",
        "Pragma writable_schema = 1",
        "Drop Table LColor",
        "",
    };
    for (const char* sql : refused) {
        // Setting the text succeeds for these; the refusal comes when the provider is asked for
        // rows. A check moved into SetProviderSQLEncr would fail this line.
        ASSERT_TRUE(setSql(QStringLiteral("Bad"), QString::fromLatin1(sql))) << sql;
        EXPECT_THROW(fetch(QStringLiteral("Bad")), EDatabaseError) << sql;
    }
    // Three rows and an unchanged Red show that nothing ran before the refusal, not even the
    // Delete that follows a valid Select.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM LColor")).toInt(), 3);
    EXPECT_EQ(colour(1), QStringLiteral("Red"));
}

// Follows a delta made by a real ClientDataSet: its edits collect locally, and applyUpdates sends
// them as one insert, one update and one delete.
TEST_F(ProvidersTest, AppliedChangesReachTheTargetTable)
{
    ASSERT_TRUE(setSql(QStringLiteral("Colours"), QStringLiteral("Select * From LColor Order By Item_id")));
    ClientDataSet ds;
    ds.setProvider(std::make_shared<RemoteDataSetProvider>(*channel, QStringLiteral("Colours")));
    ds.open();
    ds.append();
    ds.fieldByName(QStringLiteral("Item_id"))->setValue(4);
    ds.fieldByName(QStringLiteral("Name_a"))->setValue(QStringLiteral("أصفر"));
    ds.fieldByName(QStringLiteral("Name_e"))->setValue(QStringLiteral("Yellow"));
    ds.post();
    // Edit and remove act on the current record, so a failed locate must stop the test before the
    // wrong record is changed.
    ASSERT_TRUE(ds.locate(QStringLiteral("Item_id"), 2));
    ds.edit();
    ds.fieldByName(QStringLiteral("Name_e"))->setValue(QStringLiteral("Navy"));
    ds.post();
    ASSERT_TRUE(ds.locate(QStringLiteral("Item_id"), 3));
    ds.remove();
    // The return value is the number of failed changes.
    EXPECT_EQ(ds.applyUpdates(0), 0);
    EXPECT_EQ(colour(4), QStringLiteral("Yellow"));
    EXPECT_EQ(colour(2), QStringLiteral("Navy"));
    // The edit touched Name_e alone, so the Arabic name must come through the update unharmed.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Name_a FROM LColor WHERE Item_id = 2")).toString(), QStringLiteral("أزرق"));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id = 3")).toInt(), 0);
    // Changes that were applied leave the client's log; left there, they would be sent again by
    // the next apply.
    EXPECT_EQ(ds.changeCount(), 0);
}

TEST_F(ProvidersTest, AChangedOrMissingRecordFailsTheChangeAndTheApply)
{
    ASSERT_TRUE(setSql(QStringLiteral("Colours"), QStringLiteral("Select * From LColor")));
    // Meanwhile someone else renamed colour 1 and deleted colour 3.
    server->Execute(QStringLiteral("UPDATE LColor SET Name_e = 'Crimson' WHERE Item_id = 1"));
    server->Execute(QStringLiteral("DELETE FROM LColor WHERE Item_id = 3"));
    // The old values identify the record as the client last saw it. The first change still matches
    // (2, Blue); the second looks for (1, Red) but finds Crimson. Index 1 is that second change,
    // counted from 0.
    const ApplyResult r = apply(QStringLiteral("Colours"),
                                {change(R"({"op":"update","old":{"Item_id":2,"Name_e":"Blue"},"new":{"Name_e":"Navy"}})"),
                                 change(R"({"op":"update","old":{"Item_id":1,"Name_e":"Red"},"new":{"Name_e":"Scarlet"}})")});
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_EQ(r.errors[0].index, 1);
    EXPECT_EQ(r.errors[0].message, QStringLiteral("Record not found or changed by another user."));
    EXPECT_EQ(colour(1), QStringLiteral("Crimson"));
    EXPECT_EQ(colour(2), QStringLiteral("Blue"));  // rolled back with the delta
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("Record not found or changed by another user."));
    // Code 0 tells this failure from a refusal by the database: the statement ran without error
    // but met no matching record. The log line carries the same 0 between its colons.
    EXPECT_EQ(channel->call(QStringLiteral("TMethodAdmin.ErrorMessageCode")).resultValue().toInt(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("Update Error:0:Record not found or changed by another user.")));

    // Deleting a record that is already gone is an error as well, not a silent success; so is
    // updating one that never existed.
    const ApplyResult gone = apply(QStringLiteral("Colours"), {change(R"({"op":"delete","old":{"Item_id":3}})")});
    EXPECT_EQ(gone.errorCount, 1);
    const ApplyResult missing =
        apply(QStringLiteral("Colours"), {change(R"({"op":"update","old":{"Item_id":99},"new":{"Name_e":"X"}})")});
    EXPECT_EQ(missing.errorCount, 1);
}

TEST_F(ProvidersTest, ADatabaseRefusalRollsBackTheDeltaAndReportsItsCode)
{
    ASSERT_TRUE(setSql(QStringLiteral("Colours"), QStringLiteral("Select * From LColor")));
    // Id 10 is free and id 1 is taken, so the first insert succeeds before the second fails. That
    // gives the rollback something to undo.
    const QJsonArray changes = {change(R"({"op":"insert","new":{"Item_id":10,"Name_a":"ب","Name_e":"Brown"}})"),
                                change(R"({"op":"insert","new":{"Item_id":1,"Name_a":"ب","Name_e":"Again"}})")};
    const ApplyResult r = apply(QStringLiteral("Colours"), changes);
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_EQ(r.errors[0].index, 1);
    // SQLite's extended result code: the constraint error 19 plus 6 * 256 = 1555. The extended
    // form is needed to tell this from the unique index below, 19 + 8 * 256 = 2067.
    EXPECT_EQ(r.errors[0].code, 1555);  // the primary key
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id = 10")).toInt(), 0);
    EXPECT_EQ(channel->call(QStringLiteral("TMethodAdmin.ErrorMessageCode")).resultValue().toInt(), 1555);
    EXPECT_EQ(admin->ErrorMessage(), r.errors[0].message);
    EXPECT_TRUE(logText().contains(QStringLiteral("Update Error:1555:") + r.errors[0].message));

    // Tolerating errors keeps what succeeded.
    const ApplyResult tolerant = apply(QStringLiteral("Colours"), changes, -1);
    EXPECT_EQ(tolerant.errorCount, 1);
    EXPECT_EQ(colour(10), QStringLiteral("Brown"));

    // A unique index other than the key, and a required column.
    ASSERT_TRUE(setSql(QStringLiteral("Cust2"), QStringLiteral("Select * From Customers")));
    // Item_id 3 is free, so the key is not what fails: ID_type 1 with ID_number 1001 already
    // belongs to customer 1.
    const ApplyResult twin = apply(QStringLiteral("Cust2"),
                                   {change(R"({"op":"insert","new":{"Item_id":3,"ID_type":1,"ID_number":"1001"}})")});
    ASSERT_EQ(twin.errorCount, 1);
    EXPECT_EQ(twin.errors[0].code, 2067);
    const ApplyResult noName = apply(QStringLiteral("Colours"), {change(R"({"op":"insert","new":{"Item_id":11}})")});
    EXPECT_EQ(noName.errorCount, 1);
}

TEST_F(ProvidersTest, BadDeltasAreRefusedWithClearErrorsAndChangeNothing)
{
    // User_name comes from the joined table and Balance from an expression. Both can be read, but
    // neither can be written through a provider whose table is Customers.
    ASSERT_TRUE(setSql(QStringLiteral("Joined"),
                       QStringLiteral("Select c.Item_id, c.Name_e, c.Phone, u.User_name, c.Debits - c.Credits AS Balance "
                                      "From Customers c left join secUsers u on u.User_id = c.User_id")));
    struct Case {
        const char* change;
        const char* says;
    } const cases[] = {
        {R"({"op":"update","old":{"Item_id":1},"new":{"Nickname":"x"}})", "unknown field 'Nickname'"},
        {R"({"op":"update","old":{"Item_id":1},"new":{"Phone":12}})", "field 'Phone'"},
        {R"({"op":"update","old":{"Item_id":"one"},"new":{"Phone":"1"}})", "field 'Item_id'"},
        {R"({"op":"update","old":{"Item_id":1},"new":{"User_name":"x"}})", "'User_name' is not a column of table Customers"},
        {R"({"op":"update","old":{"Item_id":1},"new":{"Balance":"1"}})", "'Balance' is not a column of table Customers"},
        {R"({"op":"merge","old":{"Item_id":1},"new":{"Phone":"1"}})", "unknown op"},
        {R"({"op":"insert","new":{"Item_id":70000}})", "Item_id"},
    };
    for (const Case& c : cases) {
        // A sound change to customer 2 goes ahead of the bad one. Its phone must still be 0600
        // afterwards, so the whole delta is refused, and by an exception rather than an error
        // count.
        try {
            apply(QStringLiteral("Joined"), {change(R"({"op":"update","old":{"Item_id":2},"new":{"Phone":"0611"}})"),
                                             change(c.change)});
            ADD_FAILURE() << "accepted: " << c.change;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << qPrintable(e.message());
        }
        EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Phone FROM Customers WHERE Item_id = 2")).toString(), QStringLiteral("0600"));
    }
    // The client asks ErrorMessage after a failed apply: it names the refusal.
    EXPECT_FALSE(admin->ErrorMessage().isEmpty());
}

TEST_F(ProvidersTest, PasswordsWrittenThroughAProviderAreStoredHashed)
{
    ASSERT_TRUE(setSql(QStringLiteral("Users"), QStringLiteral("Select * From secUsers")));
    // The password travels as letter pairs inside the JSON, so the server has to decode it before
    // hashing. A hash of the encoded text would make the login below fail.
    const QString inserted = QStringLiteral(
        R"({"op":"insert","new":{"User_id":7,"Parent_id":1,"User_name":"Huda","User_pass":"%1"}})")
        .arg(LP(QStringLiteral("Sesame-1")));
    ASSERT_EQ(apply(QStringLiteral("Users"), {change(inserted.toUtf8().constData())}).errorCount, 0);
    auto login = [this](const QString& password) {
        // Moves the server's elapsed time past the delay that follows a failed login. Without it
        // the refused old password further down could hold up the login after it.
        server->ElapsedMs += TLoginThrottle::LoginFailureDelayMs;
        auto other = server->NewChannel();
        return TUserSecurityClient(*other).Login_User(U(QStringLiteral("Huda")), U(password));
    };
    EXPECT_TRUE(PasswordHash::isHash(server->Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = 7")).toString()));
    EXPECT_TRUE(login(QStringLiteral("Sesame-1")));

    // Another column alone leaves the password as it is.
    ASSERT_EQ(apply(QStringLiteral("Users"),
                    {change(R"({"op":"update","old":{"User_id":7,"Phone":null},"new":{"Phone":"0555"}})")})
                  .errorCount,
              0);
    EXPECT_TRUE(login(QStringLiteral("Sesame-1")));

    // The old password is null because a fetch never shows it, though a hash is stored. That
    // difference must not count as a change by another user, or no password could be changed
    // through a provider.
    const QString changed = QStringLiteral(R"({"op":"update","old":{"User_id":7,"User_pass":null},"new":{"User_pass":"%1"}})")
                                .arg(LP(QStringLiteral("Open-2")));
    ASSERT_EQ(apply(QStringLiteral("Users"), {change(changed.toUtf8().constData())}).errorCount, 0);
    EXPECT_TRUE(login(QStringLiteral("Open-2")));
    EXPECT_FALSE(login(QStringLiteral("Sesame-1")));

    // The placeholder the server hands out for a stored password, sent back, keeps it.
    const QString placeholder = QStringLiteral(R"({"op":"update","old":{"User_id":7,"User_pass":null},"new":{"User_pass":"%1"}})")
                                    .arg(PasswordHash::PlaceholderLP());
    // Must be recognised and passed over. Hashed like a new password, it would lock the user out,
    // and the login with Open-2 would fail.
    ASSERT_EQ(apply(QStringLiteral("Users"), {change(placeholder.toUtf8().constData())}).errorCount, 0);
    EXPECT_TRUE(login(QStringLiteral("Open-2")));
}

TEST_F(ProvidersTest, ClientChangesCannotTouchTheServersFolderSettings)
{
    server->Execute(QStringLiteral("INSERT OR REPLACE INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                   "VALUES (2, 'Storage_path', '/srv/docs', 0, 0)"));
    ASSERT_TRUE(setSql(QStringLiteral("Settingdb"), QStringLiteral("Select * from Settings")));
    // The old values match the stored row exactly, so the refusal cannot be mistaken for a record
    // changed by someone else. It is reported as the error of that change, not thrown.
    const ApplyResult r = apply(QStringLiteral("Settingdb"),
                                {change(R"({"op":"update","old":{"Setting_id":2,"Dept_ID":0,"User_ID":0,"Setting_value":"/srv/docs"},
                                            "new":{"Setting_value":"/tmp"}})")});
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_TRUE(r.errors[0].message.contains(QLatin1String("cannot be changed by a client"))) << qPrintable(r.errors[0].message);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 2")).toString(),
              QStringLiteral("/srv/docs"));
}

TEST_F(ProvidersTest, ProviderMethodsAnswerAsTheirCallersExpect)
{
    // These methods take name, text and parameters as plain strings, unlike their Encr twins.
    auto call = [this](const char* method, const QJsonArray& args) {
        return channel->call(QStringLiteral("TMethodAdmin.") + QLatin1String(method), args).resultValue().toBool();
    };
    // SetProviderSQL does not create a provider for an unknown name, as SetProviderSQLEncr does.
    // Of the three calls, SetProviderParams alone answers True for a name that does not exist, and
    // callers see no error from it.
    EXPECT_FALSE(call("SetProviderSQL", {QStringLiteral("Nobody"), QStringLiteral("Select 1"), QString()}));
    EXPECT_TRUE(logText().contains(QStringLiteral("\r\nSetParams: Provider name (Nobody) not found.")));
    EXPECT_FALSE(call("CloseProvider", {QStringLiteral("Nobody")}));
    EXPECT_TRUE(call("SetProviderParams", {QStringLiteral("Nobody"), QStringLiteral("1")}));

    // The module's provider GeneralSearch with a :P1 place and its value; the
    // literal keeps its letters (upper-cased it would match nothing exactly).
    EXPECT_TRUE(call("SetProviderSQL", {QStringLiteral("generalsearch"),
                                        QStringLiteral("Select * From LColor Where Item_id = :P1 "
                                                       "Or Name_e = 'Red' COLLATE BINARY Order By Item_id"),
                                        QStringLiteral("3")}));
    // With P1 = 3 the rows are Red (1) and Green (3), so row 1 is Green. Setting P1 to 2 through
    // SetProviderParams keeps the text and gives Red and Blue.
    const DataPacket p = fetch(QStringLiteral("GeneralSearch"));
    ASSERT_EQ(p.rowCount(), 2);
    EXPECT_EQ(p.value(1, 2).toString(), QStringLiteral("Green"));
    EXPECT_TRUE(call("SetProviderParams", {QStringLiteral("GeneralSearch"), QStringLiteral("2")}));
    EXPECT_EQ(fetch(QStringLiteral("GeneralSearch")).value(1, 2).toString(), QStringLiteral("Blue"));

    // RefreshProvider: its name travels as letter pairs; an open provider whose
    // SQL no longer runs answers False; a closed one is not requeried.
    server->Execute(QStringLiteral("CREATE TABLE Scratch (a INT)"));
    ASSERT_TRUE(setSql(QStringLiteral("Scratch"), QStringLiteral("Select * From Scratch")));
    // The packet is not needed; fetching opens the provider, which the refreshes below depend on.
    fetch(QStringLiteral("Scratch"));
    EXPECT_TRUE(admin->RefreshProvider(LP(QStringLiteral("scratch"))));
    server->Execute(QStringLiteral("DROP TABLE Scratch"));
    EXPECT_FALSE(admin->RefreshProvider(LP(QStringLiteral("Scratch"))));
    EXPECT_TRUE(call("CloseProvider", {QStringLiteral("Scratch")}));
    // The table is still missing, so True here shows that a closed provider runs no query. An
    // unknown name is answered True too, while a name that does not decode gives False.
    EXPECT_TRUE(admin->RefreshProvider(LP(QStringLiteral("Scratch"))));
    EXPECT_TRUE(admin->RefreshProvider(LP(QStringLiteral("NoSuchProvider"))));
    EXPECT_FALSE(admin->RefreshProvider(QStringLiteral("plain name")));  // not letter pairs
}

TEST_F(ProvidersTest, AccountingAndCallAccountingProvidersRunOnTheirFiles)
{
    const QString file = homePath(QStringLiteral("Ledgora.db"));
    {
        // The block ends this connection's scope before the server opens the same file.
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWriteCreate);
        // The field checks below rest on these declared types: MONEY is to give Currency,
        // VARCHAR(20) a String of size 20, and BIT a Boolean.
        db.execute(QStringLiteral("CREATE TABLE Journal (Jr_id INTEGER NOT NULL PRIMARY KEY, Amount MONEY, Note VARCHAR(20), "
                                  "Posted BIT DEFAULT 0)"));
        db.execute(QStringLiteral("INSERT INTO Journal VALUES (1, 12.25, 'first', 0)"));
    }
    auto call = [this](const char* method, const QString& name, const QString& sql) {
        return channel->call(QStringLiteral("TMethodAdmin.") + QLatin1String(method), {LP(name), U(sql), QString()})
            .resultValue()
            .toBool();
    };
    // Setting the text works while the accounting database is closed; the connection is first
    // needed at the fetch.
    ASSERT_TRUE(call("SetAccountProviderSQLEncr", QStringLiteral("Jr"), QStringLiteral("Select * From Journal")));
    EXPECT_THROW(fetch(QStringLiteral("Jr")), EDatabaseError);  // the accounting database is not open yet
    server->container.RunOnDatabaseThread([&] { TDM::OpenNeighbourDatabase(server->dm.ConnAccount, file); });
    const DataPacket p = fetch(QStringLiteral("Jr"));
    EXPECT_EQ(p.table(), QStringLiteral("Journal"));
    EXPECT_EQ(field(p, "Amount").type, DataType::Currency);
    EXPECT_EQ(field(p, "Note").type, DataType::String);
    EXPECT_EQ(field(p, "Note").size, 20);
    EXPECT_EQ(field(p, "Posted").type, DataType::Boolean);
    EXPECT_TRUE(field(p, "Jr_id").key);
    // The old false has to match the stored 0 and the new true has to be written as 1. Reading it
    // back through ConnAccount shows that the change went to the accounting file.
    ASSERT_EQ(apply(QStringLiteral("Jr"), {change(R"({"op":"update","old":{"Jr_id":1,"Posted":false},"new":{"Posted":true}})")})
                  .errorCount,
              0);
    server->container.RunOnDatabaseThread([&] {
        EXPECT_EQ(server->dm.ConnAccount.scalar(QStringLiteral("SELECT Posted FROM Journal")).toInt(), 1);
        server->dm.ConnAccount.close();
    });

    // The call-accounting provider opens its database from the setting first.
    EXPECT_THROW(call("SetCommProviderSQLEncr", QStringLiteral("Calls"), QStringLiteral("Select * From Journal")), Exception);
    // Points the setting at the journal file made above, which now serves as the call-accounting
    // database. The path is bound as a value, so its characters need no quoting.
    server->Execute(QStringLiteral("INSERT OR REPLACE INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                   "VALUES (153, 'LinmoraPath', ?, 0, 0)"),
                    {file});
    ASSERT_TRUE(call("SetCommProviderSQLEncr", QStringLiteral("Calls"), QStringLiteral("Select * From Journal")));
    EXPECT_EQ(fetch(QStringLiteral("Calls")).rowCount(), 1);
    server->container.RunOnDatabaseThread([&] { server->dm.DisconnectLinmoraDB(); });
}

TEST_F(ProvidersTest, DataSetCallsNeedALogin)
{
    // This channel never logs in. Cust is one of the module's own providers, so the expected error
    // is about the login and not about an unknown name.
    auto other = server->NewChannel();
    EXPECT_THROW(RemoteDataSetProvider(*other, QStringLiteral("Cust")).getRecords(Params()), ENotAuthenticated);
}
