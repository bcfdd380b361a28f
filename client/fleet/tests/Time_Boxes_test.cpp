// The time and date boxes of the money windows typed as a keyboard types (each key pressed and released,
// Shift pressed for ":" and capitals): the voucher's stored time and date are the ones typed.
#include "TypingTestSupport.h"
#include "VoucherTestSupport.h"

#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "Voucher_Collect.h"
#include "Common_Types_Settings.h"
#include "Voucher_Adjust.h"

#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

namespace Time_Boxes_test {

using TypingTestSupport::TypeText;

// One way of typing a time. The test hands keys a focused box with its hour section current;
// stored is the number then expected in the voucher's record.
struct TTimeCase {
    const char* name;
    bool twelveHour;
    std::function<void(QTimeEdit*)> keys;
    // Hours times 100 plus minutes on the 24-hour clock, whatever the box displays: 9:45 PM is 21
    // * 100 + 45 = 2145, and 09:45 is 945, without its leading zero.
    int stored;
};

// What a clerk types into a time box, and the time stored.
const TTimeCase TimeCases[] = {
    {"hours and minutes", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("19:45")); }, 1945},
    {"four digits", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("1945")); }, 1945},
    {"a leading zero", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("0945")); }, 945},
    {"Arabic-Indic digits", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("١٩:٤٥")); }, 1945},
    {"typed again after a click into the box", false,
     [](QTimeEdit* t) {
         TypeText(t, QStringLiteral("18:30"));
         // The click goes to the line edit inside the time box, the child widget that takes the
         // mouse. It may move the cursor, yet the digits typed next must replace 18:30 entirely.
         QTest::mouseClick(t->findChild<QLineEdit*>(), Qt::LeftButton);
         TypeText(t, QStringLiteral("1945"));
     },
     1945},
    {"typed again after a quick second click (a double click)", false,
     [](QTimeEdit* t) {
         TypeText(t, QStringLiteral("18:30"));
         QTest::mouseDClick(t->findChild<QLineEdit*>(), Qt::LeftButton);
         TypeText(t, QStringLiteral("19:45"));
     },
     1945},
    {"12-hour box: typed as it reads", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("9:45 PM")); }, 2145},
    {"12-hour box: the morning", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("9:45 AM")); }, 945},
};

class TimeBoxes : public VoucherTestSupport::VoucherTest {};

// Each of the three windows is opened anew for each of the eight cases, so no case starts from
// what another typed. Messages are left to gather and are checked once, after the last case.
TEST_F(TimeBoxes, EveryMoneyWindowStoresTheTimeTyped)
{
    const struct {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> open;
    } windows[] = {
        {"adjustment", [] { return std::make_unique<TVoucherAdjust>(Calculated(1001), -1); }},
        {"cash deposit", [] { return std::make_unique<TCashDeposit>(0); }},
        {"cash draw", [] { return std::make_unique<TCashDraw>(0); }},
    };
    const bool twelveHourBefore = SetupData.TimeAM_PM;
    for (const auto& w : windows) {
        for (const TTimeCase& c : TimeCases) {
            SCOPED_TRACE(std::string(w.window) + ": " + c.name);
            // Set before the window is opened, so that its time box is created and shown under the
            // clock of this case.
            SetupData.TimeAM_PM = c.twelveHour;
            std::unique_ptr<QWidget> window = w.open();
            window->show();
            QCoreApplication::processEvents();
            // Looked up by object name, as is the dataset below: renaming either in a window gives
            // null here and ends the whole test, not just this case.
            auto* box = window->findChild<QTimeEdit*>(QStringLiteral("zVoucherTime"));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isEnabled());
            auto* db = window->findChild<ClientDataSet*>(QStringLiteral("db"));
            ASSERT_NE(db, nullptr);
            box->setFocus();
            // The keys begin with the hour, so typing has to start in that section wherever the
            // focus put the cursor.
            box->setCurrentSection(QDateTimeEdit::HourSection);
            c.keys(box);
            // Read from the record with no save and no explicit write from the box: the typing
            // alone must have brought the time there.
            EXPECT_EQ(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger(), c.stored);
        }
    }
    SetupData.TimeAM_PM = twelveHourBefore;
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
}

class DateBoxes : public VoucherTestSupport::VoucherTest {};

TEST_F(DateBoxes, EveryMoneyWindowStoresTheDateTyped)
{
    const struct {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> open;
        int boxes;  // the date boxes the clerk types into
    } windows[] = {
        {"collect", [] { return std::make_unique<TVoucherCollect>(Calculated(1001), -1); }, 1},
        {"adjustment", [] { return std::make_unique<TVoucherAdjust>(Calculated(1001), -1); }, 1},
        {"cash deposit", [] { return std::make_unique<TCashDeposit>(0); }, 1},
        {"group collect", [] { return std::make_unique<TGrVoucherCollect>(1); }, 1},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        std::unique_ptr<QWidget> window = w.open();
        window->show();
        QCoreApplication::processEvents();
        int boxes = 0;
        for (Tx11dbEdit* box : window->findChildren<Tx11dbEdit*>()) {
            // A box bound to no field or to a field of another type fails the cast and is passed
            // over. Visibility counts only once the window is shown.
            if (!qobject_cast<Tx11DateField*>(box->field()) || box->isReadOnly() || !box->isVisible())
                continue;
            ++boxes;
            SCOPED_TRACE(box->field()->fieldName().toStdString());
            TypingTestSupport::CheckDateBox(
                box, [box] { box->UpdateRecord(); }, [box] { return int(box->field()->asInteger()); });
        }
        // Without this count, a window whose date boxes were all passed over would succeed with
        // nothing checked.
        EXPECT_EQ(boxes, w.boxes);
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
        // Emptied so that a message from one window is not reported again under the next.
        messages.texts.clear();
    }
}

} // namespace Time_Boxes_test
