#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportTestUtil.h"
#include "ReportText.h"
#include "T11_Dates.h"

#include <QGlyphRun>
#include <QMap>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace reporttest;
using report::BandKind;
using report::PreparedItem;
using report::Value;

namespace {

// Vouchers of three users; the amount of row i (1-based) is i × 10.5.
std::unique_ptr<report::MemoryDataSet> vouchers()
{
    auto set = std::make_unique<report::MemoryDataSet>(
        QStringList{QStringLiteral("Voucher_id"), QStringLiteral("User_name"), QStringLiteral("Remarks"), QStringLiteral("Credits")});
    for (int i = 1; i <= 55; ++i) {
        const QString user = i <= 20 ? QStringLiteral("Ahmad") : i <= 40 ? QStringLiteral("Badr") : QStringLiteral("Salim");
        set->addRow({Value(qint64(i)), Value(user), Value(QStringLiteral("Voucher %1").arg(i)),
                     Value(Currency::fromRaw(i * 105000))});
    }
    return set;
}

const char* const kTabular = R"T(norvanta-report 1
page A4 margins=10
language en
title height=12
  text 0,0,190,10 "Money transactions" size=14 bold align=center
table db height=6
  group "[db.User_name]" label="User: [db.User_name]"
  column Voucher_id width=20 title="رقم|No." align=center
  column Remarks width=110 title="البيان|Remarks"
  column Credits width=60 title="المبلغ|Amount" align=end format=money sum
pagefooter height=8
  text 0,1,190,6 "Page [Page] of [TotalPages]" align=center
)T";

double topOf(const report::PreparedPage& page, const QString& text)
{
    const PreparedItem* item = page.findText(text);
    return item ? item->rect.top() : -1;
}

// Two layouts of one text give the same glyphs, at the same places, in the same fonts.
void ExpectSameShape(const report::ShapedLine& x, const report::ShapedLine& y, const QString& text)
{
    ASSERT_EQ(x.width, y.width) << text.toStdString();
    ASSERT_EQ(x.advance, y.advance);
    ASSERT_EQ(x.height, y.height);
    ASSERT_EQ(x.roundedHeight, y.roundedHeight);
    ASSERT_EQ(x.runs.size(), y.runs.size()) << text.toStdString();
    for (qsizetype r = 0; r < x.runs.size(); ++r) {
        ASSERT_EQ(x.runs[r].glyphIndexes(), y.runs[r].glyphIndexes()) << text.toStdString();
        ASSERT_EQ(x.runs[r].positions(), y.runs[r].positions()) << text.toStdString();
        ASSERT_EQ(x.runs[r].rawFont(), y.runs[r].rawFont()) << text.toStdString();
        ASSERT_EQ(x.runs[r].flags(), y.runs[r].flags());
        ASSERT_EQ(x.runs[r].boundingRect(), y.runs[r].boundingRect());
    }
}

} // namespace

TEST(ReportLayout, TwoPageTableWithGroupTotalsReportTotalAndPageNumbers)
{
    auto data = vouchers();
    report::Report rep(parseTemplate(QString::fromUtf8(kTabular)));
    rep.setDataSet(QStringLiteral("db"), data.get());
    const report::PreparedReport out = rep.prepare();

    ASSERT_EQ(out.pageCount(), 2) << dump(out.pages[0]).toStdString();
    EXPECT_EQ(out.passes, 2);
    const auto& p1 = out.pages[0];
    const auto& p2 = out.pages[1];
    EXPECT_EQ(textsOf(p1, BandKind::PageFooter), QStringList{QStringLiteral("Page 1 of 2")});
    EXPECT_EQ(textsOf(p2, BandKind::PageFooter), QStringList{QStringLiteral("Page 2 of 2")});

    // The title once, the column titles on every page, in the template's language.
    EXPECT_TRUE(p1.findText(QStringLiteral("Money transactions")));
    EXPECT_FALSE(p2.findText(QStringLiteral("Money transactions")));
    for (const auto* page : {&p1, &p2}) {
        EXPECT_EQ(textsOf(*page, BandKind::Header), (QStringList{QStringLiteral("No."), QStringLiteral("Remarks"), QStringLiteral("Amount")}));
    }

    // Group totals, each after its own rows; the group cut by the page is headed again.
    QStringList groupTotals = textsOf(p1, BandKind::GroupFooter) + textsOf(p2, BandKind::GroupFooter);
    EXPECT_EQ(groupTotals, (QStringList{QStringLiteral("Total - User: Ahmad"), QStringLiteral("2,205.00"),
                                        QStringLiteral("Total - User: Badr"), QStringLiteral("6,405.00"),
                                        QStringLiteral("Total - User: Salim"), QStringLiteral("7,560.00")}));
    EXPECT_EQ(textsOf(p1, BandKind::GroupHeader), (QStringList{QStringLiteral("User: Ahmad"), QStringLiteral("User: Badr")}));
    EXPECT_EQ(textsOf(p2, BandKind::GroupHeader), (QStringList{QStringLiteral("User: Badr"), QStringLiteral("User: Salim")}));
    EXPECT_EQ(textsOf(p2, BandKind::Footer), (QStringList{QStringLiteral("Total"), QStringLiteral("16,170.00")}));

    // Every row printed once, in order, and nothing below the page footer's top.
    QStringList rows = textsOf(p1, BandKind::Data) + textsOf(p2, BandKind::Data);
    QStringList remarks;
    for (const QString& t : rows) {
        if (t.startsWith(QLatin1String("Voucher "))) {
            remarks.append(t);
        }
    }
    ASSERT_EQ(remarks.size(), 55);
    for (int i = 0; i < 55; ++i) {
        EXPECT_EQ(remarks[i], QStringLiteral("Voucher %1").arg(i + 1));
    }
    const double footerTop = 297 - 10 - 8;
    for (const auto* page : {&p1, &p2}) {
        for (const auto& item : page->items) {
            if (item.band != BandKind::PageFooter) {
                EXPECT_LE(item.rect.bottom(), footerTop + 1e-6) << item.text.toStdString();
            }
        }
    }
    EXPECT_LT(topOf(p2, QStringLiteral("Voucher 40")), topOf(p2, QStringLiteral("6,405.00")));
    EXPECT_LT(topOf(p2, QStringLiteral("6,405.00")), topOf(p2, QStringLiteral("User: Salim")));
    EXPECT_LT(topOf(p2, QStringLiteral("Amount")), topOf(p2, QStringLiteral("User: Badr")));
}

TEST(ReportLayout, OnePassWhenNoTotalOfPagesIsPrinted)
{
    auto data = vouchers();
    QString text = QString::fromUtf8(kTabular);
    text.replace(QStringLiteral(" of [TotalPages]"), QString());
    report::Report rep(parseTemplate(text));
    rep.setDataSet(QStringLiteral("db"), data.get());
    const auto out = rep.prepare();
    EXPECT_EQ(out.passes, 1);
    EXPECT_EQ(textsOf(out.pages.last(), BandKind::PageFooter), QStringList{QStringLiteral("Page 2")});
}

// The first pass of a report that prints its total of pages only counts the pages and
// keeps nothing of them. It must break them exactly where the printing pass does: every
// item of every page is where a report without the total puts it (rows that grow with
// their remarks, groups and their totals, repeated table heads).
TEST(ReportLayout, TheCountingPassBreaksPagesAsThePrintingPass)
{
    report::MemoryDataSet db({QStringLiteral("Voucher_id"), QStringLiteral("User_name"), QStringLiteral("Remarks"),
                              QStringLiteral("Credits")});
    for (int i = 1; i <= 120; ++i) {
        const QString remark = i % 7 == 0 ? QStringLiteral("ملاحظة طويلة تكفي لسطرين أو ثلاثة في خلية ضيقة %1").arg(i)
                                          : QStringLiteral("Voucher %1").arg(i);
        db.addRow({Value(qint64(i)), Value(i <= 50 ? QStringLiteral("Ahmad") : QStringLiteral("Badr")), Value(remark),
                   Value(Currency::fromRaw(i * 105000))});
    }
    QString withTotal = QString::fromUtf8(kTabular);
    withTotal.replace(QStringLiteral("width=110"), QStringLiteral("width=40"));
    withTotal.replace(QStringLiteral("width=60"), QStringLiteral("width=130"));
    QString withoutTotal = withTotal;
    withoutTotal.replace(QStringLiteral(" of [TotalPages]"), QString());

    report::Report two(parseTemplate(withTotal));
    two.setDataSet(QStringLiteral("db"), &db);
    report::Report one(parseTemplate(withoutTotal));
    one.setDataSet(QStringLiteral("db"), &db);
    const report::PreparedReport counted = two.prepare();
    const report::PreparedReport plain = one.prepare();
    ASSERT_EQ(counted.passes, 2);
    ASSERT_EQ(plain.passes, 1);
    ASSERT_GE(plain.pageCount(), 3);
    ASSERT_EQ(counted.pageCount(), plain.pageCount());
    for (int p = 0; p < plain.pageCount(); ++p) {
        SCOPED_TRACE(p + 1);
        const QList<PreparedItem>& a = counted.pages[p].items;
        const QList<PreparedItem>& b = plain.pages[p].items;
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].rect, b[i].rect) << a[i].text.toStdString();
            if (a[i].band != BandKind::PageFooter) {
                EXPECT_EQ(a[i].text, b[i].text);
            }
        }
        EXPECT_EQ(textsOf(counted.pages[p], BandKind::PageFooter),
                  QStringList{QStringLiteral("Page %1 of %2").arg(p + 1).arg(plain.pageCount())});
    }
}

// A long report that prints its total of pages lays every text out in its first pass and
// paints it in the second. What it holds of laid-out texts meanwhile must not grow with its
// length (it held every text of the report, some 4 KB a row), and the texts the second pass
// takes back from what the first wrote down must paint exactly as texts shaped anew: every
// item of every page, glyphs and their places included, is that of the report without the
// total, whose single pass shapes each text as it prints it.
TEST(ReportLayout, ALongReportHoldsABoundedNumberOfLaidOutTexts)
{
    report::MemoryDataSet db({QStringLiteral("Voucher_id"), QStringLiteral("User_name"), QStringLiteral("Remarks"),
                              QStringLiteral("Credits")});
    const int rows = 5000;
    for (int i = 1; i <= rows; ++i) {
        const QString remark = i % 50 == 0 ? QStringLiteral("ملاحظة طويلة تكفي لسطرين أو ثلاثة في خلية ضيقة %1").arg(i)
                                           : QStringLiteral("سند قبض %1 Voucher").arg(i);
        db.addRow({Value(qint64(i)), Value(i <= rows / 2 ? QStringLiteral("أحمد") : QStringLiteral("Badr")), Value(remark),
                   Value(Currency::fromRaw(qint64(i) * 105000))});
    }
    QString withTotal = QString::fromUtf8(kTabular);
    withTotal.replace(QStringLiteral("width=110"), QStringLiteral("width=40"));
    withTotal.replace(QStringLiteral("width=60"), QStringLiteral("width=130"));
    QString withoutTotal = withTotal;
    withoutTotal.replace(QStringLiteral(" of [TotalPages]"), QString());

    // Keeps the pages as they are handed on and what was held of laid-out texts meanwhile.
    struct Pages : report::PageSink {
        QList<report::PreparedPage> pages;
        report::TextLayoutsHeld most;
        void begin(const report::PreparedReport&) override { pages.clear(); }
        void page(const report::PreparedPage& page) override
        {
            pages.append(page);
            const report::TextLayoutsHeld now = report::heldTextLayouts();
            most.layouts = std::max(most.layouts, now.layouts);
            most.logBytesInMemory = std::max(most.logBytesInMemory, now.logBytesInMemory);
            most.logBytesInFile = std::max(most.logBytesInFile, now.logBytesInFile);
        }
    };
    Pages counted, plain;
    report::Report two(parseTemplate(withTotal));
    two.setDataSet(QStringLiteral("db"), &db);
    report::Report one(parseTemplate(withoutTotal));
    one.setDataSet(QStringLiteral("db"), &db);
    ASSERT_EQ(two.prepare(counted).passes, 2);
    ASSERT_EQ(one.prepare(plain).passes, 1);

    // 5,000 rows lay out some 15,000 texts: a bounded number of layouts is kept, and what
    // the first pass wrote down stays within a few megabytes in memory, the rest in its file.
    EXPECT_LE(counted.most.layouts, size_t(8192));
    EXPECT_LE(counted.most.logBytesInMemory, size_t(6) << 20);
    EXPECT_GT(counted.most.logBytesInFile, 0);
    EXPECT_LE(plain.most.layouts, size_t(8192));
    EXPECT_EQ(report::heldTextLayouts().logBytesInFile, 0);   // let go with the report

    ASSERT_GE(plain.pages.size(), 100);
    ASSERT_EQ(counted.pages.size(), plain.pages.size());
    int shapedTexts = 0;
    for (qsizetype p = 0; p < plain.pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        const QList<PreparedItem>& a = counted.pages[p].items;
        const QList<PreparedItem>& b = plain.pages[p].items;
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].kind, b[i].kind);
            ASSERT_EQ(a[i].rect, b[i].rect) << a[i].text.toStdString();
            if (a[i].band == BandKind::PageFooter) {
                continue;
            }
            ASSERT_EQ(a[i].text, b[i].text);
            ASSERT_EQ(bool(a[i].shaped), bool(b[i].shaped)) << a[i].text.toStdString();
            if (!a[i].shaped) {
                continue;
            }
            ++shapedTexts;
            ASSERT_NO_FATAL_FAILURE(ExpectSameShape(*a[i].shaped, *b[i].shaped, a[i].text));
        }
    }
    EXPECT_GT(shapedTexts, 3 * rows / 2);
}

// What the first pass writes down of a text is read back in the second in place of shaping
// it again, and the cache hands a text laid out before to whoever asks for it again: a text
// of another font, size, direction or width must never get another's glyphs. Texts that
// shape in different ways (marks above and below Arabic letters, kerned Latin, numbers
// isolated among Arabic letters, lines that wrap, ligatures) are each printed four times
// side by side, each print differing from another in its font alone, its width alone or
// its direction alone, in a report of either language that prints its total of pages, with
// the log's memory cut to a few kilobytes (so that it goes through its file and is read
// back across its reads' seams) and the cache to a few texts (so that the second pass takes
// nearly every text from the log). Each print must paint, line by line and glyph by glyph,
// as the same print does in a report of that print alone, where no other print of the text
// can be mistaken for it.
TEST(ReportLayout, TextsTakenBackFromTheFirstPassPaintAsTheyAreShapedAnew)
{
    static const char* const texts[] = {
        "مُحَمَّدٌ عَبْدُ اللَّهِ السَّالِمُ",  // marks placed above and below their letters
        "AVATAR Wavy Type, Toyota",         // kerned pairs
        "سند قبض 12-03-2024 بمبلغ -1,250.50",  // numbers isolated among Arabic letters
        "Gulf Foods Co. (Oasis)",
        "Oasis Co. شركة الواحة (2024)",      // Latin and Arabic: ordered by the line's direction
        "ملاحظة طويلة تكفي لسطرين أو ثلاثة في خلية ضيقة جدا",  // wraps
        "ﻻ لا لآ ـــ",
        "x",
    };
    report::MemoryDataSet db({QStringLiteral("Id"), QStringLiteral("Text")});
    const int count = int(sizeof texts / sizeof texts[0]);
    for (int i = 0; i < 420; ++i) {
        // Each text comes again and again, and with a number of its own, so that the first
        // pass writes down both texts it has laid out before and new ones.
        const QString text = QString::fromUtf8(texts[i % count]);
        db.addRow({Value(qint64(i)), Value(i % 3 == 0 ? text : text + QStringLiteral(" %1").arg(i))});
    }
    const QStringList prints = {
        QStringLiteral(R"(text 0,0,45,6 "[db.Text]" size=9 grow)"),
        QStringLiteral(R"(text 45,0,45,6 "[db.Text]" size=11 bold grow)"),   // the font alone differs from the first
        QStringLiteral(R"(text 90,0,50,6 "[db.Text]" size=9 dir=ltr grow)"),  // the width alone, in English
        QStringLiteral(R"(text 140,0,50,6 "[db.Text]" size=9 dir=rtl grow)"), // the direction alone from the third
    };
    auto templateOf = [](const QString& language, const QStringList& items, bool total) {
        return QStringLiteral("norvanta-report 1\npage A4 margins=10\nlanguage %1\ndata db height=6\n  %2\n"
                              "pagefooter height=8\n  text 0,1,190,6 \"Page [Page]%3\" align=center\n")
            .arg(language, items.join(QStringLiteral("\n  ")), total ? QStringLiteral(" of [TotalPages]") : QString());
    };
    // The data band's text items of each print, in order.
    struct Pages : report::PageSink {
        QMap<int, QList<PreparedItem>> byLine;
        qint64 inFile = 0;
        void begin(const report::PreparedReport&) override { byLine.clear(); }
        void page(const report::PreparedPage& page) override
        {
            for (const PreparedItem& item : page.items) {
                if (item.kind == PreparedItem::Kind::Text && item.band == BandKind::Data) {
                    byLine[item.sourceLine].append(item);
                }
            }
            inFile = std::max(inFile, report::heldTextLayouts().logBytesInFile);
        }
    };
    struct SmallLimits {
        SmallLimits() { report::setTextLayoutLimits({2048, 16}); }
        ~SmallLimits() { report::setTextLayoutLimits({}); }
    } smallLimits;
    for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        report::Report all(parseTemplate(templateOf(language, prints, true)));
        all.setDataSet(QStringLiteral("db"), &db);
        Pages counted;
        ASSERT_EQ(all.prepare(counted).passes, 2);
        EXPECT_GT(counted.inFile, 100000);
        ASSERT_EQ(counted.byLine.size(), prints.size());
        int shaped = 0;
        int wrapped = 0;
        for (int k = 0; k < prints.size(); ++k) {
            SCOPED_TRACE(prints[k].toStdString());
            report::Report alone(parseTemplate(templateOf(language, {prints[k]}, false)));
            alone.setDataSet(QStringLiteral("db"), &db);
            Pages single;
            ASSERT_EQ(alone.prepare(single).passes, 1);
            ASSERT_EQ(single.byLine.size(), 1);
            const QList<PreparedItem>& a = counted.byLine[counted.byLine.keys()[k]];
            const QList<PreparedItem>& b = single.byLine.first();
            ASSERT_EQ(a.size(), b.size());
            for (qsizetype i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].text, b[i].text);
                ASSERT_EQ(a[i].rect.size(), b[i].rect.size()) << a[i].text.toStdString();
                ASSERT_EQ(a[i].rightToLeft, b[i].rightToLeft);
                ASSERT_EQ(bool(a[i].shaped), bool(b[i].shaped)) << a[i].text.toStdString();
                if (!a[i].shaped) {
                    ++wrapped;
                    continue;
                }
                ++shaped;
                ASSERT_NO_FATAL_FAILURE(ExpectSameShape(*a[i].shaped, *b[i].shaped, a[i].text));
            }
        }
        EXPECT_GT(shaped, 4 * 420 / 2);
        EXPECT_GT(wrapped, 20);
    }
}

TEST(ReportLayout, EmptyDataSetPrintsTheTableHeadOnly)
{
    report::MemoryDataSet empty({QStringLiteral("Voucher_id"), QStringLiteral("User_name"), QStringLiteral("Remarks"),
                                 QStringLiteral("Credits")});
    report::Report rep(parseTemplate(QString::fromUtf8(kTabular)));
    rep.setDataSet(QStringLiteral("db"), &empty);
    const auto out = rep.prepare();
    ASSERT_EQ(out.pageCount(), 1);
    EXPECT_EQ(textsOf(out.pages[0], BandKind::Header), (QStringList{QStringLiteral("No."), QStringLiteral("Remarks"), QStringLiteral("Amount")}));
    EXPECT_TRUE(textsOf(out.pages[0], BandKind::Data).isEmpty());
    EXPECT_TRUE(textsOf(out.pages[0], BandKind::Footer).isEmpty());
    EXPECT_EQ(textsOf(out.pages[0], BandKind::PageFooter), QStringList{QStringLiteral("Page 1 of 1")});
}

TEST(ReportLayout, BilingualDocumentRightToLeftArabicLeftToRightEnglish)
{
    const char* text = R"T(norvanta-report 1
page A4 margins=10
language ar
title height=20
  text 0,0,190,8 "عقد إيجار رقم [db.Contract_id]"
  text 0,10,190,8 "Rent contract No. [db.Contract_id]" dir=ltr
table db height=7
  column Contract_id width=30 title="رقم العقد|Contract"
  column CustomerNameA width=80 title="العميل|Customer"
  column Plate_id width=40 title="اللوحة|Plate"
)T";
    report::MemoryDataSet db({QStringLiteral("Contract_id"), QStringLiteral("CustomerNameA"), QStringLiteral("Plate_id")});
    db.addRow({Value(qint64(1045)), Value(QStringLiteral("شركة الخليج")), Value(QStringLiteral("ABC-123"))});

    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setDataSet(QStringLiteral("db"), &db);
    const auto arabic = rep.prepare();
    ASSERT_EQ(arabic.pageCount(), 1);
    const auto& page = arabic.pages[0];

    const PreparedItem* ar = page.findText(QStringLiteral("عقد إيجار رقم 1045"));
    const PreparedItem* en = page.findText(QStringLiteral("Rent contract No. 1045"));
    ASSERT_TRUE(ar && en) << dump(page).toStdString();
    EXPECT_TRUE(ar->rightToLeft);
    EXPECT_EQ(ar->alignment, Qt::AlignRight | Qt::AlignAbsolute);
    EXPECT_FALSE(en->rightToLeft);
    EXPECT_EQ(en->alignment, Qt::AlignLeft | Qt::AlignAbsolute);

    // The first column stands at the right edge of an Arabic page.
    const PreparedItem* c1 = page.findText(QStringLiteral("رقم العقد"));
    const PreparedItem* c2 = page.findText(QStringLiteral("العميل"));
    const PreparedItem* c3 = page.findText(QStringLiteral("اللوحة"));
    ASSERT_TRUE(c1 && c2 && c3);
    EXPECT_GT(c1->rect.left(), c2->rect.left());
    EXPECT_GT(c2->rect.left(), c3->rect.left());
    EXPECT_NEAR(c1->rect.right(), 200 - 0.5, 0.01);

    // The same template for English: columns from the left, English titles, mirrored objects.
    rep.setTemplate(rep.reportTemplate().mirrored());
    const auto english = rep.prepare();
    const auto& epage = english.pages[0];
    const PreparedItem* e1 = epage.findText(QStringLiteral("Contract"));
    const PreparedItem* e2 = epage.findText(QStringLiteral("Customer"));
    const PreparedItem* e3 = epage.findText(QStringLiteral("Plate"));
    ASSERT_TRUE(e1 && e2 && e3) << dump(epage).toStdString();
    EXPECT_LT(e1->rect.left(), e2->rect.left());
    EXPECT_LT(e2->rect.left(), e3->rect.left());
    EXPECT_NEAR(e1->rect.left(), 10 + 0.5, 0.01);
    const PreparedItem* enMirrored = epage.findText(QStringLiteral("Rent contract No. 1045"));
    ASSERT_TRUE(enMirrored);
    EXPECT_TRUE(enMirrored->rightToLeft);
    const PreparedItem* arMirrored = epage.findText(QStringLiteral("عقد إيجار رقم 1045"));
    ASSERT_TRUE(arMirrored);
    EXPECT_FALSE(arMirrored->rightToLeft);
}

// Right-to-left text must be painted against the right edge: Qt takes AlignRight for
// the leading edge of right-to-left text unless AlignAbsolute says otherwise.
TEST(ReportLayout, ArabicTextIsPaintedAgainstTheRightEdge)
{
    const char* text = R"T(norvanta-report 1
page 120x40 margins=0
language ar
title height=30
  text 0,0,120,10 "الإجمالي"
  text 0,15,120,10 "Total" dir=ltr
)T";
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    const auto out = rep.prepare();
    const QImage image = report::renderPage(out.pages[0], 200);
    const double dpmm = 200 / 25.4;
    auto inkColumns = [&](double topMm, double bottomMm) {
        int minX = image.width();
        int maxX = -1;
        for (int y = int(topMm * dpmm); y < int(bottomMm * dpmm); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        return std::make_pair(minX / dpmm, maxX / dpmm);
    };
    const auto arabic = inkColumns(0, 10);
    const auto english = inkColumns(15, 25);
    EXPECT_GT(arabic.first, 80) << "Arabic ink starts at " << arabic.first << " mm";
    EXPECT_GT(arabic.second, 110);
    EXPECT_LT(english.second, 40) << "English ink ends at " << english.second << " mm";
    EXPECT_LT(english.first, 5);
}

TEST(ReportLayout, GrowingCellsStretchTheirRow)
{
    const char* text = R"T(norvanta-report 1
page A5 margins=10
language en
table db height=6
  column Item_id width=20 title="No.|No."
  column Remarks width=60 title="Remarks|Remarks"
)T";
    report::MemoryDataSet db({QStringLiteral("Item_id"), QStringLiteral("Remarks")});
    db.addRow({Value(qint64(1)), Value(QStringLiteral("short"))});
    db.addRow({Value(qint64(2)), Value(QStringLiteral("a remark long enough to need three or four lines in a cell of sixty millimetres"))});
    db.addRow({Value(qint64(3)), Value(QStringLiteral("after"))});
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setDataSet(QStringLiteral("db"), &db);
    const auto page = rep.prepare().pages[0];

    QList<QRectF> boxes;
    for (const auto& item : page.items) {
        if (item.kind == PreparedItem::Kind::Box && item.band == BandKind::Data) {
            boxes.append(item.rect);
        }
    }
    ASSERT_EQ(boxes.size(), 6);
    EXPECT_NEAR(boxes[0].height(), 6, 1e-6);
    EXPECT_GT(boxes[3].height(), 12);   // the long remark's row
    EXPECT_NEAR(boxes[2].height(), boxes[3].height(), 1e-6) << "both cells of a row share its height";
    EXPECT_NEAR(boxes[4].top(), boxes[3].bottom(), 1e-6) << "the next row starts below the grown one";
    EXPECT_GE(textsOf(page, BandKind::Data).size(), 3 + 3);
}

TEST(ReportLayout, SeveralDataBandsPrintInOrderWithTheirOwnHeadersAndFooters)
{
    const char* text = R"T(norvanta-report 1
page A4 margins=10
language en
data db1 height=8
  text 0,0,190,8 "Contract [db1.Contract_id] of [db1.CustomerNameE]"
header db2 height=6
  text 0,0,190,6 "Damages"
data db2 height=6
  text 0,0,100,6 "[db2.FailureNameE]"
  text 100,0,50,6 "[db2.Cost * db2.Qty]" format=money
footer db2 height=6
  text 0,0,100,6 "[Count()] damages, Line of last: [Line]"
  text 100,0,50,6 "[Sum(db2.Cost * db2.Qty)]" format=money
header db3 height=6
  text 0,0,190,6 "Vouchers"
data db3 height=6
  text 0,0,190,6 "[db3.Voucher_id]"
summary height=6
  text 0,0,190,6 "[Count(db2)] / [Count(db3)]"
)T";
    report::MemoryDataSet db1({QStringLiteral("Contract_id"), QStringLiteral("CustomerNameE")});
    db1.addRow({Value(qint64(7)), Value(QStringLiteral("Gulf Foods"))});
    report::MemoryDataSet db2({QStringLiteral("FailureNameE"), QStringLiteral("Cost"), QStringLiteral("Qty")});
    db2.addRow({Value(QStringLiteral("Mirror")), Value(Currency::fromRaw(1234500)), Value(Currency(2))});
    db2.addRow({Value(QStringLiteral("Tyre")), Value(Currency(300)), Value(Currency::fromRaw(5000))});
    report::MemoryDataSet db3({QStringLiteral("Voucher_id")});   // no rows: header hidden

    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setDataSet(QStringLiteral("db1"), &db1);
    rep.setDataSet(QStringLiteral("DB2"), &db2);   // names are case-insensitive
    rep.setDataSet(QStringLiteral("db3"), &db3);
    const auto page = rep.prepare().pages[0];
    EXPECT_EQ(page.texts(), (QStringList{QStringLiteral("Contract 7 of Gulf Foods"), QStringLiteral("Damages"),
                                         QStringLiteral("Mirror"), QStringLiteral("246.90"), QStringLiteral("Tyre"),
                                         QStringLiteral("150.00"), QStringLiteral("2 damages, Line of last: 2"),
                                         QStringLiteral("396.90"), QStringLiteral("2 / 0")}))
        << dump(page).toStdString();
}

TEST(ReportLayout, NestedGroupsWithSumsAndCountsPerGroup)
{
    const char* text = R"T(norvanta-report 1
page A4 margins=10
language en
groupheader db on="db.User_name" height=6
  text 0,0,190,6 "[db.User_name]"
groupheader db on="[db.Type]" height=6
  text 0,0,190,6 "[db.Type] ([Count()])"
data db height=6
  text 0,0,190,6 "[db.Amount]"
groupfooter db height=6
  text 0,0,190,6 "sum [Sum(db.Amount)]"
groupfooter db height=6
  text 0,0,190,6 "sum [Sum(db.Amount)] of [Count()]"
)T";
    report::MemoryDataSet db({QStringLiteral("User_name"), QStringLiteral("Type"), QStringLiteral("Amount")});
    db.addRow({Value(QStringLiteral("A")), Value(QStringLiteral("cash")), Value(qint64(1))});
    db.addRow({Value(QStringLiteral("A")), Value(QStringLiteral("cash")), Value(qint64(2))});
    db.addRow({Value(QStringLiteral("A")), Value(QStringLiteral("card")), Value(qint64(4))});
    db.addRow({Value(QStringLiteral("B")), Value(QStringLiteral("card")), Value(qint64(8))});
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setDataSet(QStringLiteral("db"), &db);
    const auto page = rep.prepare().pages[0];
    EXPECT_EQ(page.texts(), (QStringList{QStringLiteral("A"), QStringLiteral("cash (2)"), QStringLiteral("1"),
                                         QStringLiteral("2"), QStringLiteral("sum 3"), QStringLiteral("card (1)"),
                                         QStringLiteral("4"), QStringLiteral("sum 4"), QStringLiteral("sum 7 of 3"),
                                         QStringLiteral("B"), QStringLiteral("card (1)"), QStringLiteral("8"),
                                         QStringLiteral("sum 8"), QStringLiteral("sum 8 of 1")}))
        << dump(page).toStdString();
}

// Variables are values: whatever a firm name holds prints as it is, quotes and brackets
// included, and is never read as an expression.
TEST(ReportLayout, VariablesPrintAsTheyAreAndKeepTheirTypes)
{
    const char* text = R"T(norvanta-report 1
page A5 margins=10
language en
variable UserName "All users"
title height=40
  text 0,0,120,6 "[FirmName]"
  text 0,6,120,6 "[UserName]"
  text 0,12,120,6 "[CurC - CurD]" format=money
  text 0,18,120,6 "[TimeNow]" format=time
  text 0,24,120,6 "[IIF(PrevC < 0, 'owes', 'has')] [Money(PrevC)]"
)T";
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setVariable(QStringLiteral("FirmName"), Value(QStringLiteral("Ali's [Page] 'x' \" ]")));
    rep.setVariable(QStringLiteral("curc"), Value(Currency::fromRaw(100001)));
    rep.setVariable(QStringLiteral("CurD"), Value(Currency::fromRaw(1)));
    rep.setVariable(QStringLiteral("TimeNow"), Value(qint64(905)));
    rep.setVariable(QStringLiteral("PrevC"), Value(Currency(-1250)));
    const auto page = rep.prepare().pages[0];
    EXPECT_EQ(page.texts(), (QStringList{QStringLiteral("Ali's [Page] 'x' \" ]"), QStringLiteral("All users"),
                                         QStringLiteral("10.00"), QStringLiteral("9:05"), QStringLiteral("owes -1,250.00")}));
}

// Errors name the template line and what is wrong; nothing is printed.
TEST(ReportLayout, UnknownNamesAreClearErrors)
{
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"title height=6\n  text 0,0,50,6 \"[db.Nme]\"", "test.nrt:4: data set \"db\" has no field \"Nme\""},
        {"title height=6\n  text 0,0,50,6 \"[FirmNme]\"", "test.nrt:4: unknown variable \"FirmNme\""},
        {"data dbz height=6\n  text 0,0,50,6 \"x\"", "test.nrt:3: data set \"dbz\" is not bound to the report"},
        {"title height=6\n  text 0,0,50,6 \"[Sum(1)]\"", "test.nrt:4: Sum needs a data set here"},
        {"title height=6\n  image 0,0,50,6 file=\"no-such-logo.png\"", "test.nrt:4: cannot read the picture"},
    };
    report::MemoryDataSet db({QStringLiteral("Name")});
    db.addRow({Value(QStringLiteral("x"))});
    for (const Case& c : cases) {
        report::Report rep(parseTemplate(QStringLiteral("norvanta-report 1\nlanguage en\n") + QString::fromUtf8(c.body)));
        rep.setDataSet(QStringLiteral("db"), &db);
        try {
            rep.prepare();
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
}

// Contract documents print each date in both calendars; a stored date may be either.
TEST(ReportLayout, HijriAndGregorianDatesSideBySide)
{
    const char* text = R"T(norvanta-report 1
page A4 margins=10
language ar
table db height=7
  column "[IntDate(db.D)]" width=30 title="كما حفظ|Stored"
  column "[Gregorian(db.D)]" width=30 title="ميلادي|Gregorian"
  column "[Hijri(db.D)]" width=30 title="هجري|Hijri"
  column "[db.D]" width=30 title="نص|Text" format=hijri
  column "[TimeText(db.T, 1)]" width=30 title="الوقت|Time"
summary height=20
  text 0,0,190,7 "[IntDateLong(20240301)]"
  text 0,7,190,7 "[IntDateLong(14450901)]"
  text 0,14,190,7 "[IntDateLong(0)]."
)T";
    report::MemoryDataSet db({QStringLiteral("D"), QStringLiteral("T")});
    db.addRow({Value(qint64(20240301)), Value(qint64(905))});
    db.addRow({Value(qint64(14450820)), Value(qint64(1430))});
    db.addRow({Value(qint64(20230719)), Value(qint64(0))});
    db.addRow({Value(), Value()});
    report::Report rep(parseTemplate(QString::fromUtf8(text)));
    rep.setDataSet(QStringLiteral("db"), &db);
    const auto page = rep.prepare().pages[0];
    // Whatever calendar a date is stored in, both forms come from the library's conversion.
    const auto d = [](int date) { return IntDateToStr(date); };
    const QString march1Hijri = d(ConvertCalendar(20240301));
    const QString hijriAsGregorian = d(ConvertCalendar(14450820));
    const QString july19Hijri = d(ConvertCalendar(20230719));
    EXPECT_TRUE(march1Hijri.endsWith(QLatin1String("-08-1445"))) << march1Hijri.toStdString();
    EXPECT_EQ(textsOf(page, BandKind::Data),
              (QStringList{QStringLiteral("01-03-2024"), QStringLiteral("01-03-2024"), march1Hijri, march1Hijri,
                           QStringLiteral("9:05 ص"),
                           QStringLiteral("20-08-1445"), hijriAsGregorian, QStringLiteral("20-08-1445"),
                           QStringLiteral("20-08-1445"), QStringLiteral("2:30 م"),
                           QStringLiteral("19-07-2023"), QStringLiteral("19-07-2023"), july19Hijri, july19Hijri,
                           QStringLiteral("12:00 ص"),
                           // A row without a date prints none in any of its forms.
                           QStringLiteral("12:00 ص")}))
        << dump(page).toStdString();
    // The Gregorian column stands left of the stored one on an Arabic page, the Hijri left of both.
    const auto stored = page.findAll(QStringLiteral("01-03-2024"));
    ASSERT_GE(stored.size(), 2);
    EXPECT_GT(stored[0]->rect.left(), stored[1]->rect.left());

    const QStringList longDates = textsOf(page, BandKind::Summary);
    ASSERT_EQ(longDates.size(), 3) << longDates.join(u'|').toStdString();
    EXPECT_TRUE(longDates[0].contains(QStringLiteral("2024")) && longDates[0].contains(QStringLiteral(" 1 ")))
        << longDates[0].toStdString();
    EXPECT_TRUE(longDates[1].contains(QStringLiteral("1445"))) << longDates[1].toStdString();
    EXPECT_EQ(longDates[2], QStringLiteral("."));   // no date: nothing before the full stop
}

// A date, a phone number or a negative amount inside Arabic text is painted in the order
// it was written; without isolation the bidirectional algorithm shows "2024-03-01".
TEST(ReportLayout, NumbersWithSeparatorsKeepTheirWrittenOrderInArabicLines)
{
    struct Case {
        const char* text;
        const char* first;   // must stand left of `last` when painted
        const char* last;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"تاريخ العقد: 01-03-2024", "01-", "2024", Qt::RightToLeft},
        {"هاتف: 011-4567890 فاكس", "011", "4567890", Qt::RightToLeft},
        {"الرصيد -1,250.50 ريال", "-", "50", Qt::RightToLeft},
        {"الوقت 2:30 م", "2:", "30", Qt::RightToLeft},
        // An Arabic text in a left-to-right object (a template printed in its other language).
        {"تاريخ العقد: 01-03-2024", "01-", "2024", Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString painted = report::isolateNumbers(text);
        QTextLayout layout(painted, report::makeFont(report::FontSpec{report::FontSpec::defaultFamilies()}));
        QTextOption option;
        option.setTextDirection(c.direction);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        // The left edge of a character of a left-to-right run is its cursor position.
        const qsizetype first = painted.indexOf(QString::fromUtf8(c.first));
        const qsizetype last = painted.lastIndexOf(QString::fromUtf8(c.last));
        EXPECT_LT(line.cursorToX(int(first) + 1), line.cursorToX(int(last) + 1)) << c.text;
    }
    EXPECT_EQ(report::isolateNumbers(QStringLiteral("No. 12 and 3.5")),
              QStringLiteral("No. 12 and \u20663.5\u2069"));
    EXPECT_EQ(report::isolateNumbers(QStringLiteral("ABC-123")), QStringLiteral("ABC-123"));
    // A percent sign goes with its number.
    EXPECT_EQ(report::isolateNumbers(QString::fromUtf8("خصم -2.5% و 3.5٪")),
              QString::fromUtf8("خصم \u2066-2.5%\u2069 و \u20663.5٪\u2069"));
}

// An English name printed in an Arabic layout (a table cell, a field of a document) keeps its
// written order: without isolation the full stop of "Gulf Trading Co." takes the line's
// direction and reads ".Gulf Trading Co", an opening bracket turns to the far side.
TEST(ReportLayout, LatinNameInRightToLeftLayoutKeepsItsPunctuationWhereWritten)
{
    const char* tpl = R"T(norvanta-report 1
page A4 margins=10
language ar
title height=10
  text 0,0,190,8 "العميل"
table db height=7
  column Name_e width=80 title="الاسم|Name"
)T";
    struct Case {
        const char* name;
        int left;    // index in the name of the character that must stand left of...
        int right;   // ...this one when painted
    } cases[] = {
        {"Gulf Trading", 0, 11},
        {"Gulf Trading Co.", 14, 15},   // "o" before "."
        {"(Gulf) Ltd.", 0, 1},          // "(" before "G"
        {"Gulf (Ltd.)", 9, 10},         // "." before ")"
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        report::MemoryDataSet db({QStringLiteral("Name_e")});
        db.addRow({Value(name)});
        report::Report rep(parseTemplate(QString::fromUtf8(tpl)));
        rep.setDataSet(QStringLiteral("db"), &db);
        const report::PreparedReport out = rep.prepare();
        ASSERT_EQ(out.pageCount(), 1);
        const PreparedItem* item = out.pages[0].findText(name);
        ASSERT_NE(item, nullptr) << dump(out.pages[0]).toStdString();
        ASSERT_TRUE(item->rightToLeft) << c.name;

        const QString painted = report::paintedText(item->text, item->rightToLeft);
        QTextLayout layout(painted, report::makeFont(item->font));
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        // Where the glyph of each character is painted.
        const int at = int(painted.indexOf(name));
        ASSERT_GE(at, 0);
        const auto xOf = [&](int index) {
            const QList<QGlyphRun> runs = line.glyphRuns(at + index, 1);
            return runs.isEmpty() || runs[0].positions().isEmpty() ? -1.0 : runs[0].positions()[0].x();
        };
        EXPECT_LT(xOf(c.left), xOf(c.right)) << c.name;
    }
    // An Arabic text and a bare amount keep their own treatment.
    EXPECT_EQ(report::paintedText(QStringLiteral("-12.50"), true), QStringLiteral("\u2066-12.50\u2069"));
    EXPECT_EQ(report::paintedText(QStringLiteral("Gulf Co."), false), QStringLiteral("Gulf Co."));
}

TEST(ReportLayout, TheDesignViewLaysABandOutAsTheReportDoesWithItsExpressionsShowing)
{
    // A band of constant texts, frames, fills and lines: the designer's view is the printed
    // band, item for item (the page puts it inside the margins).
    const report::Template fixed = parseTemplate(QStringLiteral(R"T(norvanta-report 1
page A5 landscape margins=12,8,12,8
language ar
title height=30
  text 0,0,186,9 "عقد تأجير شاحنة" size=15 bold align=center
  text 150,10,36,6 "رقم العقد" fill=#eeeeee frame=all valign=middle
  text 0,10,60,6 "Contract no. 12-03-2024" dir=ltr align=left frame=lb framewidth=0.4
  line 0,18,186,18 width=0.4
  rect 10,20,30,8 frame=lt fill=#f0f0f0
  text 60,20,40,12 "سطر أول طويل يلتف على السطر الثاني" grow
)T"));
    const report::PreparedReport printed = report::Report(fixed).prepare();
    const QList<PreparedItem> design = report::designBandItems(fixed, fixed.bands[0]);
    const QList<PreparedItem>& page = printed.pages[0].items;
    ASSERT_EQ(design.size(), page.size());
    for (int i = 0; i < design.size(); ++i) {
        SCOPED_TRACE(page[i].text.toStdString() + " line " + std::to_string(page[i].sourceLine));
        EXPECT_EQ(design[i].kind, page[i].kind);
        EXPECT_EQ(design[i].rect.translated(12, 8), page[i].rect);
        EXPECT_EQ(design[i].line.translated(12, 8), page[i].line);
        EXPECT_EQ(design[i].text, page[i].text);
        EXPECT_EQ(design[i].alignment, page[i].alignment);
        EXPECT_EQ(design[i].rightToLeft, page[i].rightToLeft);
        EXPECT_EQ(design[i].frame.left, page[i].frame.left);
        EXPECT_EQ(design[i].fill, page[i].fill);
    }

    // Texts show what they print from; a band keeps its height (no grow); a check shows its
    // tick; a picture that cannot be read is a grey box naming it, where printing stops.
    const report::Template live = parseTemplate(QStringLiteral(R"T(norvanta-report 1
language en
title height=12
  text 0,0,60,6 "No. [db1.Contract_id] of [[draft]]" grow
  text 60,0,60,6 "[Sum(db2.Amount)]" format=money
  check 120,0,4,4 "[db1.Is_active]"
  image 130,0,30,10 file="missing-logo.png"
  qr 165,0,12,12 "[FirmName]"
table db2 height=6
  column Amount width=40 title="المبلغ|Amount" sum
)T"));
    const QList<PreparedItem> shown = report::designBandItems(live, live.bands[0]);
    QStringList texts;
    int ticks = 0;
    int boxes = 0;
    for (const PreparedItem& item : shown) {
        texts << (item.kind == PreparedItem::Kind::Text ? item.text : QString());
        ticks += item.kind == PreparedItem::Kind::Line ? 1 : 0;
        boxes += item.kind == PreparedItem::Kind::Box && item.fill.isValid() ? 1 : 0;
        EXPECT_LE(item.rect.bottom(), 12.001) << item.text.toStdString();
    }
    texts.removeAll(QString());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("No. [db1.Contract_id] of [draft]"), QStringLiteral("[Sum(db2.Amount)]"),
                                  QStringLiteral("missing-logo.png")}));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(boxes, 1);
    const auto qr = std::find_if(shown.begin(), shown.end(), [](const PreparedItem& i) { return i.kind == PreparedItem::Kind::Qr; });
    ASSERT_NE(qr, shown.end());
    EXPECT_EQ(qr->text, QStringLiteral("[FirmName]"));
    EXPECT_THROW(report::Report(live).prepare(), EReportError);

    // A table's bands as it prints them: titles, the row, the totals; the row shows its field.
    const QList<report::Band> table = report::tableBands(live, 0);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(report::designBandItems(live, table[1]).last().text, QStringLiteral("[db2.Amount]"));
    EXPECT_EQ(report::designBandItems(live, table[2]).last().text, QStringLiteral("[Sum(db2.Amount)]"));
}
