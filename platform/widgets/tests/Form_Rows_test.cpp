// The row helper: where each caption and box lands in the grid (row, column,
// spans), for the row shapes the forms use, and that the captions carry both
// languages' texts.
#include "Form_Rows.h"
#include "T11_Controls_Labels.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace Form_Rows_test {

struct Place {
    int row, column, rowSpan, columnSpan;
    bool operator==(const Place&) const = default;
};

// Where the grid holds a widget (directly, or inside a strip in a cell).
Place PlaceOf(QGridLayout* g, QWidget* w)
{
    for (int i = 0; i < g->count(); ++i) {
        QLayoutItem* item = g->itemAt(i);
        const bool here = item->widget() == w || (item->layout() && item->layout()->indexOf(w) >= 0);
        if (here) {
            Place p{};
            g->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            return p;
        }
    }
    return {-1, -1, 0, 0};
}

TEST(FormRows, EachShapePutsCaptionsAndBoxesWhereTheFormsExpectThem)
{
    QWidget form;
    auto* g = new QGridLayout(&form);
    std::vector<QWidget*> boxes;
    auto box = [&] {
        boxes.push_back(new QLineEdit(&form));
        return boxes.back();
    };
    QWidget *a = box(), *b = box(), *c = box(), *d = box(), *e = box(), *f = box(), *h = box(), *i = box(),
            *j = box(), *k = box();
    auto* title = new Tx11Label(QStringLiteral("عنوان"), QStringLiteral("Title"), &form);
    std::vector<Tx11Label*> captions;
    TFormRows rows(g, &form);
    auto strip = [&](const char* e, std::initializer_list<QWidget*> bs, int span = 1) {
        rows.Strip(QString(), QString::fromLatin1(e), bs, span);
        captions.push_back(rows.LastCaption());
    };
    auto cells = [&](const char* e, std::initializer_list<QWidget*> bs, int lastSpan = 1) {
        rows.Cells(QString(), QString::fromLatin1(e), bs, lastSpan);
        captions.push_back(rows.LastCaption());
    };
    strip("one", {a});                // caption 0, strip 1
    strip("two", {b, c});             // caption 2, strip 3 holding two boxes
    rows.Next();
    strip("three", {d}, 3);           // a strip over three columns
    rows.Next();
    rows.Whole(e, 4);                 // a row of its own
    cells("four", {f, h}, 2);         // boxes in columns, the last one spanning two
    rows.Next();
    rows.Cells(title, {i});           // a caller's caption
    rows.Skip(1);
    cells("five", {j});
    rows.Next().Whole(k, 4);

    const struct {
        QWidget* w;
        Place at;
    } cases[] = {
        {captions[0], {0, 0, 1, 1}}, {a, {0, 1, 1, 1}}, {captions[1], {0, 2, 1, 1}}, {b, {0, 3, 1, 1}},
        {c, {0, 3, 1, 1}},           {captions[2], {1, 0, 1, 1}}, {d, {1, 1, 1, 3}},  {e, {2, 0, 1, 4}},
        {captions[3], {3, 0, 1, 1}}, {f, {3, 1, 1, 1}},           {h, {3, 2, 1, 2}},  {title, {4, 0, 1, 1}},
        {i, {4, 1, 1, 1}},           {captions[4], {4, 3, 1, 1}}, {j, {4, 4, 1, 1}},  {k, {5, 0, 1, 4}},
    };
    int n = 0;
    for (const auto& t : cases) {
        const Place p = PlaceOf(g, t.w);
        EXPECT_EQ(p, t.at) << "case " << n++ << " at " << p.row << "," << p.column << " span "
                           << p.rowSpan << "x" << p.columnSpan;
    }
    EXPECT_EQ(rows.Row(), 6);
    // The strip keeps its boxes in the order given and ends with a stretch.
    QLayout* s = nullptr;
    for (int n = 0; n < g->count(); ++n)
        if (g->itemAt(n)->layout() && g->itemAt(n)->layout()->indexOf(b) >= 0)
            s = g->itemAt(n)->layout();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count(), 3);
    EXPECT_EQ(s->itemAt(0)->widget(), b);
    EXPECT_EQ(s->itemAt(1)->widget(), c);
    EXPECT_NE(s->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(captions[1]->Caption_e(), QStringLiteral("two"));
}

TEST(FormRows, TheFormsCaptionMakerMakesEveryCaption)
{
    QWidget form;
    auto* g = new QGridLayout(&form);
    int made = 0;
    TFormRows rows(g, &form, [&made](const QString& a, const QString& e, QWidget* parent) {
        ++made;
        auto* l = new Tx11Label(a, e, parent);
        l->setMinimumHeight(22);
        return l;
    });
    rows.Cells(QStringLiteral("التاريخ"), QStringLiteral("Date"), {new QLineEdit(&form)});
    rows.Strip(QStringLiteral("الوقت"), QStringLiteral("Time"), {new QLineEdit(&form)});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(rows.LastCaption()->minimumHeight(), 22);
    EXPECT_EQ(rows.LastCaption()->Caption_a(), QStringLiteral("الوقت"));
    EXPECT_EQ(rows.LastCaption()->parentWidget(), &form);
}

} // namespace Form_Rows_test
