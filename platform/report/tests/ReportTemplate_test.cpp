#include "ReportError.h"
#include "ReportTestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace reporttest;

TEST(ReportTemplate, PageLanguageFontAndVariables)
{
    const auto tpl = parseTemplate(QStringLiteral(R"T(norvanta-report 1
# comment lines and blank lines are skipped

page A5 landscape margins=5,6,7,8 printer="Office Laser"
language en
font family="Noto Naskh Arabic" size=11 bold
variable PrevC -12.5 type=money
variable Title "a \"quoted\" title"
title height=10
  text 0,0,50,10 "x" size=8 align=end valign=bottom frame=lb fill=#eeeeee nowrap
)T"));
    // A5 is 148 x 210 mm upright; landscape swaps the two sides.
    EXPECT_NEAR(tpl.page.size.width(), 210, 0.01);
    EXPECT_NEAR(tpl.page.size.height(), 148, 0.01);
    // Margins are given as four numbers, the first for the left side and the last for the bottom.
    EXPECT_EQ(tpl.page.marginLeft, 5);
    EXPECT_EQ(tpl.page.marginBottom, 8);
    EXPECT_EQ(tpl.page.printer, QStringLiteral("Office Laser"));
    EXPECT_EQ(tpl.language, report::Language::English);
    EXPECT_EQ(tpl.font.families.first(), QStringLiteral("Noto Naskh Arabic"));
    // The family named in the template comes first, but the list keeps a further font behind it.
    EXPECT_TRUE(tpl.font.families.contains(QStringLiteral("Noto Sans Arabic UI")));
    // type=money turns the text into a Currency, whose raw value counts ten-thousandths: -12.5 is
    // -125000.
    EXPECT_EQ(tpl.defaults.value(QStringLiteral("PrevC")).toMoney(), Currency::fromRaw(-125000));
    EXPECT_EQ(tpl.defaults.value(QStringLiteral("Title")).toText(), QStringLiteral("a \"quoted\" title"));
    ASSERT_EQ(tpl.bands.size(), 1);
    const report::Item& item = tpl.bands[0].items[0];
    // The item overrides the size 11 of the report's font with its own 8 and inherits what it does
    // not name.
    EXPECT_EQ(item.font.size, 8);
    EXPECT_TRUE(item.font.bold);   // from the report's font
    EXPECT_EQ(item.halign, report::HAlign::End);
    EXPECT_EQ(item.valign, report::VAlign::Bottom);
    EXPECT_TRUE(item.frame.left && item.frame.bottom && !item.frame.top && !item.frame.right);
    EXPECT_FALSE(item.wrap);
}

TEST(ReportTemplate, MistakesAreReportedWithFileAndLine)
{
    // Each message is only the beginning of the expected one, so a case may stop before a list of
    // allowed values, as "align must be" does. The number after the file name is the line of the
    // faulty statement, counted from the header as 1; an empty template has no line to name.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "test.nrt: empty template"},
        {"report 1", "test.nrt:1: not a report template"},
        {"norvanta-report 2", "test.nrt:1: unsupported template version"},
        {"norvanta-report 1\nbogus x", "test.nrt:2: unknown keyword \"bogus\""},
        {"norvanta-report 1\ntext 0,0,1,1 \"x\"", "test.nrt:2: text must stand in a band"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1 \"x\"", "test.nrt:3: x,y,w,h needs 4 numbers"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1", "test.nrt:3: text needs its content"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"x", "test.nrt:3: a quoted text is not closed"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"[1 +]\"", "test.nrt:3: Expression \"1 +\": unexpected end"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"x\" align=middle", "test.nrt:3: align must be"},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"x\" format=euros", "test.nrt:3: unknown format \"euros\""},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"x\" colour=red", "test.nrt:3: unknown attribute \"colour\""},
        {"norvanta-report 1\ntitle height=5\n  text 0,0,1,1 \"x\" fill=notacolour", "test.nrt:3: \"notacolour\" is not a colour"},
        {"norvanta-report 1\ntitle height=abc", "test.nrt:2: height must be a number"},
        {"norvanta-report 1\ntitle height=500", "test.nrt:2: the band is higher than the page"},
        {"norvanta-report 1\ndata height=5", "test.nrt:2: data needs the name of its data set"},
        {"norvanta-report 1\nheader db height=5", "test.nrt:2: no data band or table prints data set \"db\""},
        {"norvanta-report 1\ndata db height=5\ndata db height=5", "test.nrt:3: data set \"db\" has a data band already"},
        {"norvanta-report 1\ngroupheader db height=5\ndata db", "test.nrt:2: groupheader needs on="},
        {"norvanta-report 1\ndata db height=5\ngroupfooter db height=5", "test.nrt:3: groupfooter has no group header"},
        {"norvanta-report 1\ncolumn Name width=5", "test.nrt:2: column belongs to a table"},
        {"norvanta-report 1\ntable db\n  column Name width=0", "test.nrt:3: width must be above 0"},
        {"norvanta-report 1\npage B9", "test.nrt:2: page size must be"},
        {"norvanta-report 1\npage A4 margins=150", "test.nrt:2: the margins leave no room"},
        {"norvanta-report 1\nlanguage fr", "test.nrt:2: language must be ar or en"},
        {"norvanta-report 1\ntitle height=5\n  image 0,0,5,5", "test.nrt:3: image needs file="},
        {"norvanta-report 1\ntitle height=5\n  qr 0,0,5,5 \"x\" level=Z", "test.nrt:3: level must be L, M, Q or H"},
    };
    for (const Case& c : cases) {
        try {
            parseTemplate(QString::fromUtf8(c.text));
            // Reached only when the parser accepted the text. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << c.text << "\n  -> " << e.message().toStdString();
        }
    }
}

// Mirroring works across the content width, here 100 - 2 x 10 = 80, and leaves heights and
// vertical positions alone.
TEST(ReportTemplate, MirroredMovesObjectsAndSwapsAlignmentsAndDirections)
{
    const auto tpl = parseTemplate(QStringLiteral(R"T(norvanta-report 1
page 100x100 margins=10
language ar
title height=30
  text 0,0,30,10 "a" align=left frame=l dir=ltr
  text 50,10,30,10 "b" align=start
  line 0,20,20,25
)T"));
    const auto m = tpl.mirrored();
    EXPECT_EQ(m.language, report::Language::English);
    const auto& items = m.bands[0].items;
    // The new left edge is the content width less the old left and the item's width: 80 - 0 - 30 =
    // 50, and for the second item 80 - 50 - 30 = 0.
    EXPECT_EQ(items[0].rect, QRectF(50, 0, 30, 10));   // content width 80
    EXPECT_EQ(items[0].halign, report::HAlign::Right);
    EXPECT_TRUE(items[0].frame.right && !items[0].frame.left);
    // An explicit direction is swapped as well, as are a left alignment and a left frame side.
    EXPECT_EQ(items[0].direction, report::Direction::RightToLeft);
    EXPECT_EQ(items[1].rect, QRectF(0, 10, 30, 10));
    EXPECT_EQ(items[1].halign, report::HAlign::Start);   // follows the text's direction anyway
    // Each end point is mirrored by itself, x to 80 - x, so the line keeps its order of points and
    // runs from 80 to 60.
    EXPECT_EQ(items[2].line, QLineF(80, 20, 60, 25));
    // Twice mirrored is the original.
    const auto back = m.mirrored();
    EXPECT_EQ(back.bands[0].items[0].rect, tpl.bands[0].items[0].rect);
    EXPECT_EQ(back.language, report::Language::Arabic);
}

TEST(ReportTemplate, LoadReportsAMissingFileAndReadsUtf8WithByteOrderMark)
{
    try {
        report::Template::load(QStringLiteral("/nonexistent/403.nrt"));
        ADD_FAILURE();
    } catch (const EReportError& e) {
        // The message has to contain the path, so that the user can tell which template is
        // missing.
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/403.nrt")));
    }
    const QString path = QStringLiteral(NORVANTA_BINARY_DIR "/report-bom-test.nrt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts with the UTF-8 byte order mark and ends its lines with CR LF. If the mark were kept,
    // the first line would no longer begin with the header keyword and the load would throw. The
    // escaped bytes in the quotes are the three Arabic letters expected below, two bytes each.
    f.write("\xEF\xBB\xBFnorvanta-report 1\r\ntitle height=5\r\n  text 0,0,10,5 \"\xD8\xB9\xD9\x82\xD8\xAF\"\r\n");
    // Closing flushes QFile's buffer; without it the load could find an empty or partial file.
    f.close();
    const auto tpl = report::Template::load(path);
    ASSERT_EQ(tpl.bands.size(), 1);
    report::Report rep(tpl);
    EXPECT_EQ(rep.prepare().pages[0].texts(), QStringList{QStringLiteral("عقد")});
    // A loaded template remembers the absolute directory of its file, without the file name.
    EXPECT_EQ(tpl.folder, QFileInfo(path).absolutePath());
}
