// The catalogue of wire methods reads as its users read it: every row's name
// and arguments, and the arguments spelt out. (The rows against the live
// server: server/tests; what the workstation repeats: client/shell/tests.)
#include "Errors.h"
#include "Wire_Methods.h"

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace Wire_Methods_test {

using WireMethods::TArgument;
using WireMethods::TForm;

TEST(WireMethods, EveryRowHasOneNameAModuleAndArgumentsThatRead)
{
    QSet<QString> names;
    for (const WireMethods::TWireMethod& m : WireMethods::All()) {
        const QString name = QString::fromLatin1(m.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(names.contains(name)) << "twice in the catalogue";
        names.insert(name);
        // The address is compared, not the content: Find must hand back the row inside All()
        // itself. A copy, or another row of the same name, would fail here.
        EXPECT_EQ(WireMethods::Find(name), &m);
        const QStringList parts = name.split(QLatin1Char('.'));
        // An assertion that fails here ends the whole test, so the rows after a badly shaped name
        // are not looked at.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(QStringList({QStringLiteral("TMethodAdmin"), QStringLiteral("TUserSecurity"), QStringLiteral("AppServer")})
                        .contains(parts[0]));
        // Declared outside the macro so that the list filled inside ASSERT_NO_THROW can still be
        // read by the loop below.
        QList<TArgument> args;
        ASSERT_NO_THROW(args = WireMethods::Arguments(m));
        // Only trailing arguments may be left off.
        bool optionalSeen = false;
        for (const TArgument& a : args) {
            // With the arguments required, optional, required, the flag is set after the second
            // and the third fails.
            EXPECT_FALSE(optionalSeen && !a.optional);
            optionalSeen = optionalSeen || a.optional;
        }
        // A step of a batch is an ordinary call of the main database: never a
        // call whose work runs on a thread of its own.
        if (m.batch != WireMethods::TBatch::No) {
            EXPECT_NE(m.runs, WireMethods::TRuns::OwnThread);
        }
    }
    // An unknown name gives a null pointer and no exception, so callers have to test the result.
    EXPECT_EQ(WireMethods::Find(u"TMethodAdmin.NoSuchMethod"), nullptr);
    EXPECT_EQ(WireMethods::Find(u"tmethodadmin.dlookup"), nullptr);  // names are exact
}

TEST(WireMethods, ArgumentsAreSpeltOutInOrder)
{
    struct Case {
        const char* method;
        QList<TForm> forms;
        int required;
    };
    // GetRecords lists two forms but requires one, so its second argument may be left off. Ignored
    // arguments still hold their place and count as required: DocDelete has two of them among its
    // seven.
    const QList<Case> cases = {
        {"TMethodAdmin.GetVersion", {}, 0},
        {"TMethodAdmin.DLookup", {TForm::LP, TForm::LP, TForm::UrlLP}, 3},
        {"TMethodAdmin.UpdateCustLedger", {TForm::Amount, TForm::Int, TForm::Amount, TForm::Amount}, 4},
        {"AppServer.GetRecords", {TForm::Plain, TForm::Object}, 1},
        {"TUserSecurity.SaveVoucherFooter", QList<TForm>(11, TForm::Plain), 11},
        {"TMethodAdmin.InsertBillB",
         {TForm::Int, TForm::Amount, TForm::Amount, TForm::Int, TForm::Plain, TForm::Int, TForm::Int, TForm::Int,
          TForm::Int, TForm::Int, TForm::Int, TForm::Amount, TForm::Amount, TForm::Amount, TForm::Amount, TForm::Bool},
         16},
        {"TMethodAdmin.DocDelete",
         {TForm::Int, TForm::UrlLP, TForm::UrlLP, TForm::UrlLP, TForm::Ignored, TForm::Ignored, TForm::UrlLP},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const WireMethods::TWireMethod* m = WireMethods::Find(QString::fromLatin1(c.method));
        ASSERT_NE(m, nullptr);
        const QList<TArgument> args = WireMethods::Arguments(*m);
        QList<TForm> forms;
        int required = 0;
        for (const TArgument& a : args) {
            forms << a.form;
            required += a.optional ? 0 : 1;
        }
        // Comparing the lists checks number and order together, so two swapped arguments fail even
        // when the count is right.
        EXPECT_EQ(forms, c.forms);
        EXPECT_EQ(required, c.required);
    }
}

TEST(WireMethods, AFormTheCatalogueDoesNotDefineIsNamedInTheError)
{
    struct Case {
        const char* arguments;
        const char* named;
    };
    // The message quotes just the word at fault: in "int numbr" the first word is accepted and
    // only "numbr" is named. A count must be a number above zero, and "*3" has nothing before the
    // star, which is why its quotes are empty.
    const Case cases[] = {
        {"int numbr", "\"numbr\" is not an argument form"},
        {"text*0", "\"text*0\" is not a count of arguments"},
        {"text*x", "\"text*x\" is not a count of arguments"},
        {"*3", "\"\" is not an argument form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The row is built by hand and is not in the catalogue. Arguments works from the row it is
        // given, so bad spellings can be tried without touching the real table.
        const WireMethods::TWireMethod row{"Test.Row", WireMethods::TRuns::Writer, false, WireMethods::TBatch::No,
                                           c.arguments};
        try {
            WireMethods::Arguments(row);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // The whole message is compared, including the row's name in front, which tells a
            // maintainer which catalogue row to correct.
            EXPECT_EQ(e.message(), QStringLiteral("Test.Row: ") + QLatin1String(c.named));
        }
    }
}

} // namespace Wire_Methods_test
