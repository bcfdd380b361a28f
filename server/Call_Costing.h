#pragma once
// The tariff engine of the telephone call costing (members of TDM in
// Call_Costing.cpp): it prices the calls that the call-accounting product
// recorded in its database (table Calls; Linked_Databases.h), by that
// product's options and tariff rules. The server never reads an exchange
// itself, and no remote method reaches the engine.
//
// The pricing itself is pure (PriceCall and the Op… comparisons), so that it
// can be checked without a database.

#include "Currency.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

// One call.
struct CallRec {
    int CallType = 0;
    QDateTime Date;       // date and time of the call
    int Trunk = 0;
    int Ext = 0;
    int Dur = 0;          // seconds
    QString Phone;
    int CallKey = 0;
    int Key_id = 0;       // the key whose group condition 12 compares
    int Acc_code = 0;
    QString Code_a;
    QString Code_b;
    Currency Tariff;      // price of one charge unit (of one base period with CostPerSec)
    int Tariff_Type = 0;  // 1: one unit; 2: Terms as given; other: units from the duration
    int Terms = 0;        // number of charge units
    int Acc_ext = 0;
};

// The tariff option of one call type (3, 4 and 5 have one each).
struct TTariffOption {
    int BaseTime = 60;    // seconds of one charge unit
    int IgnoreTime = 0;   // calls no longer than this cost nothing
    int FreeTime = 0;     // seconds not charged
    int NextCall = 1;     // a rest of at least this many seconds counts one more unit
    Currency MinCharge = Currency(1);
    Currency ExtraCost;
    Currency ExtraPercent;
    bool CostPerSec = false;
};

// The call-accounting options. The costing uses Option and Rounding; the
// others (serial line, call-line layout, invoice texts, backup) belong to the
// product and are kept as read, by key.
struct SetupCommDataRec {
    TTariffOption Option[3];
    int Rounding = 0;
    QMap<QString, QString> Kept;
};

// What condition k of a rule compares its values as.
enum class TConditionKind { Date, Time, Integer, Text };
TConditionKind ConditionKind(int k);

struct TRuleCondition {
    bool Active = false;
    int Op = 0;
    QVariant A;  // QDate, QTime, qint64 or QString by the condition's kind
    QVariant B;
};

// A tariff rule: 13 conditions (index 1..13; 0 unused) and an action on the tariff.
struct TTariffRule {
    TRuleCondition Cond[14];
    int ActionType = 0;   // 1: grows by Value percent; 2: Value added; 3: Value replaces; other: unchanged
    Currency ActionValue;
};

// The unit's state: the setup record and the rules, read once per run.
struct TCallCosting {
    SetupCommDataRec Setup;
    QList<TTariffRule> Rules;
    bool SetupRead = false;
    bool RulesLoaded = false;  // also after a read error: the rules are not read again
};

// The comparisons of the rules: V against A (and B). Operators: 1 V = A;
// 2 V ≠ A; 3 A ≤ V ≤ B; 4 V > A; 5 V ≥ A; 6 V < A; 7 V ≤ A; others false.
// Dates: operator 3 also takes A > B (then B ≤ V ≤ A). Times: operator 3
// with A ≥ B spans midnight (from A to the end of the day, or from midnight
// to B). Texts ignore case.
bool OpDate(int Op, const QDate& V, const QDate& A, const QDate& B);
bool OpTime(int Op, const QTime& V, const QTime& A, const QTime& B);
bool OpInteger(int Op, qint64 V, qint64 A, qint64 B);
bool OpFloat(int Op, double V, double A, double B);
bool OpString(int Op, const QString& V, const QString& A, const QString& B);

// Seconds as "hh:mm:ss", each part at least two digits (3725 → "01:02:05").
QString DurToStr(int Dur);

// RoundCost by a rounding mode: 0 unchanged; 1 the whole part; 2 a fraction
// below one half becomes one half, above one half a whole unit up; 3 any
// fraction up; 4 above one half up, below down (exact halves stay in 2 and 4);
// any other mode 0.
Currency RoundCostBy(int Rounding, Currency N);

// A rule from a row of Table_04, read by column position (Linked_Databases.h).
// Values are read for the active conditions only. A value of the wrong kind
// throws EConvertError naming the condition.
TTariffRule RuleOfRow(const QVariantList& row);

// The price of one call: units from the option of its type, the first rule
// whose active conditions all hold applied to the tariff, then the minimum
// charge and the extra. Types 1 and 2 cost their tariff. GroupOfKey gives the
// group of a key (condition 12; asked only when a rule needs it). A type
// without an option (not 1 to 5) or an option whose base time is not above 0
// throws EConvertError.
Currency PriceCall(CallRec C, const SetupCommDataRec& Setup, const QList<TTariffRule>& Rules,
                   const std::function<int(int)>& GroupOfKey);
