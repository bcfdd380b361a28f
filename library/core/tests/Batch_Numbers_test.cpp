// A number a batch takes, put into the later steps wherever they name it: as
// a value, inside a statement, and inside the statement's wire forms.
#include "Batch_Numbers.h"
#include "WireText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace Batch_Numbers_test {

// The marker is tried in each form a step can hold it: the statement encoded by encodeUrlLP,
// encoded by encodeLP and as plain text, and a JSON value deep in nested objects and arrays.
TEST(BatchNumbers, TheMarkerBecomesTheNumberInValuesTextsAndWireTexts)
{
    const QString id = BatchNumbers::Marker(QStringLiteral("GrVoucher_id"));
    // The marker stands twice, inside a quoted text and as a bare value, so both places must take
    // the digits.
    const QString sql = QStringLiteral("Insert into Vouchers (Remarks, Parent_Voucher_id) Values ('سند مجمع رقم ") + id +
                        QStringLiteral("', ") + id + QStringLiteral(")");
    const QString done = QStringLiteral("Insert into Vouchers (Remarks, Parent_Voucher_id) Values ('سند مجمع رقم 4207', 4207)");
    const QJsonArray args{WireText::encodeUrlLP(sql), WireText::encodeLP(sql), sql,
                          QJsonObject{{QStringLiteral("changes"),
                                       QJsonArray{QJsonObject{{QStringLiteral("new"),
                                                               QJsonObject{{QStringLiteral("GrVoucher_id"), id},
                                                                           {QStringLiteral("Remarks"), QStringLiteral("x")}}}}}}},
                          BatchNumbers::Marker(QStringLiteral("Other"))};
    // Only GrVoucher_id is given a number; the marker for Other has none to take.
    const QJsonArray out = BatchNumbers::Substitute(args, {{QStringLiteral("GrVoucher_id"), 4207}}).toArray();
    EXPECT_EQ(WireText::decodeUrlLP(out[0].toString()), done);
    EXPECT_EQ(WireText::decodeLP(out[1].toString()), done);
    EXPECT_EQ(out[2].toString(), done);
    const QJsonValue key = out[3].toObject()[QStringLiteral("changes")].toArray()[0].toObject()[QStringLiteral("new")]
                               .toObject()[QStringLiteral("GrVoucher_id")];
    // A value that is nothing but the marker turns into a JSON number, while inside a longer text
    // the same marker turns into digits.
    EXPECT_TRUE(key.isDouble());
    EXPECT_EQ(key.toInteger(), 4207);
    EXPECT_EQ(out[4].toString(), BatchNumbers::Marker(QStringLiteral("Other")));  // a number not taken stays named

    // Letter pairs are matched only where a character starts.
    const QString lp = WireText::encodeLP(QStringLiteral("x") + id);
    // Dropping the first letter moves the marker's letters one place forward, and the added letter
    // keeps the length. The letters are all still there but no longer line up with the characters,
    // so the text must come back as it was.
    const QString shifted = lp.mid(1) + QStringLiteral("A");
    EXPECT_EQ(BatchNumbers::Substitute(shifted, {{QStringLiteral("GrVoucher_id"), 1}}).toString(), shifted);

    EXPECT_TRUE(BatchNumbers::IsValidName(QStringLiteral("Voucher_id")));
    for (const char* bad : {"", "a b", "x$", "رقم"})
        EXPECT_FALSE(BatchNumbers::IsValidName(QString::fromUtf8(bad))) << bad;
}

} // namespace Batch_Numbers_test
