#pragma once
// What a window written to a picture must show in either language: it reads
// right to left in Arabic and left to right in English, and every caption on
// it (labels that do not wrap, buttons, check and radio boxes) has the width
// its text needs. A picture is for a person to look at; these checks are what
// a test can tell of it on its own.
//
//   ExpectShownFor(w, arabic);   // after w->show() and the events are handled

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace Shown_Window_Checks {

// The captions of Root's visible children whose text is wider than the room
// they have, as "Class \"text\" needs N, has M".
inline QStringList CutOffCaptions(const QWidget& Root)
{
    QStringList cut;
    for (const QWidget* w : Root.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* l = qobject_cast<const QLabel*>(w)) {
            const bool rich = l->textFormat() == Qt::RichText ||
                              (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
            if (!l->wordWrap() && !rich)
                text = l->text();
        }
        else if (auto* b = qobject_cast<const QAbstractButton*>(w))
            text = b->text();
        text.remove(QLatin1Char('&'));
        if (text.trimmed().isEmpty() || text.contains(QLatin1Char('\n')))
            continue;
        const int needed = QFontMetrics(w->font()).horizontalAdvance(text);
        const int has = w->contentsRect().width();
        if (has < needed)
            cut << QStringLiteral("%1 \"%2\" needs %3, has %4")
                       .arg(QString::fromLatin1(w->metaObject()->className()), text)
                       .arg(needed)
                       .arg(has);
    }
    return cut;
}

inline void ExpectShownFor(const QWidget* W, bool Arabic)
{
    ASSERT_NE(W, nullptr);
    const std::string what = W->metaObject()->className();
    EXPECT_TRUE(W->isVisible()) << what;
    EXPECT_EQ(W->isRightToLeft(), Arabic) << what;
    const QStringList cut = CutOffCaptions(*W);
    EXPECT_TRUE(cut.isEmpty()) << what << ": " << cut.join(QStringLiteral("; ")).toStdString();
}

} // namespace Shown_Window_Checks
