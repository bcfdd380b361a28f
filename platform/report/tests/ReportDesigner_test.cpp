// The designer window over its document: the mouse and the keys move, resize, place and
// select objects; the clipboard copies them; a broken file opens in its text with the
// error; the preview prepares the edited template with the report's data; and pictures
// of the designer on the rent contract in both languages.

#include "ReportDesigner.h"
#include "ReportError.h"
#include "ReportTestUtil.h"
#include "T11_Routines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace reporttest;
using report::ReportDesigner;
using report::Value;

namespace {

const char* const kSlip = R"T(norvanta-report 1
page A5 landscape margins=10
language en
title height=20
  text 0,0,60,8 "[FirmName]" size=12 bold
  text 100,0,40,8 "Receipt" align=right
data db height=6
  text 0,0,50,6 "[db.Name]"
  text 60,0,30,6 "[db.Amount]" format=money
)T";

QString writeTemplate(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace

namespace ReportDesigner_test {

class Designer : public ::testing::Test {
protected:
    void SetUp() override { SetApplicationBiDiMode(bdLeftToRight); }
    void TearDown() override
    {
        designer.reset();
        SetApplicationBiDiMode(bdLeftToRight);
    }
    // The designer on the slip, shown.
    ReportDesigner& OpenSlip()
    {
        designer = std::make_unique<ReportDesigner>(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip));
        designer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(designer.get()));
        return *designer;
    }
    // A drag with the left button, in one move.
    static void drag(QWidget* canvas, QPoint from, QPoint to)
    {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }
    QTemporaryDir dir;
    std::unique_ptr<ReportDesigner> designer;
};

} // namespace ReportDesigner_test

using ReportDesigner_test::Designer;

TEST_F(Designer, MouseAndKeysMoveResizeAndPlaceObjects)
{
    ReportDesigner& d = OpenSlip();
    QWidget* canvas = d.canvas();
    report::DesignDocument& doc = d.document();
    const int firm = lineWith(doc, QStringLiteral("[FirmName]"));
    const int receipt = lineWith(doc, QStringLiteral("Receipt"));

    // A click selects; arrows move by the grid in one undo step; Shift+arrows resize.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(firm));
    EXPECT_EQ(d.selection(), QList<int>{firm});
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(2, 1, 60, 8));
    EXPECT_EQ(doc.undoStack()->count(), 1);
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(2, 1, 59, 8));
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(0, 0, 60, 8));

    // A drag moves the object, snapped to the grid.
    const double ppm = canvas->logicalDpiX() / 25.4;
    const QPoint from = d.canvasPosition(receipt);
    const QPoint to = from + QPoint(int(10.3 * ppm), int(5.2 * ppm));
    drag(canvas, from, to);
    EXPECT_EQ(doc.itemAt(receipt)->rect, QRectF(110, 5, 40, 8));

    // Ctrl+click adds to the selection; Delete removes both in one step.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(firm));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, d.canvasPosition(receipt));
    EXPECT_EQ(d.selection(), (QList<int>{firm, receipt}));
    d.copy();
    d.deleteSelection();
    EXPECT_EQ(doc.layout().bands[0].items.size(), 0);
    // Pasted into the band chosen, two millimetres off.
    d.select({doc.lineOf(doc.layout().bands[0])});
    d.paste();
    ASSERT_EQ(doc.layout().bands[0].items.size(), 2);
    EXPECT_EQ(doc.layout().bands[0].items[0].rect, QRectF(2, 2, 60, 8));

    // The palette places a new object where the band is clicked.
    const int dataBand = doc.lineOf(doc.layout().bands[1]);
    d.arm(QStringLiteral("rect 0,0,20,4"));
    const QPoint band = d.canvasPosition(dataBand) + QPoint(int(40 * ppm), int(5 * ppm));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, band);
    ASSERT_EQ(doc.layout().bands[1].items.size(), 3);
    const report::Item& placed = doc.layout().bands[1].items.last();
    EXPECT_EQ(placed.kind, report::Item::Kind::Rect);
    EXPECT_EQ(d.selection(), QList<int>{doc.lineOf(placed)});
    EXPECT_NEAR(placed.rect.top(), 2, 1.01);
}

TEST_F(Designer, HandlesResizeAnObjectAndTheBandsEdgeItsHeight)
{
    ReportDesigner& d = OpenSlip();
    QWidget* canvas = d.canvas();
    report::DesignDocument& doc = d.document();
    const double ppm = canvas->logicalDpiX() / 25.4;
    const auto px = [ppm](double mmX, double mmY) { return QPoint(int(std::lround(mmX * ppm)), int(std::lround(mmY * ppm))); };
    struct Case {
        const char* name;
        QPointF grip;    // mm from the object's centre
        QPointF by;      // mm
        QRectF expected;
    };
    const Case cases[] = {
        {"bottom-right corner, snapped", {20, 4}, {5.2, 3.1}, {100, 0, 45, 11}},
        {"left edge", {-20, 0}, {-9.8, 0.4}, {90, 0, 50, 8}},
        {"top edge cannot pass the bottom", {0, -4}, {0, 30}, {100, 8, 40, 0}},
    };
    const int receipt = lineWith(doc, QStringLiteral("Receipt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(receipt));
        ASSERT_EQ(d.selection(), QList<int>{receipt});
        const QPoint grip = d.canvasPosition(receipt) + px(c.grip.x(), c.grip.y());
        drag(canvas, grip, grip + px(c.by.x(), c.by.y()));
        EXPECT_EQ(doc.itemAt(receipt)->rect, c.expected);
        doc.undoStack()->undo();
        EXPECT_EQ(doc.itemAt(receipt)->rect, QRectF(100, 0, 40, 8));
    }

    // The bottom edge of a band sets its height, on the grid.
    const int title = doc.lineOf(doc.layout().bands[0]);
    const QPoint edge = d.canvasPosition(title) + px(30, 2.5 + 20);
    drag(canvas, edge, edge + px(0, 4.4));
    EXPECT_DOUBLE_EQ(doc.layout().bands[0].height, 24);
    EXPECT_EQ(doc.statement(title), QStringLiteral("title height=24"));
}

TEST_F(Designer, ThePropertyPanelWritesTheSelectedObjects)
{
    ReportDesigner& d = OpenSlip();
    report::DesignDocument& doc = d.document();
    const int amount = lineWith(doc, QStringLiteral("[db.Amount]"));
    d.select({amount});
    auto* content = d.findChild<QLineEdit*>(QStringLiteral("content"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), QStringLiteral("[db.Amount]"));
    content->setText(QStringLiteral("SAR [db.Amount]"));
    emit content->editingFinished();
    EXPECT_EQ(doc.statement(amount), QStringLiteral("  text 60,0,30,6 \"SAR [db.Amount]\" format=money"));
    QApplication::processEvents();
    auto* bold = d.findChild<QWidget*>(QStringLiteral("properties"))->findChild<QAbstractButton*>(QStringLiteral("bold"));
    ASSERT_TRUE(bold);
    bold->click();
    EXPECT_TRUE(doc.itemAt(amount)->font.bold);

    // With nothing selected the panel is the page's: A4 portrait in place of A5 landscape.
    d.select({});
    QApplication::processEvents();
    auto* size = d.findChild<QWidget*>(QStringLiteral("properties"))->findChild<QComboBox*>(QStringLiteral("pagesize"));
    auto* orientation = d.findChild<QWidget*>(QStringLiteral("properties"))->findChild<QComboBox*>(QStringLiteral("orientation"));
    ASSERT_TRUE(size && orientation);
    EXPECT_EQ(size->currentText(), QStringLiteral("A5"));
    orientation->setCurrentIndex(0);
    size->setCurrentIndex(size->findText(QStringLiteral("A4")));
    emit size->activated(size->currentIndex());
    EXPECT_EQ(doc.layout().page.size, QSizeF(210, 297));
    EXPECT_TRUE(doc.lines().contains(QStringLiteral("page A4 portrait margins=10")));
}

TEST_F(Designer, ABrokenFileOpensInItsTextWithTheErrorAndIsKept)
{
    const QByteArray broken = "norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"[db.Name\"\n";
    const QString path = writeTemplate(dir, QStringLiteral("bad.nrt"), broken);
    ReportDesigner d(path);
    EXPECT_FALSE(d.document().valid());
    auto* source = d.findChild<QPlainTextEdit*>(QStringLiteral("source"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isVisibleTo(&d));
    EXPECT_EQ(source->textCursor().blockNumber(), 2);   // the error's line
    EXPECT_FALSE(d.save());
    EXPECT_THROW(d.prepared(), EReportError);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), broken);
}

TEST_F(Designer, ThePreviewPreparesTheEditedTemplateWithTheReportsData)
{
    report::Report data;
    report::MemoryDataSet rows({QStringLiteral("Name"), QStringLiteral("Amount")});
    rows.addRow({Value(QStringLiteral("Ahmad")), Value(Currency::fromRaw(1250000))});
    data.setDataSet(QStringLiteral("db"), &rows);
    data.setVariable(QStringLiteral("FirmName"), Value(QStringLiteral("Gulf Trucks")));
    ReportDesigner d(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip), &data);
    EXPECT_EQ(d.fieldNames(QStringLiteral("db")), (QStringList{QStringLiteral("Name"), QStringLiteral("Amount")}));
    EXPECT_TRUE(d.variableNames().contains(QStringLiteral("FirmName")));
    ASSERT_TRUE(d.document().setAttribute({lineWith(d.document(), QStringLiteral("[db.Name]"))}, QStringLiteral("size"), QStringLiteral("14"),
                                          QStringLiteral("Size")));
    const report::PreparedReport pages = d.prepared();
    ASSERT_EQ(pages.pageCount(), 1);
    EXPECT_EQ(pages.pages[0].texts(), (QStringList{QStringLiteral("Gulf Trucks"), QStringLiteral("Receipt"), QStringLiteral("Ahmad"), QStringLiteral("125.00")}));
    EXPECT_DOUBLE_EQ(pages.pages[0].findText(QStringLiteral("Ahmad"))->font.size, 14);

    // Without the report's data, fields and variables print empty.
    ReportDesigner bare(d.document().path());
    EXPECT_EQ(bare.prepared().pages[0].texts(), QStringList{QStringLiteral("Receipt")});
}

TEST_F(Designer, MakesTheOtherLanguagesTemplateBesideThisOne)
{
    QByteArray arabic(kSlip);
    arabic.replace("language en", "language ar");
    ReportDesigner d(writeTemplate(dir, QStringLiteral("slip.nrt"), arabic));
    ASSERT_TRUE(d.makeOtherLanguage());
    const report::Template english = report::Template::load(dir.filePath(QStringLiteral("slip_e.nrt")));
    EXPECT_EQ(english.language, report::Language::English);
    // "Receipt" stood at 100..140 of a content width of 190.
    EXPECT_EQ(english.bands[0].items[1].rect, QRectF(50, 0, 40, 8));
    EXPECT_EQ(english.bands[0].items[1].halign, report::HAlign::Left);
    EXPECT_FALSE(d.document().modified());
}

TEST_F(Designer, PicturesOfTheRentContractInBothLanguages)
{
    const QString out = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    QDir().mkpath(out);
    for (const bool arabic : {true, false}) {
        SetApplicationBiDiMode(arabic ? bdRightToLeft : bdLeftToRight);
        const QString name = arabic ? QStringLiteral("403.nrt") : QStringLiteral("403_e.nrt");
        ReportDesigner d(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/") + name);
        ASSERT_TRUE(d.document().valid()) << d.document().error().toStdString();
        EXPECT_EQ(d.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        d.resize(1400, 900);
        d.show();
        QApplication::processEvents();
        d.select({lineWith(d.document(), QStringLiteral("[db1.Contract_id]"))});
        QApplication::processEvents();
        QApplication::processEvents();
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        EXPECT_TRUE(d.grab().toImage().save(out + QStringLiteral("designer_403_%1.png").arg(lang)));
        // Nothing selected: the page's setup and the template's variables.
        d.select({});
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().toImage().save(out + QStringLiteral("designer_403_%1_page.png").arg(lang)));
    }
}
