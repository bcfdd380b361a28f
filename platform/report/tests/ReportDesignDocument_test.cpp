// The designer's document: every change is one undo step that rewrites only its own
// lines; saving keeps the file byte for byte where nothing changed and the previous
// version as a backup; a file that does not parse is reported with its line and never
// written; the other language's template made by mirroring prints the mirror image.

#include "ReportDesignDocument.h"
#include "ReportStatement.h"
#include "ReportTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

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

std::unique_ptr<report::MemoryDataSet> contracts()
{
    auto set = std::make_unique<report::MemoryDataSet>(
        QStringList{QStringLiteral("Contract_id"), QStringLiteral("Name"), QStringLiteral("Rate")});
    set->addRow({Value(qint64(1045)), Value(QStringLiteral("شركة الخليج")), Value(Currency::fromRaw(5000000))});
    set->addRow({Value(qint64(1046)), Value(QStringLiteral("مؤسسة النور")), Value(Currency::fromRaw(7500000))});
    return set;
}

report::PreparedReport prepared(const report::Template& tpl)
{
    auto data = contracts();
    report::Report rep(tpl);
    rep.setDataSet(QStringLiteral("db1"), data.get());
    rep.setVariable(QStringLiteral("FirmName"), Value(QStringLiteral("Firm")));
    return rep.prepare();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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
    ASSERT_GT(names.size(), 50);
    QTemporaryDir dir;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        const QByteArray original = readAll(shipped.filePath(name));
        writeAll(path, original);
        DesignDocument doc;
        ASSERT_TRUE(doc.open(path));
        ASSERT_TRUE(doc.valid()) << doc.error().toStdString();
        ASSERT_TRUE(doc.save()) << doc.error().toStdString();
        EXPECT_EQ(readAll(path), original);

        // A change taken back leaves the text as it was.
        if (!doc.layout().bands.isEmpty() && !doc.layout().bands.first().items.isEmpty()) {
            const int line = doc.lineOf(doc.layout().bands.first().items.first());
            ASSERT_TRUE(doc.moveItems({line}, QPointF(1.5, 2), QStringLiteral("Move")));
            EXPECT_EQ(changedLines(QString::fromUtf8(original), doc.text()), QList<int>{line});
            doc.undoStack()->undo();
            EXPECT_EQ(doc.text().toUtf8(), original.startsWith("\xef\xbb\xbf") ? original.mid(3) : original);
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

    ASSERT_TRUE(doc.moveItems({name}, QPointF(-20, 0.5), QStringLiteral("Move")));
    ASSERT_TRUE(doc.setFlag({name}, QStringLiteral("bold"), true, QStringLiteral("Bold")));
    ASSERT_TRUE(doc.setAttribute({number}, QStringLiteral("size"), QStringLiteral("12"), QStringLiteral("Size")));
    ASSERT_TRUE(doc.setContent(number, QStringLiteral("No. \"[db1.Contract_id]\""), QStringLiteral("Text")));
    EXPECT_EQ(doc.statement(name), QStringLiteral("  text 100,0.5,70,6 \"[db1.Name]\" bold"));
    EXPECT_EQ(doc.statement(number), QStringLiteral("  text 100,10,50,6 \"No. \\\"[db1.Contract_id]\\\"\" align=left dir=ltr size=12"));
    EXPECT_EQ(doc.undoStack()->count(), 4);

    // Undo all, redo all: the same texts each way.
    const QString edited = doc.text();
    for (int i = 0; i < 4; ++i) {
        doc.undoStack()->undo();
    }
    EXPECT_EQ(doc.text(), QString::fromUtf8(kContract));
    for (int i = 0; i < 4; ++i) {
        doc.undoStack()->redo();
    }
    EXPECT_EQ(doc.text(), edited);
    EXPECT_EQ(changedLines(QString::fromUtf8(kContract), edited), (QList<int>{number, name}));

    ASSERT_TRUE(doc.save()) << doc.error().toStdString();
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(readAll(path + QStringLiteral(".bak")), QByteArray(kContract));
    const report::Template saved = report::Template::load(path);
    const report::PreparedReport before = prepared(report::Template::parse(QString::fromUtf8(kContract)));
    const report::PreparedReport after = prepared(saved);
    const PreparedItem* wasName = before.pages[0].findText(QStringLiteral("شركة الخليج"));
    const PreparedItem* nowName = after.pages[0].findText(QStringLiteral("شركة الخليج"));
    ASSERT_TRUE(wasName && nowName) << dump(after.pages[0]).toStdString();
    EXPECT_NEAR(nowName->rect.left(), wasName->rect.left() - 20, 0.01);
    EXPECT_NEAR(nowName->rect.top(), wasName->rect.top() + 0.5, 0.01);
    EXPECT_TRUE(nowName->font.bold);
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
        ASSERT_TRUE(doc.open(path));
        EXPECT_FALSE(doc.valid());
        EXPECT_EQ(doc.errorLine(), c.line);
        EXPECT_TRUE(doc.error().contains(QLatin1String(c.says))) << doc.error().toStdString();
        EXPECT_TRUE(doc.error().startsWith(QStringLiteral("broken.nrt:%1: ").arg(c.line))) << doc.error().toStdString();
        EXPECT_FALSE(doc.save(true));
        EXPECT_FALSE(doc.setPage(report::PageSetup(), QStringLiteral("Page")));
        EXPECT_EQ(doc.undoStack()->count(), 0);
        EXPECT_EQ(readAll(path), QByteArray(c.text));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    }

    // Corrected in its text, it saves, the broken version kept beside it.
    const QString path = dir.filePath(QStringLiteral("broken.nrt"));
    DesignDocument doc;
    ASSERT_TRUE(doc.open(path));
    EXPECT_FALSE(doc.setText(QStringLiteral("norvanta-report 1\ntext 0,0,10,5 \"x\""), QStringLiteral("Text")));
    ASSERT_TRUE(doc.setText(QStringLiteral("norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"x\"\n"), QStringLiteral("Text")));
    EXPECT_TRUE(doc.valid());
    ASSERT_TRUE(doc.save());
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
        const bool titleGone = QLatin1String(c.name) == QLatin1String("a band deleted with its objects");
        if (titleGone) {
            ASSERT_EQ(doc.layout().bands.size(), 1);
            EXPECT_EQ(doc.text(), QStringLiteral("norvanta-report 1\nsummary height=5\n"));
        } else {
            EXPECT_EQ(texts(doc, 0), c.title);
            EXPECT_EQ(texts(doc, 1), c.summary);
        }
        EXPECT_TRUE(doc.text().contains(QLatin1String("  # B is the label\n")) || titleGone);
        doc.undoStack()->undo();
        EXPECT_EQ(doc.text(), text);
    }

    // Pasted objects keep their statements and move by the offset.
    DesignDocument doc;
    doc.openText(text, QStringLiteral("z.nrt"));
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
    const report::Template t = parseTemplate(QStringLiteral("norvanta-report 1\nvariable x 1\ntitle height=5\n") + s.text());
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
    report::PageSetup a5;
    a5.size = QSizeF(210, 148);
    a5.marginLeft = a5.marginRight = 12;
    a5.marginTop = a5.marginBottom = 8;
    report::PageSetup roll;
    roll.size = QSizeF(80, 200);
    roll.marginLeft = roll.marginRight = roll.marginTop = roll.marginBottom = 3;
    roll.printer = QStringLiteral("Slip printer");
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
    const QByteArray theirs = QByteArray(kContract) + "# theirs\n";
    writeAll(path, theirs);
    EXPECT_TRUE(doc.changedOnDisk());
    EXPECT_FALSE(doc.save());
    EXPECT_TRUE(doc.error().contains(QLatin1String("changed by another program")));
    EXPECT_EQ(readAll(path), theirs);
    ASSERT_TRUE(doc.save(true));
    EXPECT_EQ(readAll(path + QStringLiteral(".bak")), theirs);
    EXPECT_FALSE(doc.changedOnDisk());
}

TEST(DesignDocument, MirroringAnArabicTemplatePrintsTheMirrorImage)
{
    DesignDocument doc;
    doc.openText(QString::fromUtf8(kContract), QStringLiteral("403.nrt"));
    EXPECT_TRUE(doc.otherLanguagePath().endsWith(QLatin1String("/403_e.nrt")) || doc.otherLanguagePath() == QLatin1String("403_e.nrt"));
    const QString mirrored = doc.mirroredText();
    // Only the language and the objects' lines change; comments stay.
    const report::Template english = report::Template::parse(mirrored);
    EXPECT_EQ(english.language, report::Language::English);
    EXPECT_TRUE(mirrored.contains(QLatin1String("  # the firm's name across the page\n")));

    const report::PreparedReport ar = prepared(doc.layout());
    const report::PreparedReport en = prepared(english);
    ASSERT_EQ(ar.pageCount(), en.pageCount());
    const double width = ar.pages[0].size.width();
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
            EXPECT_NEAR(e.line.x1(), width - a.line.x1(), 0.01);
            EXPECT_NEAR(e.line.x2(), width - a.line.x2(), 0.01);
        }
        if (a.kind == PreparedItem::Kind::Box) {
            EXPECT_EQ(e.frame.left, a.frame.right);
            EXPECT_EQ(e.frame.right, a.frame.left);
        }
        if (a.kind == PreparedItem::Kind::Text) {
            ++texts;
            EXPECT_EQ(e.text, a.text);
            const auto horizontal = [](Qt::Alignment al) { return al & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter); };
            const Qt::Alignment mirroredAlign = horizontal(a.alignment) == Qt::AlignLeft ? Qt::AlignRight
                : horizontal(a.alignment) == Qt::AlignRight                          ? Qt::AlignLeft
                                                                                     : Qt::AlignHCenter;
            EXPECT_EQ(horizontal(e.alignment), mirroredAlign);
        }
    }
    EXPECT_GE(texts, 8);
}

TEST(DesignDocument, MirroringAShippedTemplateTwiceGivesItBack)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    for (const QString& name : {QStringLiteral("403.nrt"), QStringLiteral("441-1.nrt"), QStringLiteral("401_e.nrt")}) {
        SCOPED_TRACE(name.toStdString());
        DesignDocument doc;
        ASSERT_TRUE(doc.open(shipped.filePath(name)));
        DesignDocument other;
        other.openText(doc.mirroredText(), doc.otherLanguagePath());
        ASSERT_TRUE(other.valid()) << other.error().toStdString();
        EXPECT_NE(other.layout().language, doc.layout().language);
        EXPECT_EQ(other.mirroredText(), doc.text());
    }
}
