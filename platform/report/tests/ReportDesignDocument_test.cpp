// The designer's document: every change is one undo step that rewrites only its own
// lines; saving keeps the file byte for byte where nothing changed and the previous
// version as a backup; a file that does not parse is reported with its line and never
// written; the other language's template made by mirroring prints the mirror image.

#include "ReportDesignDocument.h"
#include "ReportError.h"
#include "ReportStatement.h"
#include "ReportTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace reporttest;
using report::DesignDocument;
using report::PreparedItem;
using report::Value;

namespace {

const char* const kContract = R"T(norvanta-report 1
# A small contract: a title, one data band, a summary.
page A4 margins=10
language ar
variable Total 0 type=money

title height=30
  # the firm's name across the page
  text 0,0,190,8 "[FirmName]" size=14 bold align=center
  text 150,10,40,6 "رقم العقد" frame=r fill=#eeeeee
  text 100,10,50,6 "[db1.Contract_id]" align=left dir=ltr
  line 0,20,120,25 width=0.4
  rect 10,22,30,6 frame=lt
data db1 height=6
  text 120,0,70,6 "[db1.Name]"
  text 0,0,40,6 "[db1.Rate]" format=money align=end
summary height=10
  text 0,0,190,8 "الإجمالي: [Total]" align=right
)T";

// The caller owns the set and has to keep it alive for as long as a report reads from it.
std::unique_ptr<report::MemoryDataSet> contracts()
{
    auto set = std::make_unique<report::MemoryDataSet>(
        QStringList{QStringLiteral("Contract_id"), QStringLiteral("Name"), QStringLiteral("Rate")});
    set->addRow({Value(qint64(1045)), Value(QStringLiteral("شركة الخليج")), Value(Currency::fromRaw(5000000))});
    set->addRow({Value(qint64(1046)), Value(QStringLiteral("مؤسسة النور")), Value(Currency::fromRaw(7500000))});
    return set;
}

// The report is given a plain pointer to the data, so the set is declared first and outlives it.
// The prepared pages are returned by value and are used by the tests after both are gone. FirmName
// is set here because the template names it without declaring it.
report::PreparedReport prepared(const report::Template& tpl)
{
    auto data = contracts();
    report::Report rep(tpl);
    rep.setDataSet(QStringLiteral("db1"), data.get());
    rep.setVariable(QStringLiteral("FirmName"), Value(QStringLiteral("Firm")));
    return rep.prepare();
}

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file does not
// pass for an empty one in a comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves this helper only, not the test that called it. The file is closed when f
// goes out of scope, so the bytes are on disk before the document looks at them.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lines that differ between two texts of the same number of lines; -1 when the counts differ.
QList<int> changedLines(const QString& a, const QString& b)
{
    const QStringList x = a.split(u'\n');
    const QStringList y = b.split(u'\n');
    if (x.size() != y.size()) {
        // No line has the index -1, so a change in the number of lines fails against a list of
        // expected lines.
        return {-1};
    }
    QList<int> out;
    for (int i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) {
            out << i;
        }
    }
    return out;
}

} // namespace

TEST(DesignDocument, EveryShippedTemplateOpensAndSavesByteForByte)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    const QStringList names = shipped.entryList({QStringLiteral("*.nrt")}, QDir::Files, QDir::Name);
    // Without this a wrong folder would give an empty list, and the loop below would pass without
    // having opened one template.
    ASSERT_GT(names.size(), 50);
    QTemporaryDir dir;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        const QByteArray original = readAll(shipped.filePath(name));
        // The work is done on a copy in the temporary folder, so saving does not touch the shipped
        // templates.
        writeAll(path, original);
        DesignDocument doc;
        ASSERT_TRUE(doc.open(path));
        ASSERT_TRUE(doc.valid()) << doc.error().toStdString();
        ASSERT_TRUE(doc.save()) << doc.error().toStdString();
        EXPECT_EQ(readAll(path), original);

        // A change taken back leaves the text as it was.
        if (!doc.layout().bands.isEmpty() && !doc.layout().bands.first().items.isEmpty()) {
            // lineOf() counts from 0, as changedLines() does, so the two can be compared directly.
            // A template whose first band holds no objects skips this part.
            const int line = doc.lineOf(doc.layout().bands.first().items.first());
            ASSERT_TRUE(doc.moveItems({line}, QPointF(1.5, 2), QStringLiteral("Move")));
            EXPECT_EQ(changedLines(QString::fromUtf8(original), doc.text()), QList<int>{line});
            doc.undoStack()->undo();
            // The document's text does not hold a UTF-8 byte order mark, so its three bytes are
            // cut from the file's content before comparing. The save above still had to write them
            // back.
            EXPECT_EQ(doc.text().toUtf8(), original.startsWith("\xef\xbb\xbf") ? original.mid(3) : original);
            // The undo returns to the state that was saved, which counts as unmodified although
            // steps were made since.
            EXPECT_FALSE(doc.modified());
        }
    }
}

TEST(DesignDocument, MoveAndPropertyChangeUndoRedoSaveAndThePagesShowIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("403.nrt"));
    writeAll(path, QByteArray(kContract));
    DesignDocument doc;
    ASSERT_TRUE(doc.open(path));
    ASSERT_TRUE(doc.valid()) << doc.error().toStdString();
    const int name = lineWith(doc, QStringLiteral("[db1.Name]"));
    const int number = lineWith(doc, QStringLiteral("[db1.Contract_id]"));
    ASSERT_GE(name, 0);

    // The offset is added to the object's place: 120,0 becomes 100,0.5, and its size of 70,6
    // stays.
    ASSERT_TRUE(doc.moveItems({name}, QPointF(-20, 0.5), QStringLiteral("Move")));
    ASSERT_TRUE(doc.setFlag({name}, QStringLiteral("bold"), true, QStringLiteral("Bold")));
    ASSERT_TRUE(doc.setAttribute({number}, QStringLiteral("size"), QStringLiteral("12"), QStringLiteral("Size")));
    // The content is given as plain text. The document writes the quotes around it and escapes
    // those inside it, as the expected statement below shows.
    ASSERT_TRUE(doc.setContent(number, QStringLiteral("No. \"[db1.Contract_id]\""), QStringLiteral("Text")));
    EXPECT_EQ(doc.statement(name), QStringLiteral("  text 100,0.5,70,6 \"[db1.Name]\" bold"));
    // The new size is put at the end of the line, while align and dir keep their places and the
    // content is replaced where it stood.
    EXPECT_EQ(doc.statement(number), QStringLiteral("  text 100,10,50,6 \"No. \\\"[db1.Contract_id]\\\"\" align=left dir=ltr size=12"));
    EXPECT_EQ(doc.undoStack()->count(), 4);

    // Undo all, redo all: the same texts each way.
    const QString edited = doc.text();
    // Each of the four calls above was one step, so four undos lead back to the start.
    for (int i = 0; i < 4; ++i) {
        doc.undoStack()->undo();
    }
    EXPECT_EQ(doc.text(), QString::fromUtf8(kContract));
    for (int i = 0; i < 4; ++i) {
        doc.undoStack()->redo();
    }
    EXPECT_EQ(doc.text(), edited);
    // The contract number stands in the title, above the data band with the name, so its line
    // comes first. No other line may differ.
    EXPECT_EQ(changedLines(QString::fromUtf8(kContract), edited), (QList<int>{number, name}));

    ASSERT_TRUE(doc.save()) << doc.error().toStdString();
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(readAll(path + QStringLiteral(".bak")), QByteArray(kContract));
    // The template is read back from the file, so what is printed below is what was saved and not
    // what the document holds in memory.
    const report::Template saved = report::Template::load(path);
    const report::PreparedReport before = prepared(report::Template::parse(QString::fromUtf8(kContract)));
    const report::PreparedReport after = prepared(saved);
    // The name of the first row is looked up on both pages. Both reports print the same rows, so
    // the shift of the object is the only expected difference in its place.
    const PreparedItem* wasName = before.pages[0].findText(QStringLiteral("شركة الخليج"));
    const PreparedItem* nowName = after.pages[0].findText(QStringLiteral("شركة الخليج"));
    ASSERT_TRUE(wasName && nowName) << dump(after.pages[0]).toStdString();
    EXPECT_NEAR(nowName->rect.left(), wasName->rect.left() - 20, 0.01);
    EXPECT_NEAR(nowName->rect.top(), wasName->rect.top() + 0.5, 0.01);
    EXPECT_TRUE(nowName->font.bold);
    // The escaped quotes are plain ones again in print, and 1045 is the contract of the first row.
    const PreparedItem* id = after.pages[0].findText(QStringLiteral("No. \"1045\""));
    ASSERT_TRUE(id) << dump(after.pages[0]).toStdString();
    EXPECT_DOUBLE_EQ(id->font.size, 12);
}

TEST(DesignDocument, AFileThatDoesNotParseIsReportedWithItsLineAndNeverWritten)
{
    struct Case {
        const char* name;
        const char* text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"unclosed quote", "norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"open\n", 3, "not closed"},
        {"unknown keyword", "norvanta-report 1\r\npage A4\r\n\r\nbanner height=3\r\n", 4, "unknown keyword"},
        {"not a template", "hello\n", 1, "not a report template"},
        {"object outside a band", "norvanta-report 1\ntext 0,0,10,5 \"x\"\n", 2, "must stand in a band"},
        {"not UTF-8", "norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"\xe9t\xe9\"\n", 3, "not UTF-8"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("broken.nrt"));
        writeAll(path, QByteArray(c.text));
        DesignDocument doc;
        // open() succeeds because the file could be read. That its text is wrong is told by
        // valid(), error() and errorLine().
        ASSERT_TRUE(doc.open(path));
        EXPECT_FALSE(doc.valid());
        EXPECT_EQ(doc.errorLine(), c.line);
        EXPECT_TRUE(doc.error().contains(QLatin1String(c.says))) << doc.error().toStdString();
        EXPECT_TRUE(doc.error().startsWith(QStringLiteral("broken.nrt:%1: ").arg(c.line))) << doc.error().toStdString();
        // Even the forced save, which otherwise writes over another program's change, refuses a
        // text that does not parse.
        EXPECT_FALSE(doc.save(true));
        // A change made through the layout is refused as well and leaves no undo step behind.
        EXPECT_FALSE(doc.setPage(report::PageSetup(), QStringLiteral("Page")));
        EXPECT_EQ(doc.undoStack()->count(), 0);
        EXPECT_EQ(readAll(path), QByteArray(c.text));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    }

    // Corrected in its text, it saves, the broken version kept beside it.
    const QString path = dir.filePath(QStringLiteral("broken.nrt"));
    DesignDocument doc;
    ASSERT_TRUE(doc.open(path));
    // This text is still wrong, as the object stands outside a band, so setText() reports failure.
    // The next call goes on from there and puts the document in order.
    EXPECT_FALSE(doc.setText(QStringLiteral("norvanta-report 1\ntext 0,0,10,5 \"x\""), QStringLiteral("Text")));
    ASSERT_TRUE(doc.setText(QStringLiteral("norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"x\"\n"), QStringLiteral("Text")));
    EXPECT_TRUE(doc.valid());
    ASSERT_TRUE(doc.save());
    // std::end(cases)[-1] is the last case, whose bytes the loop left in the file. They are not
    // valid UTF-8, so a backup written from decoded text would differ; it has to hold the file's
    // own bytes.
    EXPECT_EQ(readAll(path + QStringLiteral(".bak")), QByteArray(std::end(cases)[-1].text));   // the bytes as they were
    EXPECT_EQ(report::Template::load(path).bands.size(), 1);

    // A file that cannot be read at all is not opened.
    DesignDocument missing;
    EXPECT_FALSE(missing.open(dir.filePath(QStringLiteral("none.nrt"))));
    EXPECT_TRUE(missing.error().contains(QLatin1String("none.nrt")));
}

TEST(DesignDocument, AChangeThatWouldNotParseIsRefusedAndChangesNothing)
{
    DesignDocument doc;
    // There is no file behind this document. The name given here is the one that messages start
    // with, which the "expression" case looks for.
    doc.openText(QString::fromUtf8(kContract), QStringLiteral("c.nrt"));
    const int name = lineWith(doc, QStringLiteral("[db1.Name]"));
    const int title = doc.lineOf(doc.layout().bands[0]);
    struct Case {
        const char* name;
        std::function<bool()> change;
        const char* says;
    };
    const Case cases[] = {
        {"font size", [&] { return doc.setAttribute({name}, QStringLiteral("size"), QStringLiteral("900"), QStringLiteral("Size")); }, "size"},
        {"colour", [&] { return doc.setAttribute({name}, QStringLiteral("color"), QStringLiteral("nocolour"), QStringLiteral("Colour")); }, "colour"},
        {"format", [&] { return doc.setAttribute({name}, QStringLiteral("format"), QStringLiteral("dd/mm"), QStringLiteral("Format")); }, "format"},
        {"expression", [&] { return doc.setContent(name, QStringLiteral("[db1.Name +]"), QStringLiteral("Text")); }, "c.nrt:"},
        {"band higher than the page", [&] { return doc.setAttribute({title}, QStringLiteral("height"), QStringLiteral("400"), QStringLiteral("Height")); }, "higher than the page"},
        {"second data band of db1", [&] { return doc.addBand(-1, QStringLiteral("data db1 height=5"), QStringLiteral("Band")) >= 0; }, "has a data band already"},
        {"a band in a band", [&] { return !doc.paste(title, QStringLiteral("summary height=5"), QPointF(), QStringLiteral("Paste")).isEmpty(); }, "cannot stand"},
        {"not an object", [&] { return doc.moveItems({0}, QPointF(1, 1), QStringLiteral("Move")); }, "not an object"},
    };
    const QString before = doc.text();
    // All cases share one document. This works because a refused change leaves the text and the
    // undo stack as they were, which is checked after each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.change());
        EXPECT_TRUE(doc.error().contains(QLatin1String(c.says))) << doc.error().toStdString();
        EXPECT_EQ(doc.text(), before);
        EXPECT_EQ(doc.undoStack()->count(), 0);
    }
}

TEST(DesignDocument, AddPasteDeleteAndZOrderRewriteTheBandsLines)
{
    const QString text = QStringLiteral("norvanta-report 1\n"
                                        "title height=20\n"
                                        "  text 0,0,10,5 \"A\"\n"
                                        "  # B is the label\n"
                                        "  text 0,5,10,5 \"B\"\n"
                                        "  text 0,10,10,5 \"C\"\n"
                                        "summary height=5\n");
    // Describes a band by the literal text of its objects in order, so a change of order or place
    // can be written as a short list.
    const auto texts = [](const DesignDocument& d, int band) {
        QStringList out;
        for (const report::Item& i : d.layout().bands[band].items) {
            out << (i.kind == report::Item::Kind::Text ? i.text.parts().value(0).literal : QStringLiteral("line"));
        }
        return out;
    };
    struct Case {
        const char* name;
        std::function<bool(DesignDocument&)> change;
        QStringList title;
        QStringList summary;
    };
    const Case cases[] = {
        {"to the front", [](DesignDocument& d) { return d.bringToFront({2}, QStringLiteral("Front")); }, {"B", "C", "A"}, {}},
        {"to the back", [](DesignDocument& d) { return d.sendToBack({5, 4}, QStringLiteral("Back")); }, {"B", "C", "A"}, {}},
        {"deleted", [](DesignDocument& d) { return d.remove({4}, QStringLiteral("Delete")); }, {"A", "C"}, {}},
        {"copied into the summary", [](DesignDocument& d) {
             return d.paste(6, d.copy({5, 2}), QPointF(2, 1), QStringLiteral("Paste")) == QList<int>{7, 8};
         }, {"A", "B", "C"}, {"A", "C"}},
        {"added to an empty band", [](DesignDocument& d) {
             return d.addStatement(6, QStringLiteral("line 0,1,50,1"), QStringLiteral("Add")) == 7;
         }, {"A", "B", "C"}, {"line"}},
        {"a band deleted with its objects", [](DesignDocument& d) { return d.remove({1}, QStringLiteral("Delete")); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignDocument doc;
        doc.openText(text, QStringLiteral("z.nrt"));
        ASSERT_TRUE(c.change(doc)) << doc.error().toStdString();
        // Once the title is removed there is just one band, so texts(doc, 1) would reach past the
        // end. This case compares the whole text instead.
        const bool titleGone = QLatin1String(c.name) == QLatin1String("a band deleted with its objects");
        if (titleGone) {
            ASSERT_EQ(doc.layout().bands.size(), 1);
            EXPECT_EQ(doc.text(), QStringLiteral("norvanta-report 1\nsummary height=5\n"));
        } else {
            EXPECT_EQ(texts(doc, 0), c.title);
            EXPECT_EQ(texts(doc, 1), c.summary);
        }
        // The comment above B outlives B's deletion and each reordering; it goes only together
        // with its band.
        EXPECT_TRUE(doc.text().contains(QLatin1String("  # B is the label\n")) || titleGone);
        // One undo is enough even where the change moved, added or removed several lines.
        doc.undoStack()->undo();
        EXPECT_EQ(doc.text(), text);
    }

    // Pasted objects keep their statements and move by the offset.
    DesignDocument doc;
    doc.openText(text, QStringLiteral("z.nrt"));
    // C stands at 0,10, and the offset 2,-10 takes it to 2,0.
    ASSERT_EQ(doc.paste(6, doc.copy({5}), QPointF(2, -10), QStringLiteral("Paste")), QList<int>{7});
    EXPECT_EQ(doc.statement(7), QStringLiteral("  text 2,0,10,5 \"C\""));
}

TEST(DesignDocument, LineEditsTouchOnlyWhatTheyChange)
{
    using report::StatementLine;
    struct Case {
        const char* name;
        const char* line;
        std::function<void(StatementLine&)> edit;
        const char* expected;
    };
    // Blanks, the carriage return at the end and the spelling of words that are not edited have to
    // survive. Removing an attribute takes the blank before it along, so the two blanks before
    // "bold" stay. A flag that is on already, or a value that is equal already, leaves the line as
    // written, quotes included. Positional words are counted with the keyword: "text" is 0, the
    // rectangle 1 and the content 2.
    const Case cases[] = {
        {"attribute in place", "  text 0,0,10,5  \"a b\"   size=9 bold\r",
         [](StatementLine& s) { s.setAttribute(QStringLiteral("size"), QStringLiteral("11")); }, "  text 0,0,10,5  \"a b\"   size=11 bold\r"},
        {"new attribute at the end", "text 0,0,10,5 \"x\"",
         [](StatementLine& s) { s.setAttribute(QStringLiteral("fill"), QStringLiteral("#ff0000")); }, "text 0,0,10,5 \"x\" fill=#ff0000"},
        {"value with blanks quoted", "page A4",
         [](StatementLine& s) { s.setAttribute(QStringLiteral("printer"), QStringLiteral("Office \"Laser\"")); }, "page A4 printer=\"Office \\\"Laser\\\"\""},
        {"attribute removed with its blank", "text 0,0,10,5 \"x\" align=center  bold",
         [](StatementLine& s) { s.removeAttribute(QStringLiteral("align")); }, "text 0,0,10,5 \"x\"  bold"},
        {"bare flag off", "text 0,0,10,5 \"x\" bold size=9",
         [](StatementLine& s) { s.setFlag(QStringLiteral("bold"), false); }, "text 0,0,10,5 \"x\" size=9"},
        {"written flag off", "text 0,0,10,5 \"x\" bold=yes",
         [](StatementLine& s) { s.setFlag(QStringLiteral("bold"), false); }, "text 0,0,10,5 \"x\""},
        {"flag already on", "text 0,0,10,5 \"x\" BOLD",
         [](StatementLine& s) { s.setFlag(QStringLiteral("bold"), true); }, "text 0,0,10,5 \"x\" BOLD"},
        {"same value, nothing rewritten", "text 0,0,10,5 \"x\" fill=\"#eeeeee\"",
         [](StatementLine& s) { s.setAttribute(QStringLiteral("fill"), QStringLiteral("#eeeeee")); }, "text 0,0,10,5 \"x\" fill=\"#eeeeee\""},
        {"content with a quote, backslash and line break", "text 0,0,10,5 \"x\" bold",
         [](StatementLine& s) { s.setPositional(2, report::statementValue(QStringLiteral("a\"b\\c\nd"), true)); }, "text 0,0,10,5 \"a\\\"b\\\\c\\nd\" bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatementLine s(QString::fromUtf8(c.line));
        c.edit(s);
        EXPECT_EQ(s.text(), QString::fromUtf8(c.expected));
    }
    // What the edit wrote reads back as the value given.
    StatementLine s(QStringLiteral("text 0,0,100,5 \"x\" grow"));
    s.setPositional(2, report::statementValue(QStringLiteral("a\"b\\c\nd [x]"), true));
    // The edited line is put into a real template, so the parser and not only the expected string
    // judges the escapes.
    const report::Template t = parseTemplate(QStringLiteral("norvanta-report 1\nvariable x 1\ntitle height=5\n") + s.text());
    // The escaped \n breaks the content into two printed lines, and [x] is still an expression
    // after the escaping, so the second line reads "d 1".
    EXPECT_EQ(report::Report(t).prepare().pages[0].texts(), (QStringList{QStringLiteral("a\"b\\c"), QStringLiteral("d 1")}));
}

TEST(DesignDocument, PageSetupRewritesThePageLine)
{
    struct Case {
        const char* name;
        const char* text;
        report::PageSetup page;
        const char* pageLine;
    };
    // 210 by 148 mm is A5 with the long side across, so the page line is expected to name the
    // format and the orientation instead of the numbers.
    report::PageSetup a5;
    a5.size = QSizeF(210, 148);
    a5.marginLeft = a5.marginRight = 12;
    a5.marginTop = a5.marginBottom = 8;
    // 80 by 200 mm is expected as plain numbers. The four equal margins shrink to one number, and
    // the printer's name is quoted because of its blank.
    report::PageSetup roll;
    roll.size = QSizeF(80, 200);
    roll.marginLeft = roll.marginRight = roll.marginTop = roll.marginBottom = 3;
    roll.printer = QStringLiteral("Slip printer");
    // Four margins are written in the order left, top, right, bottom, so 12 at the sides and 8
    // above and below give 12,8,12,8. The second template has no page line, so one has to be
    // added.
    const Case cases[] = {
        {"A5 landscape", "norvanta-report 1\npage A4 margins=10\ntitle height=5\n", a5, "page A5 landscape margins=12,8,12,8"},
        {"roll with a printer, no page line before", "norvanta-report 1\n# a slip\ntitle height=5\n", roll,
         "page 80x200 portrait margins=3 printer=\"Slip printer\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignDocument doc;
        doc.openText(QString::fromUtf8(c.text), QStringLiteral("p.nrt"));
        ASSERT_TRUE(doc.setPage(c.page, QStringLiteral("Page"))) << doc.error().toStdString();
        // The whole line has to match, while the checks below ask whether the parsed layout has
        // the same values.
        EXPECT_TRUE(doc.lines().contains(QString::fromUtf8(c.pageLine))) << doc.text().toStdString();
        EXPECT_EQ(doc.layout().page.size, c.page.size);
        EXPECT_EQ(doc.layout().page.marginLeft, c.page.marginLeft);
        EXPECT_EQ(doc.layout().page.marginTop, c.page.marginTop);
        EXPECT_EQ(doc.layout().page.printer, c.page.printer);
    }
}

TEST(DesignDocument, SavingOverAnotherProgramsChangeIsAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.nrt"));
    writeAll(path, QByteArray(kContract));
    DesignDocument doc;
    ASSERT_TRUE(doc.open(path));
    ASSERT_TRUE(doc.moveItems({lineWith(doc, QStringLiteral("[db1.Name]"))}, QPointF(1, 0), QStringLiteral("Move")));
    // The added comment changes the bytes but leaves a valid template, so the refusal below is
    // about the change on disk and not about a parse error.
    const QByteArray theirs = QByteArray(kContract) + "# theirs\n";
    writeAll(path, theirs);
    EXPECT_TRUE(doc.changedOnDisk());
    // A plain save refuses and leaves the other program's file alone.
    EXPECT_FALSE(doc.save());
    EXPECT_TRUE(doc.error().contains(QLatin1String("changed by another program")));
    EXPECT_EQ(readAll(path), theirs);
    // The forced save goes through but keeps the other program's version as the backup, so that
    // work is not lost. Afterwards the file on disk counts as the document's own again.
    ASSERT_TRUE(doc.save(true));
    EXPECT_EQ(readAll(path + QStringLiteral(".bak")), theirs);
    EXPECT_FALSE(doc.changedOnDisk());
}

TEST(DesignDocument, MirroringAnArabicTemplatePrintsTheMirrorImage)
{
    DesignDocument doc;
    doc.openText(QString::fromUtf8(kContract), QStringLiteral("403.nrt"));
    // A document opened from text has a bare name, so the path may come back with or without a
    // folder. What matters is that "_e" is put before the extension.
    EXPECT_TRUE(doc.otherLanguagePath().endsWith(QLatin1String("/403_e.nrt")) || doc.otherLanguagePath() == QLatin1String("403_e.nrt"));
    const QString mirrored = doc.mirroredText();
    // Only the language and the objects' lines change; comments stay.
    const report::Template english = report::Template::parse(mirrored);
    EXPECT_EQ(english.language, report::Language::English);
    EXPECT_TRUE(mirrored.contains(QLatin1String("  # the firm's name across the page\n")));

    const report::PreparedReport ar = prepared(doc.layout());
    const report::PreparedReport en = prepared(english);
    ASSERT_EQ(ar.pageCount(), en.pageCount());
    // Prepared rectangles are measured from the edge of the sheet, margins included, so the mirror
    // axis is the middle of the 210 mm. The label at 150,10,40,6 prints from 160 to 200 and has to
    // land at 210 - 200 = 10.
    const double width = ar.pages[0].size.width();
    // Both languages print the same objects in the same order, so they can be compared by index.
    // This must be an ASSERT, or the loop could read past the shorter list.
    ASSERT_EQ(ar.pages[0].items.size(), en.pages[0].items.size());
    int texts = 0;
    for (int i = 0; i < ar.pages[0].items.size(); ++i) {
        const PreparedItem& a = ar.pages[0].items[i];
        const PreparedItem& e = en.pages[0].items[i];
        SCOPED_TRACE(a.text.toStdString() + " line " + std::to_string(a.sourceLine));
        ASSERT_EQ(a.kind, e.kind);
        EXPECT_NEAR(e.rect.left(), width - a.rect.right(), 0.01);
        EXPECT_NEAR(e.rect.top(), a.rect.top(), 0.01);
        EXPECT_NEAR(e.rect.width(), a.rect.width(), 0.01);
        if (a.kind == PreparedItem::Kind::Line) {
            // Each end of a line is mirrored by itself, so x1 stays the first end. The line from
            // 10 to 130 on the sheet becomes one from 200 to 80.
            EXPECT_NEAR(e.line.x1(), width - a.line.x1(), 0.01);
            EXPECT_NEAR(e.line.x2(), width - a.line.x2(), 0.01);
        }
        if (a.kind == PreparedItem::Kind::Box) {
            // The frame's sides change places: frame=r prints its line on the left, and frame=lt
            // turns into top and right.
            EXPECT_EQ(e.frame.left, a.frame.right);
            EXPECT_EQ(e.frame.right, a.frame.left);
        }
        if (a.kind == PreparedItem::Kind::Text) {
            ++texts;
            EXPECT_EQ(e.text, a.text);
            // Leaves only the horizontal part of the alignment, since the vertical part must not
            // take part in the comparison.
            const auto horizontal = [](Qt::Alignment al) { return al & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter); };
            const Qt::Alignment mirroredAlign = horizontal(a.alignment) == Qt::AlignLeft ? Qt::AlignRight
                : horizontal(a.alignment) == Qt::AlignRight                          ? Qt::AlignLeft
                                                                                     : Qt::AlignHCenter;
            EXPECT_EQ(horizontal(e.alignment), mirroredAlign);
        }
    }
    // The title prints 3 texts, two rows of the data band 2 each, and the summary 1, which makes
    // 8. This guards against a loop that passed because hardly anything was printed.
    EXPECT_GE(texts, 8);
}

TEST(DesignDocument, MirroringAShippedTemplateTwiceGivesItBack)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    // Two templates are without the "_e" of the English names and one has it, so the mirroring is
    // tried from both sides.
    for (const QString& name : {QStringLiteral("403.nrt"), QStringLiteral("441-1.nrt"), QStringLiteral("401_e.nrt")}) {
        SCOPED_TRACE(name.toStdString());
        DesignDocument doc;
        ASSERT_TRUE(doc.open(shipped.filePath(name)));
        DesignDocument other;
        other.openText(doc.mirroredText(), doc.otherLanguagePath());
        ASSERT_TRUE(other.valid()) << other.error().toStdString();
        EXPECT_NE(other.layout().language, doc.layout().language);
        // The comparison is by text and not by layout, so two mirrorings may not even change how a
        // line is written.
        EXPECT_EQ(other.mirroredText(), doc.text());
    }
}

namespace {

// The text of every text object, band by band, in order.
QStringList objectTexts(const report::Template& t)
{
    // An expression is put back into its brackets, so a text made of literals and fields reads as
    // it does in the template, for instance "No. [x]".
    QStringList out;
    for (const report::Band& b : t.bands) {
        for (const report::Item& item : b.items) {
            if (item.kind == report::Item::Kind::Text) {
                QString text;
                for (const auto& part : item.text.parts()) {
                    text += part.expr.isValid() ? QLatin1Char('[') + part.expr.text() + QLatin1Char(']') : part.literal;
                }
                out << text;
            }
        }
    }
    return out;
}

// Whether every object of the template stands on the sheet; the first one that does not.
QString offTheSheet(const report::Template& t)
{
    // x = 0 is the left edge of the content, so the sheet reaches from minus the left margin to
    // the content width plus the right margin. With A4 and margins of 10 that is -10 to 200. The
    // 0.005 mm absorbs rounding. Only the horizontal extent is checked, as mirroring does not move
    // anything up or down.
    const double left = -t.page.marginLeft - 0.005;
    const double right = t.page.contentWidth() + t.page.marginRight + 0.005;
    for (const report::Band& b : t.bands) {
        for (const report::Item& item : b.items) {
            // A line may be drawn from right to left, which would give a rectangle of negative
            // width. Normalizing it makes left() the smaller end.
            const QRectF r = item.kind == report::Item::Kind::Line ? QRectF(item.line.p1(), item.line.p2()).normalized() : item.rect;
            if (r.left() < left || r.right() > right) {
                return QStringLiteral("line %1 at %2..%3").arg(item.sourceLine).arg(r.left()).arg(r.right());
            }
        }
    }
    return QString();
}

} // namespace

TEST(DesignDocument, MirroringOntoTheOtherLanguagesTemplateKeepsItsTexts)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    const QString english = QString::fromUtf8(readAll(shipped.filePath(QStringLiteral("403_e.nrt"))));
    DesignDocument arabic;
    ASSERT_TRUE(arabic.open(shipped.filePath(QStringLiteral("403.nrt"))));

    // An office moved the Arabic title and the contract number's label, and mirrors.
    const int title = lineWith(arabic, QStringLiteral("عقد تأجير شاحنة"));
    // The marker includes the quotes, so it finds the object whose whole content is the label and
    // not a longer text containing it.
    const int label = lineWith(arabic, QStringLiteral("\"رقم العقد\""));
    ASSERT_TRUE(arabic.moveItems({title}, QPointF(30, 2), QStringLiteral("Move")));
    ASSERT_TRUE(arabic.moveItems({label}, QPointF(-0.5, 0), QStringLiteral("Move")));
    // The layout comes from the Arabic document and the texts from the English template given
    // here. The result also counts the texts that were kept and the English objects that found no
    // counterpart.
    const DesignDocument::Mirror mirror = arabic.mirrored(english);
    const report::Template made = report::Template::parse(mirror.text);
    const report::Template before = report::Template::parse(english);
    // Every English text stays, each object at the Arabic layout's mirrored place.
    EXPECT_EQ(objectTexts(made), objectTexts(before));
    EXPECT_EQ(mirror.dropped, 0);
    EXPECT_GT(mirror.keptTexts, 100);
    // Mirroring the layout alone gives the places to expect. Its texts are still Arabic, so only
    // the rectangles are compared with it.
    const report::Template expected = arabic.layout().mirrored();
    for (int b = 0; b < made.bands.size(); ++b) {
        for (int i = 0; i < made.bands[b].items.size(); ++i) {
            EXPECT_EQ(made.bands[b].items[i].rect, expected.bands[b].items[i].rect) << "line " << made.bands[b].items[i].sourceLine;
        }
    }
    const report::Item& movedTitle = made.bands[0].items[2];
    EXPECT_EQ(objectTexts(made).value(2), QStringLiteral("Vehicle Rental Contract"));
    EXPECT_EQ(movedTitle.rect, QRectF(-10, 17, 190, 9));   // 30 mm to the right, mirrored: kept on the sheet
    EXPECT_EQ(made.language, report::Language::English);

    // Named objects are found by name wherever they stand; objects without a name by
    // their order, or by their place where the two bands hold different numbers of them.
    struct Case {
        const char* name;
        const char* source;   // an Arabic title band
        const char* target;   // the English one
        QStringList texts;
        int dropped;
    };
    // Where the numbers of objects differ, the place decides. On a content width of 190 the text
    // at 60,0,50 mirrors to 190 - 110 = 80 and finds "Phone" there; "Name" at 140 finds no partner
    // and counts as dropped. In the case with one added, the first two find their partners this
    // way and the third keeps its Arabic text. A target with an unclosed quote gives no texts at
    // all, so the Arabic ones stay and nothing counts as dropped.
    const Case cases[] = {
        {"by name, in another order",
         "  text 0,0,50,6 \"الاسم\" name=Label\n  text 60,0,50,6 \"[db1.Name_a]\" name=Value\n",
         "  text 80,0,50,6 \"[db1.Name_e]\" name=Value\n  text 140,0,50,6 \"Name\" name=Label\n",
         {"Name", "[db1.Name_e]"}, 0},
        {"by order",
         "  text 0,0,50,6 \"الاسم\"\n  text 60,0,50,6 \"الهاتف\"\n",
         "  text 140,0,50,6 \"Name\"\n  text 80,0,50,6 \"Phone\"\n",
         {"Name", "Phone"}, 0},
        {"one deleted: the others by place",
         "  text 60,0,50,6 \"الهاتف\"\n",
         "  text 140,0,50,6 \"Name\"\n  text 80,0,50,6 \"Phone\"\n",
         {"Phone"}, 1},
        {"one added: it brings its own text",
         "  text 0,0,50,6 \"الاسم\"\n  text 60,0,50,6 \"الهاتف\"\n  text 0,10,50,6 \"جديد\" name=Text1\n",
         "  text 140,0,50,6 \"Name\"\n  text 80,0,50,6 \"Phone\"\n",
         {"Name", "Phone", "جديد"}, 0},
        {"a target that does not read gives nothing",
         "  text 0,0,50,6 \"الاسم\"\n",
         "  text 0,0,50,6 \"Name\n",
         {"الاسم"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignDocument doc;
        doc.openText(QStringLiteral("norvanta-report 1\nlanguage ar\ntitle height=20\n") + QString::fromUtf8(c.source), QStringLiteral("x.nrt"));
        ASSERT_TRUE(doc.valid()) << doc.error().toStdString();
        const DesignDocument::Mirror m = doc.mirrored(QStringLiteral("norvanta-report 1\nlanguage en\ntitle height=20\n") + QString::fromUtf8(c.target));
        // The texts are listed in the order of the Arabic objects, also where the English template
        // has them in another one.
        EXPECT_EQ(objectTexts(report::Template::parse(m.text)), c.texts);
        EXPECT_EQ(m.dropped, c.dropped);
    }
}

TEST(DesignDocument, EveryShippedTemplateMirroredBothWaysKeepsEveryObjectOnTheSheet)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    for (const QString& name : shipped.entryList({QStringLiteral("*.nrt")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        DesignDocument doc;
        ASSERT_TRUE(doc.open(shipped.filePath(name)));
        // Only the file name of the counterpart is used, looked up among the shipped templates. If
        // there is none, readAll() gives its marker, which is not a template, and the mirrored
        // copy keeps its own texts.
        const QString other = shipped.filePath(QFileInfo(doc.otherLanguagePath()).fileName());
        const report::Template there = report::Template::parse(doc.mirrored(QString::fromUtf8(readAll(other))).text);
        EXPECT_EQ(offTheSheet(there), QString());
        EXPECT_NE(there.language, doc.layout().language);
    }

    // What stands out into a margin lands in the other one, or on the sheet's edge where
    // that margin is narrower; a line keeps its length.
    struct Case {
        const char* name;
        const char* page;
        const char* object;
        QRectF mirrored;
    };
    // The mirrored left is the content width minus the right edge. With margins of 10: 190 - 70 =
    // 120, and 190 - 197 = -7, which the margin still holds. With margins 3 and 12 the content is
    // 195 wide, and 195 - 202 = -7 is moved to the edge at -3. The rect would reach from 5 to 205
    // and is moved back to 0 to 200. The line would cover 166 to 206 on a content of 196, but the
    // sheet ends at 198, so it starts at 158.
    const Case cases[] = {
        {"inside: the mirror image", "margins=10", "text 20,0,50,6 \"x\"", QRectF(120, 0, 50, 6)},
        {"into the right margin, wide left margin", "margins=10", "text 150,0,47,6 \"x\"", QRectF(-7, 0, 47, 6)},
        {"into the right margin, narrow left margin", "margins=3,10,12,10", "text 190,0,12,6 \"x\"", QRectF(-3, 0, 12, 6)},
        {"out beyond the sheet's edge", "margins=10", "rect -15,0,200,6", QRectF(0, 0, 200, 6)},
        {"a line into the left margin", "margins=12,10,2,10", "line -10,0,30,4", QRectF(158, 0, 40, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const report::Template t = parseTemplate(QStringLiteral("norvanta-report 1\npage A4 %1\nlanguage ar\ntitle height=20\n  %2\n")
                                                     .arg(QLatin1String(c.page), QLatin1String(c.object)));
        const report::Template m = t.mirrored();
        // For the line, this is the rectangle around its two ends.
        EXPECT_EQ(m.bands[0].items[0].rect, c.mirrored);
        EXPECT_EQ(offTheSheet(m), QString());
    }
}

TEST(DesignDocument, ObjectsKeepTheirIdentityThroughEveryChangeUndoAndRedo)
{
    DesignDocument doc;
    doc.openText(QString::fromUtf8(kContract), QStringLiteral("c.nrt"));
    // An identity is taken once at the start and followed through every step, while the line
    // number it stands for may change with each of them.
    const int firm = doc.idOf(lineWith(doc, QStringLiteral("[FirmName]")));
    const int number = doc.idOf(lineWith(doc, QStringLiteral("[db1.Contract_id]")));
    const int rate = doc.idOf(lineWith(doc, QStringLiteral("[db1.Rate]")));
    // Looks the line up anew at each call, because an earlier step may have shifted it. The
    // indentation is left out of the comparison.
    const auto textOf = [&doc](int id) { return doc.statement(doc.lineOfId(id)).trimmed(); };
    const QString firmText = textOf(firm);
    const QString numberText = textOf(number);
    struct Step {
        const char* name;
        std::function<bool()> change;
    };
    // The steps build on each other in one document, so each function asks for the present line of
    // its object instead of keeping a number.
    const Step steps[] = {
        {"moved", [&] { return doc.moveItems({doc.lineOfId(number)}, QPointF(1, 0), QStringLiteral("Move")); }},
        {"to the front", [&] { return doc.bringToFront({doc.lineOfId(firm)}, QStringLiteral("Front")); }},
        {"to the back", [&] { return doc.sendToBack({doc.lineOfId(number)}, QStringLiteral("Back")); }},
        {"pasted into their band", [&] {
             return !doc.paste(doc.lineOf(doc.layout().bands[0]), QStringLiteral("text 0,0,5,5 \"p\""), QPointF(), QStringLiteral("Paste")).isEmpty();
         }},
        {"another deleted", [&] { return doc.remove({lineWith(doc, QStringLiteral("rect 10,22"))}, QStringLiteral("Delete")); }},
        {"a line added in the text above them", [&] {
             QStringList lines = doc.lines();
             // The text is replaced as a whole, and every line from "page" on moves down by one.
             // The document has to recognize the lines that stayed the same.
             lines.insert(2, QStringLiteral("# a note"));
             return doc.setText(lines.join(u'\n'), QStringLiteral("Text"));
         }},
        {"their own line rewritten in the text", [&] {
             QStringList lines = doc.lines();
             // The line differs from the old one only by " bold" at its end. It has to count as
             // the same object changed, not as one deleted and another added.
             lines[doc.lineOfId(rate)] = QStringLiteral("  text 0,0,40,6 \"[db1.Rate]\" format=money bold");
             return doc.setText(lines.join(u'\n'), QStringLiteral("Text"));
         }},
        {"a band added", [&] { return doc.addBand(-1, QStringLiteral("summary height=5"), QStringLiteral("Band")) >= 0; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.change()) << doc.error().toStdString();
        ASSERT_GE(doc.lineOfId(firm), 0);
        // No step edits the firm's name, so its statement must stay word for word. The other two
        // are changed on the way and are known by their field.
        EXPECT_EQ(textOf(firm), firmText);
        EXPECT_TRUE(textOf(number).contains(QLatin1String("[db1.Contract_id]")));
        EXPECT_TRUE(textOf(rate).contains(QLatin1String("[db1.Rate]")));
    }
    EXPECT_TRUE(textOf(rate).endsWith(QLatin1String(" bold")));
    // Back through every step and forward again: the same lines under the same identities.
    const int count = doc.undoStack()->count();
    for (int i = 0; i < count; ++i) {
        // The identity has to hold in each state on the way back, not just at the beginning.
        doc.undoStack()->undo();
        EXPECT_EQ(textOf(firm), firmText);
    }
    EXPECT_EQ(textOf(number), numberText);
    EXPECT_EQ(doc.text(), QString::fromUtf8(kContract));
    for (int i = 0; i < count; ++i) {
        doc.undoStack()->redo();
    }
    EXPECT_TRUE(textOf(rate).endsWith(QLatin1String(" bold")));
    // The lookup works in both directions after the redos: the line found for an identity gives
    // that identity again.
    EXPECT_EQ(doc.idOf(doc.lineOfId(number)), number);
    // An identity that was not given out has no line.
    EXPECT_EQ(doc.lineOfId(9999), -1);
}

TEST(DesignDocument, AlignSameSizeAndDistributeSeveralObjects)
{
    const QString text = QStringLiteral("norvanta-report 1\n"
                                        "title height=40\n"
                                        "  text 10,5,30,6 \"A\"\n"
                                        "  text 50,12,20,8 \"B\"\n"
                                        "  text 100,2,40,4 \"C\"\n"
                                        "  line 0,30,20,34\n"
                                        "data db height=8\n"
                                        "  text 70,1,10,5 \"D\"\n");
    using Edge = DesignDocument::Edge;
    struct Case {
        const char* name;
        // The order matters for sameSize(), where the first object sets the measure. For the edges
        // and centres it does not.
        QStringList objects;   // markers of the selection, first first
        std::function<bool(DesignDocument&, const QList<int>&)> change;
        QList<QRectF> rects;   // of the objects, in the order given
    };
    // Makes a change function for one edge. The edge is captured by value, since the outer call
    // has ended by the time the function runs.
    const auto align = [](Edge e) { return [e](DesignDocument& d, const QList<int>& l) { return d.align(l, e, QStringLiteral("Align")); }; };
    // Edges follow the outermost object, centres the middle of all together: A and C span 10 to
    // 140, so both are centred on 75. Across bands y counts from each band's top, so A and D both
    // get 1. Distributing keeps the outer two and evens the gaps: from 10 to 140 the widths take
    // 90, the remaining 40 makes two gaps of 20, and B goes to 60. Downwards the heights 4 + 6 + 8
    // fill the span from 2 to 20, so the gaps are 0.
    const Case cases[] = {
        {"left edges", {"\"A\"", "\"B\"", "\"C\""}, align(Edge::Left), {{10, 5, 30, 6}, {10, 12, 20, 8}, {10, 2, 40, 4}}},
        {"right edges", {"\"A\"", "\"B\""}, align(Edge::Right), {{40, 5, 30, 6}, {50, 12, 20, 8}}},
        {"top edges", {"\"B\"", "\"C\""}, align(Edge::Top), {{50, 2, 20, 8}, {100, 2, 40, 4}}},
        {"bottom edges", {"\"A\"", "\"B\"", "\"C\""}, align(Edge::Bottom), {{10, 14, 30, 6}, {50, 12, 20, 8}, {100, 16, 40, 4}}},
        {"centres across", {"\"A\"", "\"C\""}, align(Edge::HorizontalCentre), {{60, 5, 30, 6}, {55, 2, 40, 4}}},
        {"centres down", {"\"A\"", "\"B\""}, align(Edge::VerticalCentre), {{10, 9.5, 30, 6}, {50, 8.5, 20, 8}}},
        {"a line keeps its slope", {"\"A\"", "line"}, align(Edge::Right), {{10, 5, 30, 6}, {20, 30, 20, 4}}},
        {"across bands, each in its own", {"\"A\"", "\"D\""}, align(Edge::Top), {{10, 1, 30, 6}, {70, 1, 10, 5}}},
        {"same width as the first", {"\"B\"", "\"A\""}, [](DesignDocument& d, const QList<int>& l) { return d.sameSize(l, true, false, QStringLiteral("Size")); },
         {{50, 12, 20, 8}, {10, 5, 20, 6}}},
        {"same size as the first", {"\"C\"", "\"A\"", "\"B\""}, [](DesignDocument& d, const QList<int>& l) { return d.sameSize(l, true, true, QStringLiteral("Size")); },
         {{100, 2, 40, 4}, {10, 5, 40, 4}, {50, 12, 40, 4}}},
        {"distributed across", {"\"C\"", "\"A\"", "\"B\""}, [](DesignDocument& d, const QList<int>& l) { return d.distribute(l, Qt::Horizontal, QStringLiteral("Spread")); },
         {{100, 2, 40, 4}, {10, 5, 30, 6}, {60, 12, 20, 8}}},
        {"distributed down", {"\"A\"", "\"B\"", "\"C\""}, [](DesignDocument& d, const QList<int>& l) { return d.distribute(l, Qt::Vertical, QStringLiteral("Spread")); },
         {{10, 6, 30, 6}, {50, 12, 20, 8}, {100, 2, 40, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignDocument doc;
        doc.openText(text, QStringLiteral("a.nrt"));
        QList<int> lines;
        for (const QString& marker : c.objects) {
            lines << lineWith(doc, marker);
        }
        ASSERT_TRUE(c.change(doc, lines)) << doc.error().toStdString();
        // However many objects moved, it is one step, so the single undo below restores the text.
        EXPECT_EQ(doc.undoStack()->count(), 1);
        for (int i = 0; i < lines.size(); ++i) {
            // These changes rewrite lines without moving them, so the numbers found before are
            // still right. The item itself is fetched from the document after the change.
            EXPECT_EQ(doc.itemAt(lines[i])->rect, c.rects[i]) << c.objects[i].toStdString();
        }
        doc.undoStack()->undo();
        EXPECT_EQ(doc.text(), text);
    }

    // Too few objects: refused with the reason, nothing changed.
    DesignDocument doc;
    doc.openText(text, QStringLiteral("a.nrt"));
    const int a = lineWith(doc, QStringLiteral("\"A\""));
    const int b = lineWith(doc, QStringLiteral("\"B\""));
    // One object has nothing to line up with. Distributing needs three, because the outer two stay
    // in place and there must be one between them.
    EXPECT_FALSE(doc.align({a}, Edge::Left, QStringLiteral("Align")));
    EXPECT_TRUE(doc.error().contains(QLatin1String("two objects")));
    EXPECT_FALSE(doc.distribute({a, b}, Qt::Horizontal, QStringLiteral("Spread")));
    EXPECT_TRUE(doc.error().contains(QLatin1String("three objects")));
    // The second line is the title band and not an object, so the whole change is refused instead
    // of resizing A alone.
    EXPECT_FALSE(doc.sameSize({a, doc.lineOf(doc.layout().bands[0])}, true, true, QStringLiteral("Size")));
    EXPECT_EQ(doc.undoStack()->count(), 0);
}

TEST(DesignDocument, TheOtherLanguagesFileIsWrittenAsOneUndoStep)
{
    QTemporaryDir dir;
    const QString arabicPath = dir.filePath(QStringLiteral("slip.nrt"));
    const QString englishPath = dir.filePath(QStringLiteral("slip_e.nrt"));
    writeAll(arabicPath, QByteArray(kContract));
    const QByteArray theirs = "norvanta-report 1\nlanguage en\ntitle height=30\n  text 0,0,190,8 \"[FirmName]\"\n";
    struct Case {
        const char* name;
        bool existed;
    };
    for (const Case c : {Case{"over an existing file", true}, Case{"a new file", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same folder, so what the first one left behind is cleared before the
        // second starts.
        QFile::remove(englishPath);
        QFile::remove(englishPath + QStringLiteral(".bak"));
        if (c.existed) {
            writeAll(englishPath, theirs);
        }
        DesignDocument doc;
        ASSERT_TRUE(doc.open(arabicPath));
        const QByteArray mirrored = doc.mirroredText().toUtf8();
        // The file is written at once, and the step on the undo stack stands for that write. Undo
        // and redo therefore act on the disk and not on this document's text.
        ASSERT_TRUE(doc.writeOtherLanguage(mirrored, QStringLiteral("Make the English template")));
        EXPECT_EQ(readAll(englishPath), mirrored);
        EXPECT_FALSE(doc.modified());   // the template itself did not change
        doc.undoStack()->undo();
        // Undo brings back the state before the write: the earlier bytes if there was a file, and
        // no file at all if there was none.
        EXPECT_EQ(QFile::exists(englishPath), c.existed);
        if (c.existed) {
            EXPECT_EQ(readAll(englishPath), theirs);
        }
        doc.undoStack()->redo();
        EXPECT_EQ(readAll(englishPath), mirrored);

        // Changed meanwhile by another program: undo leaves the file and says so.
        QStringList said;
        // Undo itself returns nothing, so a step that could not be carried out is reported by this
        // signal.
        QObject::connect(&doc, &DesignDocument::fileStepFailed, [&said](const QString& e) { said << e; });
        writeAll(englishPath, "norvanta-report 1\n# theirs\n");
        // The file no longer holds what the step wrote, so taking the step back would destroy
        // another program's work.
        doc.undoStack()->undo();
        EXPECT_EQ(readAll(englishPath), QByteArray("norvanta-report 1\n# theirs\n"));
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.first().contains(QLatin1String("slip_e.nrt")));
    }
}

TEST(DesignDocument, AnEditedTemplateIsSavedApartFromTheShippedOneWhichStaysItsPreviousVersion)
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath(QStringLiteral("Reports"));
    const QString edited = dir.filePath(QStringLiteral("EditedReports"));
    // Only the folder of shipped templates is made here. The one for edited templates does not
    // exist yet, so the first save has to create it.
    QDir().mkpath(shipped);
    writeAll(shipped + QStringLiteral("/403.nrt"), QByteArray(kContract));
    DesignDocument doc;
    ASSERT_TRUE(doc.open(shipped + QStringLiteral("/403.nrt")));
    doc.setTemplateFolders(shipped, edited);
    EXPECT_EQ(doc.previousVersionPath(), QString());   // nothing edited yet
    const int name = lineWith(doc, QStringLiteral("[db1.Name]"));
    ASSERT_TRUE(doc.moveItems({name}, QPointF(-20, 0), QStringLiteral("Move")));
    ASSERT_TRUE(doc.save()) << doc.error().toStdString();
    // The shipped file is as it was; the edit is among the edited ones.
    EXPECT_EQ(readAll(shipped + QStringLiteral("/403.nrt")), QByteArray(kContract));
    // After the save the document belongs to the edited file, so later saves go there too.
    EXPECT_EQ(doc.path(), QDir(edited).filePath(QStringLiteral("403.nrt")));
    EXPECT_EQ(readAll(doc.path()), doc.text().toUtf8());
    // There was no edited file to replace, so there is nothing to back up.
    EXPECT_FALSE(QFile::exists(doc.path() + QStringLiteral(".bak")));
    // Its previous version is the shipped one, brought back as a step to save.
    EXPECT_EQ(doc.previousVersionPath(), shipped + QStringLiteral("/403.nrt"));
    ASSERT_TRUE(doc.restorePreviousVersion(QStringLiteral("Restore")));
    EXPECT_EQ(doc.text(), QString::fromUtf8(kContract));
    // The shipped text is now in the document, while the edited file still holds the move, so
    // there is something to save. Undoing the restore returns to the saved text.
    EXPECT_TRUE(doc.modified());
    doc.undoStack()->undo();
    EXPECT_FALSE(doc.modified());
    // A second save keeps the first as the backup, which is then the previous version.
    const QString first = doc.text();
    // The earlier move and the restore left the number of lines as it was, so the line found at
    // the start is still the name's.
    ASSERT_TRUE(doc.moveItems({name}, QPointF(0, 1), QStringLiteral("Move")));
    ASSERT_TRUE(doc.save());
    // Now that the edited file has a backup, the backup comes before the shipped template.
    EXPECT_EQ(doc.previousVersionPath(), doc.path() + QStringLiteral(".bak"));
    ASSERT_TRUE(doc.restorePreviousVersion(QStringLiteral("Restore")));
    EXPECT_EQ(doc.text(), first);

    // The other language's template goes among the edited ones too; its texts come from
    // the shipped one until there is an edited one.
    writeAll(shipped + QStringLiteral("/403_e.nrt"), "norvanta-report 1\nlanguage en\ntitle height=30\n");
    // The first path is where the other language would be written, the second the file its texts
    // are read from at present. They differ as long as only the shipped one exists.
    EXPECT_EQ(doc.otherLanguagePath(), QDir(edited).filePath(QStringLiteral("403_e.nrt")));
    EXPECT_EQ(doc.otherLanguageFile(), shipped + QStringLiteral("/403_e.nrt"));

    // A broken previous version is refused with its line.
    writeAll(doc.path() + QStringLiteral(".bak"), "norvanta-report 1\nbanner\n");
    // The backup is parsed before it is taken over. "banner" on its second line is not a keyword,
    // and the message counts lines from 1.
    EXPECT_FALSE(doc.restorePreviousVersion(QStringLiteral("Restore")));
    EXPECT_TRUE(doc.error().contains(QLatin1String(":2:"))) << doc.error().toStdString();
}

// Names are compared without regard to case and over the whole template: "Label" in the title and
// "label" in the summary clash.
TEST(DesignDocument, AnObjectsNameIsItsOwn)
{
    // Two objects of one name do not read.
    EXPECT_THROW(parseTemplate(QStringLiteral("norvanta-report 1\ntitle height=9\n  text 0,0,5,5 \"a\" name=Label\nsummary height=5\n"
                                              "  line 0,0,5,0 name=label\n")),
                 EReportError);
    // A copy pasted beside its original takes a fresh name; an unnamed one stays unnamed.
    DesignDocument doc;
    doc.openText(QStringLiteral("norvanta-report 1\ntitle height=9\n  text 0,0,5,5 \"a\" name=Text1\n  text 0,5,5,5 \"b\"\n"), QStringLiteral("n.nrt"));
    const QList<int> added = doc.paste(1, doc.copy({2, 3}), QPointF(10, 0), QStringLiteral("Paste"));
    ASSERT_EQ(added.size(), 2) << doc.error().toStdString();
    EXPECT_EQ(doc.statement(added[0]), QStringLiteral("  text 10,0,5,5 \"a\" name=Text2"));
    EXPECT_EQ(doc.statement(added[1]), QStringLiteral("  text 10,5,5,5 \"b\""));
    // The name is made from the keyword with a capital and the next free number. Text1 and Text2
    // are taken by the original and its copy.
    EXPECT_EQ(doc.freshName(QStringLiteral("text")), QStringLiteral("Text3"));
}
