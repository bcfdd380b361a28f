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
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

// The bytes are on disk when this returns: the QFile goes out of scope, which flushes and closes
// it before a designer opens the path. A file already there is replaced, as WriteOnly truncates.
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

// Each test gets a fresh folder and an application set left to right, so that neither files nor a
// direction left by an earlier test change its outcome. Tests that need data or another text build
// their own designer, in the member or on the stack.
class Designer : public ::testing::Test {
protected:
    void SetUp() override { SetApplicationBiDiMode(bdLeftToRight); }
    void TearDown() override
    {
        // The window goes first, while its folder still exists and before the application's
        // direction changes under it.
        designer.reset();
        // The direction belongs to the whole process, and the test of the shipped templates ends
        // with it right to left.
        SetApplicationBiDiMode(bdLeftToRight);
    }
    // The designer on the slip, shown.
    ReportDesigner& OpenSlip()
    {
        designer = std::make_unique<ReportDesigner>(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip));
        designer->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(designer.get()));
        return *designer;
    }
    // A drag with the left button, in one move.
    static void drag(QWidget* canvas, QPoint from, QPoint to)
    {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        // Built by hand so that it names no button as its cause but holds the left one as pressed,
        // which is how a move during a drag looks to a widget.
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }
    QTemporaryDir dir;
    std::unique_ptr<ReportDesigner> designer;
};

} // namespace ReportDesigner_test

using ReportDesigner_test::Designer;

// One chain: each part starts from the document and the selection the part before has left, so the
// steps cannot change places.
TEST_F(Designer, MouseAndKeysMoveResizeAndPlaceObjects)
{
    ReportDesigner& d = OpenSlip();
    QWidget* canvas = d.canvas();
    report::DesignDocument& doc = d.document();
    // The index of its line stands for an object in the calls below; lineWith gives -1 when no
    // line holds the text.
    const int firm = lineWith(doc, QStringLiteral("[FirmName]"));
    const int receipt = lineWith(doc, QStringLiteral("Receipt"));

    // A click selects; arrows move by the grid in one undo step; Shift+arrows resize.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(firm));
    EXPECT_EQ(d.selection(), QList<int>{firm});
    // Two steps right and one down on a grid of 1 mm take the corner from 0,0 to 2,1.
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(2, 1, 60, 8));
    // Presses that follow each other on the same object join into one command; as separate ones,
    // an undo would take back a single millimetre.
    EXPECT_EQ(doc.undoStack()->count(), 1);
    // The width goes from 60 to 59 and the corner stays. The resize does not join the moves, so
    // there are now two commands.
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(2, 1, 59, 8));
    // The first undo gives the width back, the second all three moves.
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(doc.itemAt(firm)->rect, QRectF(0, 0, 60, 8));

    // A drag moves the object, snapped to the grid.
    const double ppm = canvas->logicalDpiX() / 25.4;
    // The press lands on the object's centre, away from its edges, so the drag moves it and does
    // not resize it.
    const QPoint from = d.canvasPosition(receipt);
    // At 96 dpi, 10.3 mm is cut to 38 pixels, or 10.05 mm, and 5.2 mm to 19 pixels, or 5.03 mm.
    // Snapped, the move is 10 by 5.
    const QPoint to = from + QPoint(int(10.3 * ppm), int(5.2 * ppm));
    drag(canvas, from, to);
    EXPECT_EQ(doc.itemAt(receipt)->rect, QRectF(110, 5, 40, 8));

    // Ctrl+click adds to the selection; Delete removes both in one step.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(firm));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, d.canvasPosition(receipt));
    EXPECT_EQ(d.selection(), (QList<int>{firm, receipt}));
    // Copied before the delete, as the paste below has nowhere else to take the two objects from.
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
    // The statement carries the new object's size, 20 by 4; the click that follows gives it its
    // place.
    d.arm(QStringLiteral("rect 0,0,20,4"));
    // The position of a band is the centre of the strip above it, 2.5 mm over the band's top, so 5
    // mm down is about 2.5 mm inside the band.
    const QPoint band = d.canvasPosition(dataBand) + QPoint(int(40 * ppm), int(5 * ppm));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, band);
    ASSERT_EQ(doc.layout().bands[1].items.size(), 3);
    const report::Item& placed = doc.layout().bands[1].items.last();
    EXPECT_EQ(placed.kind, report::Item::Kind::Rect);
    EXPECT_EQ(d.selection(), QList<int>{doc.lineOf(placed)});
    // One grid step of tolerance, since the rounding to pixels decides which grid line is the
    // nearest.
    EXPECT_NEAR(placed.rect.top(), 2, 1.01);
}

// Each case drags another grip of the same object and undoes it, so the cases do not build on each
// other. The last part drags the edge of the band itself.
TEST_F(Designer, HandlesResizeAnObjectAndTheBandsEdgeItsHeight)
{
    ReportDesigner& d = OpenSlip();
    QWidget* canvas = d.canvas();
    report::DesignDocument& doc = d.document();
    const double ppm = canvas->logicalDpiX() / 25.4;
    // Rounded to the nearest pixel and not cut, so that a grip or a distance is at most half a
    // pixel off.
    const auto px = [ppm](double mmX, double mmY) { return QPoint(int(std::lround(mmX * ppm)), int(std::lround(mmY * ppm))); };
    struct Case {
        const char* name;
        // The object is 40 by 8, so its edges lie 20 and 4 from the centre: {20, 4} is a corner,
        // {-20, 0} the middle of the left edge, {0, -4} the middle of the top.
        QPointF grip;    // mm from the object's centre
        QPointF by;      // mm
        QRectF expected;
    };
    // The corner gives 45.2 by 11.1, snapped to 45 by 11. The left edge goes to 90.2, snapped to
    // 90; the right one stays at 140, so the width is 50, and the 0.4 downwards has no effect. The
    // top edge would go to 30 but stops at the bottom, 8, which leaves a height of 0 and not a
    // negative one.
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
        // The next case counts from 100,0,40,8 again, so a whole drag must be one command that a
        // single undo takes back.
        doc.undoStack()->undo();
        EXPECT_EQ(doc.itemAt(receipt)->rect, QRectF(100, 0, 40, 8));
    }

    // The bottom edge of a band sets its height, on the grid.
    const int title = doc.lineOf(doc.layout().bands[0]);
    // From the strip's centre it is 2.5 mm to the band's top and 20 more to its bottom edge.
    const QPoint edge = d.canvasPosition(title) + px(30, 2.5 + 20);
    // 20 plus 4.4 is 24.4, which snaps to 24.
    drag(canvas, edge, edge + px(0, 4.4));
    EXPECT_DOUBLE_EQ(doc.layout().bands[0].height, 24);
    // Layout and text must agree: the new height is written into the band's own statement.
    EXPECT_EQ(doc.statement(title), QStringLiteral("title height=24"));
}

// The panel is worked through its widgets and the outcome read from the document. The widgets are
// found by object name, so these names have to stay as they are for the lookups to succeed.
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
    // setText does not emit editingFinished, which a line edit sends on Enter or when it loses the
    // focus, so the signal is raised by hand.
    emit content->editingFinished();
    // Just the quoted text changes; indent, place and format stay as written.
    EXPECT_EQ(doc.statement(amount), QStringLiteral("  text 60,0,30,6 \"SAR [db.Amount]\" format=money"));
    // Pending events run first and the button is then looked up afresh, so that no pointer from
    // before the edit is used.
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
    // setCurrentIndex does not emit activated, which is kept for a user's choice. It is raised
    // after both boxes are set, so that its handler finds the new size together with the new
    // orientation.
    emit size->activated(size->currentIndex());
    EXPECT_EQ(doc.layout().page.size, QSizeF(210, 297));
    // The margins were not touched in the panel and must come through unchanged.
    EXPECT_TRUE(doc.lines().contains(QStringLiteral("page A4 portrait margins=10")));
}

// Each property of the panel stands on one line of its own: no caption twice, no
// caption without its editor, whatever is selected.
TEST_F(Designer, ThePropertyPanelShowsEachPropertyOnce)
{
    ReportDesigner& d = OpenSlip();
    report::DesignDocument& doc = d.document();
    // The selections run one after another in the same window, so rows left behind by one would
    // show up as doubles in the next.
    const struct {
        const char* what;
        QList<int> lines;
    } cases[] = {
        {"a text", {lineWith(doc, QStringLiteral("[db.Amount]"))}},
        {"two texts", {lineWith(doc, QStringLiteral("[db.Name]")), lineWith(doc, QStringLiteral("[db.Amount]"))}},
        {"a band", {lineWith(doc, QStringLiteral("data db"))}},
        {"nothing (the page)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d.select(c.lines);
        QApplication::processEvents();
        // processEvents leaves deferred deletes waiting, so they are sent by hand; otherwise
        // widgets of the previous selection could still be there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* panel = d.findChild<QWidget*>(QStringLiteral("properties"));
        ASSERT_TRUE(panel);
        auto* form = qobject_cast<QFormLayout*>(panel->layout());
        ASSERT_TRUE(form);
        QStringList captions;
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            // A row that spans both columns has no label item, and one labelled by another kind of
            // widget has no caption to compare; both are passed over.
            if (!label || !qobject_cast<QLabel*>(label->widget()))
                continue;
            const QString caption = static_cast<QLabel*>(label->widget())->text();
            EXPECT_FALSE(captions.contains(caption)) << caption.toStdString();
            // A layout item can stand without a widget, as a nested layout does, hence both are
            // asked for.
            EXPECT_TRUE(field && field->widget()) << caption.toStdString() << " has no editor";
            captions << caption;
        }
        // A form without captions would pass the checks in the loop, so their number is checked
        // too.
        EXPECT_GT(captions.size(), 1);
    }
}

// A text that does not parse must not stop the window from being built. The checks go from what it
// shows to what it refuses and end with the bytes on disk.
TEST_F(Designer, ABrokenFileOpensInItsTextWithTheErrorAndIsKept)
{
    // The "[" in the third line has no "]", which makes the text fail to parse.
    const QByteArray broken = "norvanta-report 1\ntitle height=10\n  text 0,0,10,5 \"[db.Name\"\n";
    const QString path = writeTemplate(dir, QStringLiteral("bad.nrt"), broken);
    ReportDesigner d(path);
    EXPECT_FALSE(d.document().valid());
    auto* source = d.findChild<QPlainTextEdit*>(QStringLiteral("source"));
    ASSERT_TRUE(source);
    // The window is not shown, so isVisible would be false; isVisibleTo asks whether the editor
    // would appear along with its window.
    EXPECT_TRUE(source->isVisibleTo(&d));
    // Blocks count from 0, so 2 is the third line.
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
    // Rows and report are declared before the designer that is given the report's address, so both
    // outlive it.
    report::MemoryDataSet rows({QStringLiteral("Name"), QStringLiteral("Amount")});
    // Raw money counts ten-thousandths: 1250000 is 125.00.
    rows.addRow({Value(QStringLiteral("Ahmad")), Value(Currency::fromRaw(1250000))});
    data.setDataSet(QStringLiteral("db"), &rows);
    data.setVariable(QStringLiteral("FirmName"), Value(QStringLiteral("Gulf Trucks")));
    ReportDesigner d(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip), &data);
    EXPECT_EQ(d.fieldNames(QStringLiteral("db")), (QStringList{QStringLiteral("Name"), QStringLiteral("Amount")}));
    EXPECT_TRUE(d.variableNames().contains(QStringLiteral("FirmName")));
    // The change stays in memory, unsaved, so a size of 14 in the preview shows that the edited
    // document was prepared and not the file.
    ASSERT_TRUE(d.document().setAttribute({lineWith(d.document(), QStringLiteral("[db.Name]"))}, QStringLiteral("size"), QStringLiteral("14"),
                                          QStringLiteral("Size")));
    const report::PreparedReport pages = d.prepared();
    ASSERT_EQ(pages.pageCount(), 1);
    // The texts come band by band, in the order of the template's objects.
    EXPECT_EQ(pages.pages[0].texts(), (QStringList{QStringLiteral("Gulf Trucks"), QStringLiteral("Receipt"), QStringLiteral("Ahmad"), QStringLiteral("125.00")}));
    EXPECT_DOUBLE_EQ(pages.pages[0].findText(QStringLiteral("Ahmad"))->font.size, 14);

    // Without the report's data, fields and variables print empty.
    ReportDesigner bare(d.document().path());
    // The three bracketed texts leave nothing on the page, and a data set that is missing
    // altogether is no error.
    EXPECT_EQ(bare.prepared().pages[0].texts(), QStringList{QStringLiteral("Receipt")});
}

// In the Arabic interface the designer's title holds the file's name in its own order ("403_e.nrt", which
// right to left would read "e.nrt_403").
TEST_F(Designer, AnArabicTitleKeepsTheFilesNameInItsOrder)
{
    // The title is made while the window is built, so right to left is needed just for the
    // constructor; the title stays when the direction goes back.
    const TBiDiMode saved = ApplicationBiDiMode();
    SetApplicationBiDiMode(bdRightToLeft);
    ReportDesigner d(writeTemplate(dir, QStringLiteral("403_e.nrt"), kSlip));
    SetApplicationBiDiMode(saved);
    // The two characters are Unicode's left-to-right isolate and its end; what stands between them
    // is ordered apart from the Arabic around it.
    EXPECT_EQ(d.windowTitle(), QStringLiteral("مصمم التقارير - ") + QChar(0x2066) + QStringLiteral("403_e.nrt") + QChar(0x2069));
}

TEST_F(Designer, MakesTheOtherLanguagesTemplateBesideThisOne)
{
    QByteArray arabic(kSlip);
    arabic.replace("language en", "language ar");
    ReportDesigner d(writeTemplate(dir, QStringLiteral("slip.nrt"), arabic));
    // The folder has no slip_e.nrt yet, so there is nothing to replace and no question to answer;
    // an open message box would hold the test here.
    ASSERT_TRUE(d.makeOtherLanguage());
    const report::Template english = report::Template::load(dir.filePath(QStringLiteral("slip_e.nrt")));
    EXPECT_EQ(english.language, report::Language::English);
    // "Receipt" stood at 100..140 of a content width of 190.
    EXPECT_EQ(english.bands[0].items[1].rect, QRectF(50, 0, 40, 8));
    // Mirroring takes the left edge to 190 - (100 + 40) = 50 and turns right alignment into left.
    EXPECT_EQ(english.bands[0].items[1].halign, report::HAlign::Left);
    // The work goes into the other file; the open document must not count as edited.
    EXPECT_FALSE(d.document().modified());
}

// The pictures are for the eye: the test checks that they are written, not what they show. It also
// checks that the shipped template parses and that the window takes the application's direction.
TEST_F(Designer, PicturesOfTheRentContractInBothLanguages)
{
    const QString out = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    // Saving an image does not create folders, so the path must exist first.
    QDir().mkpath(out);
    for (const bool arabic : {true, false}) {
        // Set before the designer is built, so that the window is laid out in this direction from
        // the start.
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
        // The second round handles what the first may have posted, such as a new layout of the
        // panel, so that the picture shows a settled window.
        QApplication::processEvents();
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        EXPECT_TRUE(d.grab().toImage().save(out + QStringLiteral("designer_403_%1.png").arg(lang)));
        // Nothing selected: the page's setup and the template's variables.
        d.select({});
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().toImage().save(out + QStringLiteral("designer_403_%1_page.png").arg(lang)));
    }
}

namespace ReportDesigner_test {

// The next message box (a question or a warning) is answered with `button` when it opens;
// its text is kept.
class BoxAnswer {
public:
    // Has to be made before the call that opens the box. That call runs an event loop of its own
    // and returns when the box is closed, so the answer must come from a timer already running.
    explicit BoxAnswer(QMessageBox::StandardButton button) : m_button(button)
    {
        m_timer.setInterval(10);
        // The lambda holds this object's address. The timer is the last member and so is destroyed
        // first, and cannot fire on an object that is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The cast gives null both for no window and for a window of another kind, which is
            // why the two pointers are tested together next.
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (modal && !box) {
                // Not the box awaited (a preview, say): closed, so that the test goes on.
                texts << QString::fromLatin1(modal->metaObject()->className());
                // Its class name stays in texts, so a test that counts one box still notices that
                // another window opened.
                modal->close();
                return;
            }
            if (!box) {
                // No box yet: the timer runs on and looks again in 10 ms.
                return;
            }
            // The timer is not stopped by an answer, so a second box would be answered too and add
            // a second text. Tests count the texts to notice that.
            texts << box->text();
            // button() is null when the box lacks this button; it is then rejected, so that the
            // test does not hang.
            if (QAbstractButton* b = box->button(m_button)) {
                b->click();
            } else {
                box->reject();
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

// The statements of what is selected, trimmed.
QStringList selected(const ReportDesigner& d)
{
    // Statements are compared because line numbers shift when objects are reordered, pasted or
    // removed; the text tells whether the same objects are meant.
    QStringList out;
    for (const int line : d.selection()) {
        out << d.document().statement(line).trimmed();
    }
    return out;
}

// Compares the whole caption and gives null when none matches. The caption of Undo includes the
// name of the command on top of the stack, so callers pass what it shows at that moment.
QAction* toolAction(QWidget& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

} // namespace ReportDesigner_test

using ReportDesigner_test::BoxAnswer;
using ReportDesigner_test::selected;
using ReportDesigner_test::toolAction;

// Each part takes its own change back before the next begins, except the sending to back: that
// stays, and is the state compared at the end.
TEST_F(Designer, TheSelectionFollowsItsObjectsThroughUndoRedoPasteZOrderAndDelete)
{
    QByteArray text(kSlip);
    text.replace("  text 100,0,40,8 \"Receipt\" align=right\n", "  text 100,0,40,8 \"Receipt\" align=right\n  text 0,10,30,6 \"Date\"\n");
    designer = std::make_unique<ReportDesigner>(writeTemplate(dir, QStringLiteral("slip_e.nrt"), text));
    ReportDesigner& d = *designer;
    d.show();
    d.activateWindow();
    // Exposed is not enough here: Qt acts on key shortcuts in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QWidget* canvas = d.canvas();
    report::DesignDocument& doc = d.document();
    const QString receipt = QStringLiteral("text 100,0,40,8 \"Receipt\" align=right");
    const QString date = QStringLiteral("text 0,10,30,6 \"Date\"");

    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(lineWith(doc, QStringLiteral("Receipt"))));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, d.canvasPosition(lineWith(doc, QStringLiteral("Date"))));
    ASSERT_EQ(selected(d), (QStringList{receipt, date}));
    const QList<int> before = d.selection();

    // Behind the firm's name: their lines change, the selection stays on them.
    toolAction(d, QStringLiteral("Send to back"))->trigger();
    EXPECT_NE(d.selection(), before);
    EXPECT_EQ(selected(d), (QStringList{receipt, date}));
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    // Undo brings back the very line numbers, not just the same objects.
    EXPECT_EQ(d.selection(), before);
    EXPECT_EQ(selected(d), (QStringList{receipt, date}));
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(selected(d), (QStringList{receipt, date}));
    const QString sentBack = doc.text();
    EXPECT_NE(sentBack, QString::fromUtf8(text));
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(selected(d), (QStringList{QStringLiteral("text 101,0,40,8 \"Receipt\" align=right"), QStringLiteral("text 1,10,30,6 \"Date\"")}));
    // Takes the step to the right back, so that the copies below are offset from 100,0 and 0,10.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);

    // A paste selects the copies; undone, nothing is selected rather than other objects.
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(selected(d), (QStringList{QStringLiteral("text 102,2,40,8 \"Receipt\" align=right"), QStringLiteral("text 2,12,30,6 \"Date\"")}));
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    // The copies' lines are gone; their old numbers would point at whatever stands there now.
    EXPECT_EQ(selected(d), QStringList());
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(selected(d).size(), 2);
    EXPECT_TRUE(selected(d).first().startsWith(QLatin1String("text 102,2,")));
    // Undone once more, so that "Date" is in one line and lineWith finds the original.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);

    // Deleted and taken back: the objects return selected, the others untouched.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(lineWith(doc, QStringLiteral("Date"))));
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(lineWith(doc, QStringLiteral("Date")), -1);
    EXPECT_EQ(selected(d), QStringList());
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(selected(d), QStringList{date});
    // With paste and delete taken back, the text must be the same to the letter, the order of the
    // lines included.
    EXPECT_EQ(doc.text(), sentBack);
}

// The mouse runs no drag here: the events of one are made by hand and given to the canvas, with
// mime data from the list's own model.
TEST_F(Designer, AFieldDraggedFromTheListLandsOnTheBandItIsDroppedOn)
{
    report::Report data;
    // No rows are added, since the list shows the names of the fields.
    report::MemoryDataSet rows({QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Phone")});
    data.setDataSet(QStringLiteral("db"), &rows);
    designer = std::make_unique<ReportDesigner>(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip), &data);
    ReportDesigner& d = *designer;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QApplication::processEvents();
    report::DesignDocument& doc = d.document();

    // The list holds the data set's fields and the variables, each carrying its text.
    QTreeWidget* list = d.fieldList();
    // The fields are children of their data set's item, so a search of the top level alone would
    // miss them.
    const QList<QTreeWidgetItem*> phone = list->findItems(QStringLiteral("Phone"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(phone.size(), 1);
    EXPECT_EQ(phone.first()->parent()->text(0), QStringLiteral("db"));
    EXPECT_EQ(list->findItems(QStringLiteral("FirmName"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    // mimeData hands over a new object that its caller must delete. It has to outlive all the
    // cases, as the events hold a bare pointer to it.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->indexFromItem(phone.first())}));
    ASSERT_TRUE(mime);

    struct Case {
        const char* name;
        // Counted from the left margin and from the top of the strip. The strip's centre is at
        // 2.5, so the band itself begins at 5.
        QPointF mm;   // from the data band's strip, in millimetres
        bool lands;
        QRectF rect;
    };
    // In the first case 6.8 is 1.8 mm inside the band and snaps to 2, and 120.3 to 120. In the
    // second the point is on the strip and counts as the band's top, 0. In the third, -30 goes
    // past the margin of 10 and off the page.
    const Case cases[] = {
        {"onto the data band, on the grid", {120.3, 4.6 + 2.2}, true, {120, 2, 40, 6}},
        {"onto the band's strip: its top", {60, 1}, true, {60, 0, 40, 6}},
        {"beside the sheet", {-30, 3}, false, {}},
    };
    const double ppm = d.canvas()->logicalDpiX() / 25.4;
    const int dataBand = doc.lineOf(doc.layout().bands[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew, since the objects of earlier cases stay in the band.
        const int before = int(doc.layout().bands[1].items.size());
        // The strip's centre stands 2.5 mm above the band; its left edge at the page's.
        const QPoint strip = d.canvasPosition(dataBand);
        // The strip's centre is the middle of the page, 105 mm from its edge. For 120.3 the
        // bracket is 105 - 10 - 120.3 = -25.3, so the point lies 25.3 mm right of the centre.
        const QPoint at(int(std::lround(strip.x() - (doc.layout().page.size.width() / 2 - doc.layout().page.marginLeft - c.mm.x()) * ppm)),
                        int(std::lround(strip.y() + (c.mm.y() - 2.5) * ppm)));
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(d.canvas(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(d.canvas(), &move);
        EXPECT_EQ(move.isAccepted(), c.lands);
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        // Sent even where the move was refused, to check that the drop by itself adds nothing
        // there.
        QApplication::sendEvent(d.canvas(), &drop);
        if (!c.lands) {
            EXPECT_EQ(doc.layout().bands[1].items.size(), before);
            continue;
        }
        ASSERT_EQ(doc.layout().bands[1].items.size(), before + 1);
        const report::Item& placed = doc.layout().bands[1].items.last();
        EXPECT_EQ(placed.rect, c.rect);
        EXPECT_EQ(d.selection(), QList<int>{doc.lineOf(placed)});
        EXPECT_TRUE(doc.statement(doc.lineOf(placed)).contains(QLatin1String("\"[db.Phone]\" name=Text")));
    }
}

TEST_F(Designer, ArrangedFromItsMenuAndPicturedInBothLanguages)
{
    const QString out = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    QDir().mkpath(out);
    for (const bool arabic : {true, false}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationBiDiMode(arabic ? bdRightToLeft : bdLeftToRight);
        const QString name = arabic ? QStringLiteral("403.nrt") : QStringLiteral("403_e.nrt");
        ReportDesigner d(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/") + name);
        d.resize(1400, 900);
        d.show();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QWidget* canvas = d.canvas();
        report::DesignDocument& doc = d.document();
        const QStringList labels = arabic ? QStringList{QStringLiteral("\"رقم العقد\""), QStringLiteral("\"تاريخ العقد\""), QStringLiteral("\"تاريخ الخروج\"")}
                                          : QStringList{QStringLiteral("\"Contract no.\""), QStringLiteral("\"Contract date\""), QStringLiteral("\"Date out\"")};
        QList<int> lines;
        for (const QString& l : labels) {
            lines << lineWith(doc, l);
        }
        // The three labels begin with one size and a common edge, which lets their first
        // rectangles serve as the expected outcome of the arrangement.
        const QList<QRectF> was = {doc.itemAt(lines[0])->rect, doc.itemAt(lines[1])->rect, doc.itemAt(lines[2])->rect};

        // One label pushed out of line and widened with the keys; the three selected, the
        // first as the measure; the arrangement menu's commands.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(lines[1]));
        for (int i = 0; i < 3; ++i) {
            // Away from the edge to be aligned later, which is the right one in Arabic and the
            // left one in English.
            QTest::keyClick(canvas, arabic ? Qt::Key_Left : Qt::Key_Right);
        }
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        // A plain click starts a new selection, so this label comes first in it and gives the
        // others their size and edge.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, d.canvasPosition(lines[0]));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, d.canvasPosition(lines[1]));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, d.canvasPosition(lines[2]));
        ASSERT_EQ(d.selection().size(), 3);
        auto* arrange = d.findChild<QToolButton*>(QStringLiteral("arrange"));
        ASSERT_TRUE(arrange && arrange->menu());
        // Looks for the object name, which does not depend on the language of the interface.
        const auto command = [&](const char* objectName) {
            for (QAction* a : arrange->menu()->actions()) {
                if (a->objectName() == QLatin1String(objectName)) {
                    EXPECT_TRUE(a->isEnabled()) << objectName;
                    a->trigger();
                    return;
                }
            }
            ADD_FAILURE() << objectName;
        };
        // Makes sure the keys did change the label; otherwise the comparison after the commands
        // would prove nothing.
        EXPECT_NE(doc.itemAt(lines[1])->rect, was[1]);
        command("sameSize");   // the size of the first selected
        // The edge comes after the size, as a later change of width could move the right edge
        // again.
        command(arabic ? "alignRight" : "alignLeft");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(doc.itemAt(lines[i])->rect, was[i]) << labels[i].toStdString();
        }
        EXPECT_EQ(d.selection(), lines);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().toImage().save(out + QStringLiteral("designer_403_aligned_%1.png").arg(lang)));
        // Undone step by step, the label is out of line again.
        doc.undoStack()->undo();
        // One undo for each of the two commands; what the keys did before them stays.
        doc.undoStack()->undo();
        EXPECT_NE(doc.itemAt(lines[1])->rect, was[1]);
        // Two objects are too few to spread.
        d.select({lines[0], lines[1]});
        // Spreading moves what stands between the two outermost objects, so the command must be
        // off for a pair.
        for (QAction* a : arrange->menu()->actions()) {
            if (a->objectName() == QLatin1String("distributeAcross")) {
                EXPECT_FALSE(a->isEnabled());
            }
        }
    }
}

TEST_F(Designer, MakingTheOtherLanguagesTemplateAsksKeepsItsTextsAndIsUndone)
{
    QByteArray arabic(kSlip);
    arabic.replace("language en", "language ar").replace("\"Receipt\" align=right", "\"سند قبض\"");
    QByteArray english(kSlip);
    // The files differ in their words too, so that a text taken from the wrong one would be
    // noticed.
    english.replace("\"Receipt\" align=right", "\"Receipt of payment\" align=right");
    const QString englishPath = writeTemplate(dir, QStringLiteral("slip_e.nrt"), english);
    designer = std::make_unique<ReportDesigner>(writeTemplate(dir, QStringLiteral("slip.nrt"), arabic));
    ReportDesigner& d = *designer;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Reads from disk on each call; a file that does not open gives an empty array, which fails
    // the comparisons.
    const auto readEnglish = [&] {
        QFile f(englishPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    {
        // Asked, and declined: nothing is written.
        BoxAnswer no(QMessageBox::No);
        // The answering object lives in a block of its own, so its timer is gone before the next
        // question needs another answer.
        EXPECT_FALSE(d.makeOtherLanguage());
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_TRUE(no.texts.first().contains(QLatin1String("slip_e.nrt"))) << no.texts.first().toStdString();
        EXPECT_EQ(readEnglish(), english);
    }
    // The Arabic title moved; the English file takes the layout and keeps its words.
    const int receipt = lineWith(d.document(), QStringLiteral("سند قبض"));
    // The title goes from 100,0 to 0,10 in the open document, without a save.
    ASSERT_TRUE(d.document().moveItems({receipt}, QPointF(-100, 10), QStringLiteral("Move")));
    {
        BoxAnswer yes(QMessageBox::Yes);
        ASSERT_TRUE(d.makeOtherLanguage());
        EXPECT_EQ(yes.texts.size(), 1);
    }
    const report::Template made = report::Template::load(englishPath);
    EXPECT_EQ(made.language, report::Language::English);
    EXPECT_EQ(made.bands[0].items[1].text.parts().value(0).literal, QStringLiteral("Receipt of payment"));
    // Mirrored, the left edge is 190 - (0 + 40) = 150; the top, 10, is taken as it is.
    EXPECT_EQ(made.bands[0].items[1].rect, QRectF(150, 10, 40, 8));
    // Undone (the toolbar's Undo), the English file is as it was; redone, mirrored again.
    const QByteArray mirrored = readEnglish();
    // The undo stack belongs to the Arabic document, yet undoing this command rewrites the English
    // file on disk.
    toolAction(d, QStringLiteral("Undo Make the English template"))->trigger();
    EXPECT_EQ(readEnglish(), english);
    d.document().undoStack()->redo();
    EXPECT_EQ(readEnglish(), mirrored);

    // Opened on its own, the English template brings its previous version back.
    ReportDesigner other(englishPath);
    // The redo changed the English file again, so there is an earlier version to restore, and a
    // designer that had no part in the change must find it.
    QAction* restore = other.findChild<QAction*>(QStringLiteral("restorePrevious"));
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->isEnabled());
    restore->trigger();
    EXPECT_EQ(other.document().text().toUtf8(), english);
    // Restoring fills the document; the file is compared after the save.
    ASSERT_TRUE(other.save());
    EXPECT_EQ(readEnglish(), english);
}

TEST_F(Designer, EveryShippedTemplatePreviewsWithoutItsDataAndFailuresSpeakTheInterfaceLanguage)
{
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    // The folder is listed at run time, so a template added to it is covered without a change
    // here.
    for (const QString& name : shipped.entryList({QStringLiteral("*.nrt")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        ReportDesigner d(shipped.filePath(name));
        // Declared outside because ASSERT_NO_THROW puts its statement in a block of its own.
        report::PreparedReport pages;
        ASSERT_NO_THROW(pages = d.prepared());
        EXPECT_GE(pages.pageCount(), 1);
    }

    // A field the report's data set does not have: the preview says so, in Arabic first.
    SetApplicationBiDiMode(bdRightToLeft);
    report::Report data;
    // kSlip also asks for Amount. With no data set at all a field prints empty, but a set that is
    // there and lacks the field is an error.
    report::MemoryDataSet rows({QStringLiteral("Name")});
    rows.addRow({Value(QStringLiteral("Ahmad"))});
    data.setDataSet(QStringLiteral("db"), &rows);
    ReportDesigner d(writeTemplate(dir, QStringLiteral("slip_e.nrt"), kSlip), &data);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    BoxAnswer ok(QMessageBox::Ok);
    d.preview();
    // One text means the message alone: a preview window would have left its class name as well.
    ASSERT_EQ(ok.texts.size(), 1);
    EXPECT_TRUE(ok.texts.first().startsWith(QStringLiteral("تعذرت معاينة النموذج."))) << ok.texts.first().toStdString();
    EXPECT_TRUE(ok.texts.first().contains(QLatin1String("slip_e.nrt:9: data set \"db\" has no field \"Amount\""))) << ok.texts.first().toStdString();
}
