// TDM: the telephone call costing over the call-accounting database
// (conComm). Nothing in the system calls it remotely; it is kept complete so
// that an office linking the call-accounting product has a working engine.
//
// The criteria the callers pass (RoomExt) are SQL fragments of the server's
// own callers; they only ever go into one read-only statement, and every
// value written back is bound.

#include "Call_Costing.h"

#include "Data_Module.h"
#include "Errors.h"
#include "AppSetupData.h"
#include "Linked_Databases.h"
#include "Server_Routines.h"
#include "Server_Settings.h"
#include "SqlGuard.h"
#include "SqliteTransaction.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Common_Types_Shared.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Call_CostingImpl {

// Defaults are held as text so that a default and a stored value take the same road:
// ReadCommSetupData fills the gaps with them, and the typed readers parse whichever text they get.
struct OptionKey {
    QString name;
    QString defaultText;
};

// Every option the server reads, with its default, in the product's order.
QList<OptionKey> OptionKeys()
{
    QList<OptionKey> keys;
    auto add = [&](const QString& name, const QString& def) { keys.append({name, def}); };
    const QString T = QStringLiteral("True"), F = QStringLiteral("False");
    add(QStringLiteral("CommSetup.CommPort"), QStringLiteral("1"));
    add(QStringLiteral("CommSetup.BaudRate"), QStringLiteral("1200"));
    add(QStringLiteral("CommSetup.DataBits"), QStringLiteral("3"));
    add(QStringLiteral("CommSetup.Parity"), QStringLiteral("2"));
    add(QStringLiteral("CommSetup.StopBits"), QStringLiteral("0"));
    add(QStringLiteral("CommSetup.SwFlowOption"), QStringLiteral("1"));
    for (const char* k : {"UseDTR", "UseRTS", "ReqDSR", "ReqCTS"})
        add(QStringLiteral("CommSetup.") + QLatin1String(k), F);
    add(QStringLiteral("Sample"), QString());
    add(QStringLiteral("LineCount"), QStringLiteral("0"));
    for (const char* f : {"Year", "Month", "Day", "Hour", "Min", "AmPm", "dHour", "dMin", "dSec", "Ext", "Trunk",
                          "AccessCode", "Phone", "Code_a", "Code_b", "FirstLineMark"}) {
        // Both literal indexes belong to the key, so "Year" yields CallFormat.Year[1] and
        // CallFormat.Year[2]; the 16 fields give 32 keys.
        add(QStringLiteral("CallFormat.%1[1]").arg(QLatin1String(f)), QStringLiteral("0"));
        add(QStringLiteral("CallFormat.%1[2]").arg(QLatin1String(f)), QStringLiteral("0"));
    }
    add(QStringLiteral("CallFormat.FirstLineMarkStr"), QString());
    add(QStringLiteral("CallFormat.UseSysDate"), F);
    add(QStringLiteral("CallFormat.UseSysTime"), F);
    add(QStringLiteral("CallFormat.DurFactor"), QStringLiteral("1"));
    add(QStringLiteral("CallFormat.TimeStyle24"), T);
    add(QStringLiteral("SaveLocal"), T);
    add(QStringLiteral("SaveIncoming"), T);
    add(QStringLiteral("LocalCost"), QStringLiteral("0.25"));
    add(QStringLiteral("PrintZeroCost"), T);
    add(QStringLiteral("Rounding"), QStringLiteral("0"));
    add(QStringLiteral("ExtraCostType"), QStringLiteral("0"));
    add(QStringLiteral("ExtraCost"), QStringLiteral("0"));
    add(QStringLiteral("ExtraName"), QStringLiteral("خدمة"));
    add(QStringLiteral("AllowInvNumber"), F);
    add(QStringLiteral("AllowInvDate"), F);
    add(QStringLiteral("InvTail1"), QStringLiteral("المحاسب"));
    add(QStringLiteral("InvTail2"), QStringLiteral("المراجع"));
    add(QStringLiteral("InvTail3"), QStringLiteral("المدير المالي"));
    add(QStringLiteral("FirmName"), QStringLiteral("اسم المنشأة"));
    add(QStringLiteral("FooterText"), QString());
    add(QStringLiteral("DoBackup"), F);
    add(QStringLiteral("BackupCount"), QStringLiteral("1"));
    // Joined without a separator: AppPath has to end with one for the folder to come out right.
    add(QStringLiteral("BackupPath"), AppPath + QStringLiteral("Backup/"));
    // Option[1] to Option[3] serve call types 3 to 5 (PriceCall takes the type less 2). These
    // defaults equal the initial values in TTariffOption; change both together.
    for (int i = 1; i <= 3; ++i) {
        const QString p = QStringLiteral("Option[%1].").arg(i);
        add(p + QStringLiteral("BaseTime"), QStringLiteral("60"));
        add(p + QStringLiteral("IgnoreTime"), QStringLiteral("0"));
        add(p + QStringLiteral("FreeTime"), QStringLiteral("0"));
        add(p + QStringLiteral("NextCall"), QStringLiteral("1"));
        add(p + QStringLiteral("MinCharge"), QStringLiteral("1"));
        add(p + QStringLiteral("ExtraCost"), QStringLiteral("0"));
        add(p + QStringLiteral("ExtraPercent"), QStringLiteral("0"));
        add(p + QStringLiteral("CostPerSec"), F);
    }
    add(QStringLiteral("SoundTick"), T);
    add(QStringLiteral("PBX"), QStringLiteral("0"));
    add(QStringLiteral("OnOffPassword"), QString());
    add(QStringLiteral("UseDotMatrix"), F);
    add(QStringLiteral("OutgoingPrefix"), QString());
    add(QStringLiteral("OnlinePrint"), F);
    add(QStringLiteral("CallerID"), QString());
    add(QStringLiteral("UseInternalCalls"), F);
    add(QStringLiteral("ExtStart"), QStringLiteral("0"));
    add(QStringLiteral("ExtEnd"), QStringLiteral("0"));
    add(QStringLiteral("AddTrunkToCodeA"), F);
    add(QStringLiteral("XdigiTfrxomCodeA"), QString());
    add(QStringLiteral("UseRawData"), F);
    add(QStringLiteral("SaveZeroDur"), T);
    return keys;
}

// An option's value that does not read as its type keeps the default, with a
// line in the log naming it.
void BadOption(const QString& name, const QString& text, const QString& def)
{
    // The three texts go in with one arg call, so a "%1" inside a stored value is printed as it is
    // and not filled in.
    AppendLogLine(QStringLiteral("ReadCommSetupData: the option %1 holds \"%2\", which is not of its type; %3 is used.")
                      .arg(name, text, def));
}

// Blanks around the number are accepted: " 30 " reads as 30, while "1.5" is logged and gives way
// to the default.
int IntOption(const QString& name, const QString& text, const QString& def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        return v;
    BadOption(name, text, def);
    // The default itself is not checked: a text that is no whole number would quietly become 0.
    return def.toInt();
}

Currency MoneyOption(const QString& name, const QString& text, const QString& def)
{
    if (const std::optional<Currency> v = Currency::parse(text.trimmed()))
        return *v;
    BadOption(name, text, def);
    return Currency::fromString(def);
}

// The stored text goes through SettingTextToBool, but the default is compared letter for letter:
// any spelling other than "True" counts as false.
bool BoolOption(const QString& name, const QString& text, const QString& def)
{
    if (const std::optional<bool> v = SettingTextToBool(text.trimmed()))
        return *v;
    BadOption(name, text, def);
    return def == QLatin1String("True");
}

// A null column reads as 0, so a rule's condition with no Active value is inactive, and a call
// without a type has type 0, which PriceCall refuses.
qint64 IntOf(const QVariant& v)
{
    if (v.isNull())
        return 0;
    return v.toLongLong();
}

// A value bound where the product keeps whole numbers (ids).
QVariant WholeOrAmount(Currency value)
{
    // A remainder of 0 means there is no fraction. With a Scale of 10000, 125 has the raw value
    // 1250000 and is bound as the integer 125; 125.5 is bound as an amount.
    if (value.raw() % Currency::Scale == 0)
        return QVariant::fromValue<qint64>(value.raw() / Currency::Scale);
    return QVariant::fromValue(value);
}

// Rounded to a whole unit, half to even.
Currency WholeUnits(Currency value)
{
    // Integer division cuts towards zero, so the remainder carries the sign of the amount. 2.5
    // stays at the even 2 and 3.5 goes to 4; likewise -2.5 gives -2 and -3.5 gives -4.
    const qint64 raw = value.raw();
    qint64 q = raw / Currency::Scale;
    const qint64 r = raw % Currency::Scale;
    const qint64 twice = 2 * (r < 0 ? -r : r);
    // Testing q % 2 against 0, not against 1, also catches negative odd numbers, whose remainder
    // is -1.
    if (twice > Currency::Scale || (twice == Currency::Scale && (q % 2) != 0))
        q += raw < 0 ? -1 : 1;
    return Currency::fromUnits(q);
}

// All operators are built from Less alone, so equality follows the same order: with a comparison
// that ignores case, "AB" equals "ab" because neither is less. B is read by operator 3 only.
template <typename T, typename Less>
bool Compare(int Op, const T& V, const T& A, const T& B, Less less)
{
    const auto eq = [&](const T& x, const T& y) { return !less(x, y) && !less(y, x); };
    switch (Op) {
    case 1: return eq(V, A);
    case 2: return !eq(V, A);
    // Both ends belong to the range, and they are not put in order here: with A = 10 and B = 5 no
    // value passes. OpDate and OpTime deal with reversed ends before they get here.
    case 3: return !less(V, A) && !less(B, V);
    case 4: return less(A, V);
    case 5: return !less(V, A);
    case 6: return less(V, A);
    case 7: return !less(A, V);
    default: return false;
    }
}

template <typename T>
bool Compare(int Op, const T& V, const T& A, const T& B)
{
    return Compare(Op, V, A, B, [](const T& x, const T& y) { return x < y; });
}

// Integers go through IntToDate and other values through the text reader; what gives no valid date
// stops the rule with an error that names the condition.
QDate DateValue(const QVariant& v, int k)
{
    // Null is no error: a rule whose operator is not 3 has no use for B and can leave its column
    // empty.
    if (v.isNull())
        return {};
    QDate d;
    if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int)
        d = IntToDate(int(v.toLongLong()));
    else
        d = LinkedDatabases::DateOfText(v.toString());
    if (!d.isValid())
        throw EConvertError(QStringLiteral("Condition %1 of a tariff rule needs a date (yyyy-MM-dd), not \"%2\".")
                                .arg(k).arg(v.toString()));
    return d;
}

// Takes a time as an hhmm integer or as text, with or without seconds.
QTime TimeValue(const QVariant& v, int k)
{
    if (v.isNull())
        return {};
    QTime t;
    if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int) {
        const qint64 hhmm = v.toLongLong();
        // 930 becomes 09:30 and 2230 becomes 22:30. 2275 passes this range but makes no valid
        // QTime, and 2400 leaves t unset; both end in the error below.
        if (hhmm >= 0 && hhmm < 2400)
            t = QTime(int(hhmm / 100), int(hhmm % 100));
    } else {
        const QString s = v.toString().trimmed();
        t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(s, QStringLiteral("H:mm"));
    }
    if (!t.isValid())
        throw EConvertError(QStringLiteral("Condition %1 of a tariff rule needs a time (HH:mm), not \"%2\".")
                                .arg(k).arg(v.toString()));
    return t;
}

// Read as a double first, so that a value kept as 5.0 is taken as 5, while 5.5 is refused and not
// cut.
qint64 IntegerValue(const QVariant& v, int k)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || d != std::floor(d))
        throw EConvertError(QStringLiteral("Condition %1 of a tariff rule needs a whole number, not \"%2\".")
                                .arg(k).arg(v.toString()));
    return qint64(d);
}

// The type returned has to be the one ConditionHolds takes out again with toDate, toTime,
// toLongLong or toString. Converting once, when the rule is loaded, also brings a bad value to
// light before a call is priced.
QVariant ConditionValue(const QVariant& v, int k)
{
    switch (ConditionKind(k)) {
    case TConditionKind::Date: return DateValue(v, k);
    case TConditionKind::Time: return TimeValue(v, k);
    case TConditionKind::Integer: return QVariant::fromValue(IntegerValue(v, k));
    case TConditionKind::Text: {
        const QString s = v.isNull() ? QString() : v.toString();
        // For conditions 10 and 11 the rule's value is cut to its first 10 characters; a
        // 12-character value loses its last two.
        return (k == 10 || k == 11) ? s.left(10) : s;
    }
    }
    return {};
}

// Maps each condition number to a field of the call. The comparison used has to agree with
// ConditionKind, which decided how A and B were stored, so a change of kind has to be made in both
// places.
bool ConditionHolds(const TRuleCondition& c, int k, const CallRec& C, const std::function<int(int)>& GroupOfKey)
{
    const auto I = [&](qint64 v) { return OpInteger(c.Op, v, c.A.toLongLong(), c.B.toLongLong()); };
    const auto S = [&](const QString& v) { return OpString(c.Op, v, c.A.toString(), c.B.toString()); };
    switch (k) {
    case 1: return OpDate(c.Op, C.Date.date(), c.A.toDate(), c.B.toDate());
    case 2: return OpTime(c.Op, C.Date.time(), c.A.toTime(), c.B.toTime());
    case 3: return I(C.CallType);
    case 4: return I(C.CallKey);
    case 5: return S(C.Phone);
    case 6: return I(C.Dur);
    case 7: return I(C.Trunk);
    case 8: return I(C.Ext);
    case 9: return I(C.Acc_code);
    case 10: return S(C.Code_a);
    case 11: return S(C.Code_b);
    // Condition 12 is where the group is asked for, so the lookup costs nothing to rules without
    // it. With no GroupOfKey function the group is 0.
    case 12: return I(GroupOfKey ? GroupOfKey(C.Key_id) : 0);
    case 13: return I(WeekDayNumber(C.Date.date()));
    default: return false;
    }
}

// Stops at the first active condition that fails, so a mismatch in 1 to 11 saves the group lookup
// of 12. A rule with no active condition holds for any call.
bool RuleHolds(const TTariffRule& rule, const CallRec& C, const std::function<int(int)>& GroupOfKey)
{
    for (int k = 1; k <= 13; ++k)
        if (rule.Cond[k].Active && !ConditionHolds(rule.Cond[k], k, C, GroupOfKey))
            return false;
    return true;
}

// The base time is a divisor in PriceCall, hence the check before each use. The index, 1 to 3,
// serves the message alone.
int NeedBaseTime(const TTariffOption& O, int index)
{
    if (O.BaseTime <= 0)
        throw EConvertError(QStringLiteral("The base time of tariff option %1 is %2; it must be above 0 seconds.")
                                .arg(index)
                                .arg(O.BaseTime));
    return O.BaseTime;
}

// One read-only statement of the server's own criterion (nothing else runs).
SqlResult SelectOnly(SqliteConnection& db, const QString& sql)
{
    // The default policy object is shared by all calls. The rows are read to the end before
    // returning, so callers can update Calls afterwards without a read still running on it.
    static const SqlGuardPolicy none;
    SqliteStatement st = SqlGuard::prepareQuery(db, sql, none);
    return st.readAll();
}

// Positions follow the SELECT list in CalcPhoneCost: a column added or moved there has to be moved
// here too. Columns 12 to 14 (cost, invoice, call id) are not part of the record.
CallRec RecOfRow(const QVariantList& row)
{
    CallRec C;
    C.CallType = int(IntOf(row.value(0)));
    C.Date = LinkedDatabases::DateTimeOfText(row.value(1).toString());
    C.Trunk = int(IntOf(row.value(2)));
    C.Ext = int(IntOf(row.value(3)));
    C.Dur = int(IntOf(row.value(4)));
    C.Phone = row.value(5).toString();
    C.CallKey = int(IntOf(row.value(6)));
    // The group for condition 12 is looked up by the call's own key.
    C.Key_id = C.CallKey;
    C.Acc_code = int(IntOf(row.value(7)));
    C.Code_a = row.value(8).toString();
    C.Code_b = row.value(9).toString();
    C.Tariff = row.value(10).isNull() ? Currency() : Currency::fromDouble(row.value(10).toDouble());
    C.Tariff_Type = int(IntOf(row.value(11)));
    return C;
}

} // namespace Call_CostingImpl

// Steers how RuleOfRow reads A and B. Any number not listed counts as Integer, so a new date, time
// or text condition has to be added here as well as in ConditionHolds.
TConditionKind ConditionKind(int k)
{
    switch (k) {
    case 1: return TConditionKind::Date;
    case 2: return TConditionKind::Time;
    case 5:
    case 10:
    case 11: return TConditionKind::Text;
    default: return TConditionKind::Integer;
    }
}

// The ends are swapped for the range operator alone; the others compare with A, and a swap would
// change their meaning.
bool OpDate(int Op, const QDate& V, const QDate& A, const QDate& B)
{
    if (Op == 3 && B < A)
        return Call_CostingImpl::Compare(Op, V, B, A);
    return Call_CostingImpl::Compare(Op, V, A, B);
}

// For 22:00–06:00, 02:15 fails the first test and passes the second, while 12:00 fails both. Equal
// ends cover the whole day: with 08:00–08:00 any time is at or after the one or at or before the
// other.
bool OpTime(int Op, const QTime& V, const QTime& A, const QTime& B)
{
    // A range that starts at or after its end runs over midnight. Its first
    // half reaches to the very end of the day: a call at 23:59:30 is inside a
    // 22:00–06:00 range.
    if (Op == 3 && A >= B)
        return V >= A || V <= B;
    return Call_CostingImpl::Compare(Op, V, A, B);
}

bool OpInteger(int Op, qint64 V, qint64 A, qint64 B)
{
    return Call_CostingImpl::Compare(Op, V, A, B);
}

// Compares exactly, with no tolerance: the double sum 0.1 + 0.2 does not equal 0.3 under operator
// 1.
bool OpFloat(int Op, double V, double A, double B)
{
    return Call_CostingImpl::Compare(Op, V, A, B);
}

// Texts are ordered character by character, not by number: "10" comes before "9". A range from
// "01" to "02" therefore takes in "0155", which suits phone prefixes.
bool OpString(int Op, const QString& V, const QString& A, const QString& B)
{
    return Call_CostingImpl::Compare(Op, V, A, B, [](const QString& x, const QString& y) {
        return QString::compare(x, y, Qt::CaseInsensitive) < 0;
    });
}

// A negative duration shows as zero. Hours are not wrapped into days: 90000 seconds give
// "25:00:00".
QString DurToStr(int Dur)
{
    const int d = std::max(0, Dur);
    return QStringLiteral("%1:%2:%3")
        .arg(d / 3600, 2, 10, QLatin1Char('0'))
        .arg((d / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(d % 60, 2, 10, QLatin1Char('0'));
}

Currency RoundCostBy(int Rounding, Currency N)
{
    if (Rounding == 0)
        return N;
    if (Rounding < 1 || Rounding > 4)
        return Currency();
    // On the amount's size; a negative amount rounds as its positive does.
    const qint64 sign = N.raw() < 0 ? -1 : 1;
    // For 7.25 with a Scale of 10000: raw is 72500, whole 70000, fraction 2500 and half 5000. Mode
    // 1 gives 7, mode 2 gives 7.5, mode 3 gives 8 and mode 4 gives 7.
    const qint64 raw = N.raw() * sign;
    const qint64 whole = raw / Currency::Scale * Currency::Scale;
    const qint64 fraction = raw - whole;
    const qint64 half = Currency::Scale / 2;
    // Starting from the amount itself lets the cases that match no branch pass unchanged: a whole
    // amount, and an exact half in modes 2 and 4.
    qint64 r = raw;
    switch (Rounding) {
    case 1: r = whole; break;
    case 2:
        if (fraction > 0 && fraction < half)
            r = whole + half;
        else if (fraction > half)
            r = whole + Currency::Scale;
        break;
    case 3:
        if (fraction > 0)
            r = whole + Currency::Scale;
        break;
    case 4:
        if (fraction > half)
            r = whole + Currency::Scale;
        else if (fraction < half)
            r = whole;
        break;
    }
    return Currency::fromRaw(r * sign);
}

// The columns lie in four blocks of 13: active flags in 3 to 15, operators in 16 to 28, A in 29 to
// 41 and B in 42 to 54. The action follows in 55 and 56, which makes 57 columns. Condition 5, for
// instance, is read from 8, 20, 33 and 46.
TTariffRule RuleOfRow(const QVariantList& row)
{
    // Checked first because the columns below are indexed directly, without a bounds test of their
    // own.
    if (row.size() < 57)
        throw EConvertError(QStringLiteral("A tariff rule has %1 columns; the rules table needs at least 57.").arg(row.size()));
    TTariffRule rule;
    for (int k = 1; k <= 13; ++k) {
        TRuleCondition& c = rule.Cond[k];
        c.Active = Call_CostingImpl::IntOf(row[k + 2]) != 0;
        // Skipping here keeps leftover text in an inactive condition from failing the whole rule.
        if (!c.Active)
            continue;
        c.Op = int(Call_CostingImpl::IntOf(row[k + 15]));
        c.A = Call_CostingImpl::ConditionValue(row[k + 28], k);
        c.B = Call_CostingImpl::ConditionValue(row[k + 41], k);
    }
    rule.ActionType = int(Call_CostingImpl::IntOf(row[55]));
    rule.ActionValue = row[56].isNull() ? Currency() : Currency::fromDouble(row[56].toDouble());
    return rule;
}

// The call is taken by value: duration, units and tariff are worked on in the copy, and the
// caller's record stays as it was.
Currency PriceCall(CallRec C, const SetupCommDataRec& Setup, const QList<TTariffRule>& Rules,
                   const std::function<int(int)>& GroupOfKey)
{
    if (C.CallType == 1 || C.CallType == 2)
        return C.Tariff;
    if (C.CallType < 3 || C.CallType > 5)
        throw EConvertError(QStringLiteral("Calls of type %1 have no tariff option (types 3 to 5 have).").arg(C.CallType));
    // The message number counts from 1 and the array from 0: type 4 has index 2 and uses
    // Option[1].
    const int index = C.CallType - 2;
    const TTariffOption& O = Setup.Option[index - 1];

    // Charge units.
    if (C.Tariff_Type == 1) {
        C.Terms = 1;
    } else if (C.Tariff_Type != 2) {
        // Tested on the full duration, before the free time comes off. An ignored call leaves here
        // at zero, so neither the minimum charge nor the extra reaches it; with IgnoreTime 0 this
        // still covers a call of 0 seconds.
        if (O.IgnoreTime >= C.Dur)
            return Currency();
        // A free time longer than the call leaves nothing to charge, never a
        // negative duration.
        C.Dur = std::max(0, C.Dur - O.FreeTime);
        if (O.CostPerSec) {
            // Each second is a unit for now; the tariff is still the price of a base period, and
            // the division further down evens that out.
            C.Terms = C.Dur;
        } else {
            const int base = Call_CostingImpl::NeedBaseTime(O, index);
            // With a base of 60 and NextCall 30, 80 seconds leave a rest of 20 and count 1 unit,
            // while 95 leave 35 and count 2. With NextCall 1 any rest adds a unit.
            C.Terms = C.Dur / base + (C.Dur % base >= O.NextCall ? 1 : 0);
        }
    }

    // The first rule that holds sets the tariff.
    for (const TTariffRule& rule : Rules) {
        // The list's order decides, which InitCosting takes from Priority. Where units were worked
        // out from the duration, condition 6 sees it with the free time already taken off.
        if (!Call_CostingImpl::RuleHolds(rule, C, GroupOfKey))
            continue;
        switch (rule.ActionType) {
        // The percentage is of the tariff, not of the finished cost: 0.50 with 20 percent becomes
        // 0.60 for each unit.
        case 1: C.Tariff += C.Tariff.percent(rule.ActionValue); break;
        case 2: C.Tariff += rule.ActionValue; break;
        case 3: C.Tariff = rule.ActionValue; break;
        default: break;
        }
        // Ends the search even when the action changed nothing, so a rule with an unlisted action
        // type shields calls from the rules after it.
        break;
    }

    Currency cost = C.Tariff * qint64(C.Terms);
    // Multiplying before dividing keeps the fraction until the end: 0.50 for 60 seconds over 90
    // seconds is 45 / 60 = 0.75.
    if (O.CostPerSec)
        cost = cost.dividedBy(Call_CostingImpl::NeedBaseTime(O, index));
    // The minimum comes before the extra, which is added on top: a cost of 0.75 with minimum 1
    // becomes 1, and 10 percent extra makes it 1.10.
    if (cost < O.MinCharge)
        cost = O.MinCharge;
    // A fixed extra takes precedence; the percentage counts only when the fixed amount is not
    // above zero.
    if (O.ExtraCost > Currency())
        cost += O.ExtraCost;
    else if (O.ExtraPercent > Currency())
        cost += cost.percent(O.ExtraPercent);
    return cost;
}

// ---- TDM ------------------------------------------------------------------

TCallCosting& TDM::Costing()
{
    // Made at first use, so a server that prices no calls doesn't carry the state.
    if (!m_costing)
        m_costing = std::make_unique<TCallCosting>();
    return *m_costing;
}

// Gathers the stored texts, lays them over the defaults and parses those the costing needs. The
// record is built aside and assigned at the end, so an exception on the way leaves the earlier
// setup in place.
void TDM::ReadCommSetupData()
{
    using namespace Call_CostingImpl;
    QMap<QString, QString> stored;  // by lower-case name; the first row of a name counts
    try {
        // The cast lets the row match whether User_id is kept as a number or as text.
        const SqlResult r = conComm.query(
            QStringLiteral("SELECT Option_name, Option_data FROM Options WHERE CAST(User_id AS TEXT) = '0'"));
        for (const QVariantList& row : r.rows) {
            const QString name = row.value(0).toString().toLower();
            // A null value doesn't take the name: a later row with the same name can still supply
            // it.
            if (!stored.contains(name) && !row.value(1).isNull())
                stored.insert(name, row.value(1).toString());
        }
    } catch (const Exception& e) {
        ShowError(QStringLiteral("OpenOptionsTable: ") + e.message());
        // Thrown on so that InitCosting stops before it marks the rules as loaded; the next
        // pricing then tries again.
        throw;
    }
    SetupCommDataRec setup;
    for (const OptionKey& key : OptionKeys()) {
        // The list of keys decides what is kept: a listed key missing from the table gets its
        // default, and a stored name not on the list is dropped.
        const QString text = stored.value(key.name.toLower(), key.defaultText);
        setup.Kept.insert(key.name, text);
    }
    auto text = [&](const QString& name) { return setup.Kept.value(name); };
    // Taken from the same list, so the fallback for a malformed value is the one used for a
    // missing value.
    auto def = [&](const QString& name) {
        for (const OptionKey& key : OptionKeys())
            if (key.name == name)
                return key.defaultText;
        return QString();
    };
    for (int i = 1; i <= 3; ++i) {
        TTariffOption& o = setup.Option[i - 1];
        const QString p = QStringLiteral("Option[%1].").arg(i);
        auto n = [&](const char* field) { return p + QLatin1String(field); };
        o.BaseTime = IntOption(n("BaseTime"), text(n("BaseTime")), def(n("BaseTime")));
        o.IgnoreTime = IntOption(n("IgnoreTime"), text(n("IgnoreTime")), def(n("IgnoreTime")));
        o.FreeTime = IntOption(n("FreeTime"), text(n("FreeTime")), def(n("FreeTime")));
        o.NextCall = IntOption(n("NextCall"), text(n("NextCall")), def(n("NextCall")));
        o.MinCharge = MoneyOption(n("MinCharge"), text(n("MinCharge")), def(n("MinCharge")));
        o.ExtraCost = MoneyOption(n("ExtraCost"), text(n("ExtraCost")), def(n("ExtraCost")));
        o.ExtraPercent = MoneyOption(n("ExtraPercent"), text(n("ExtraPercent")), def(n("ExtraPercent")));
        o.CostPerSec = BoolOption(n("CostPerSec"), text(n("CostPerSec")), def(n("CostPerSec")));
    }
    setup.Rounding = IntOption(QStringLiteral("Rounding"), text(QStringLiteral("Rounding")), QStringLiteral("0"));
    Costing().Setup = setup;
    Costing().SetupRead = true;
}

// Runs before each priced call; once RulesLoaded is set it returns at once. With the database
// closed it leaves the state alone, and CalcCost then finds whatever rules were there before.
void TDM::InitCosting()
{
    TCallCosting& c = Costing();
    if (c.RulesLoaded || !conComm.isOpen())
        return;
    ReadCommSetupData();
    // RuleOfRow reads by position, so "Select *" ties the rules to the column order of Table_04.
    // The Priority order matters because PriceCall stops at the first rule that holds.
    const std::optional<SqlResult> rules =
        OpenRecordset(conComm, QStringLiteral("Select * From Table_04 Where [Active]=True Order By Priority"), true);
    if (!rules)
        return;  // tried again at the next call
    c.Rules = QList<TTariffRule>(rules->rows.size());
    // Set before the rows are read, so that a bad row is reported once and not again for each call
    // priced.
    c.RulesLoaded = true;
    for (int i = 0; i < rules->rows.size(); ++i) {
        try {
            c.Rules[i] = RuleOfRow(rules->rows[i]);
        } catch (const Exception& e) {
            // The rules read so far stay; the rest stay empty.
            ShowError(QStringLiteral("InitCosting: ") + e.message());
            // An empty rule has no active condition and so holds for any call, leaving the tariff
            // unchanged. If the third of five rows fails, calls that miss the first two rules are
            // charged their plain tariff.
            break;
        }
    }
}

Currency TDM::CalcCost(CallRec C)
{
    // Tested ahead of InitCosting, so calls priced at their own tariff need neither options nor
    // rules.
    if (C.CallType == 1 || C.CallType == 2)
        return C.Tariff;
    InitCosting();
    TCallCosting& c = Costing();
    // PriceCall would accept an empty list and charge the bare tariff; here that counts as a
    // missing setup and is reported.
    if (c.Rules.isEmpty())
        ShowErrorAndAbort(BiText(QStringLiteral("لا توجد قواعد تعرفة لحساب تكلفة المكالمات."),
                                 QStringLiteral("There are no tariff rules to price the calls with.")));
    return PriceCall(C, c.Setup, c.Rules, [this](int key) {
        try {
            const QVariant g = conComm.scalar(QStringLiteral("SELECT Group_id FROM Table_01 WHERE Key_id = ?"), {key});
            return g.isNull() ? 0 : g.toInt();
        } catch (const Exception&) {
            // A failed lookup counts as group 0, like a key without a group, and the pricing goes
            // on.
            return 0;
        }
    });
}

// Being const, it reads m_costing directly and can't create it through Costing. Before any setup
// is read the mode is 0 and the amount comes back unchanged.
Currency TDM::RoundCost(Currency N) const
{
    return RoundCostBy(m_costing ? m_costing->Setup.Rounding : 0, N);
}

Currency TDM::CalcPhoneCost(const QString& RoomExt, int& CallsCount, bool Post, int Invoice_id)
{
    ConnectTOLinmoraDB(SetupDataSnapshot().LinmoraPath);
    CallsCount = 0;
    if (RoomExt.trimmed().isEmpty())
        return Currency();
    // The calls are read completely before the first update. Call_id is column 14, which the
    // update below uses to find its row.
    const SqlResult calls = Call_CostingImpl::SelectOnly(
        conComm,
        QStringLiteral("SELECT Calls.Call_type, Calls.Call_date, Calls.Trunk, Calls.Ext, Calls.Duration, Calls.Phone, "
                       "Calls.Call_key, Calls.Acc_code, Calls.Code_a, Calls.Code_b, Calls.Tariff, Calls.Tariff_Type, "
                       "Calls.Cost,Calls.Invoice_id, Calls.Call_id FROM Calls where ")
            + RoomExt + QStringLiteral(" "));
    Currency sum;
    {
        // Opened for posting alone; without Post the calls are priced and nothing is written. The
        // block ends the transaction before DisconnectLinmoraDB is called.
        std::optional<SqliteTransaction> tx;
        if (Post)
            tx.emplace(conComm);
        for (const QVariantList& row : calls.rows) {
            // Each call's cost is summed and stored unrounded, so the stored costs of an invoice
            // can differ from its total.
            const Currency cost = CalcCost(Call_CostingImpl::RecOfRow(row));
            sum += cost;
            if (Post)
                conComm.execute(QStringLiteral("UPDATE Calls SET Cost = ?, Invoice_id = ? WHERE Call_id = ?"),
                                {QVariant::fromValue(cost), Invoice_id, row.value(14)});
        }
        if (tx)
            tx->commit();
    }
    // Rounding is applied to the sum, not call by call: three calls of 0.75 make 2.25, which mode
    // 3 turns into 3.
    sum = RoundCost(sum);
    DisconnectLinmoraDB();
    // The result is a whole number in any mode: mode 2 makes 2.25 into 2.5, and half to even then
    // gives 2.
    return Call_CostingImpl::WholeUnits(sum);
}

// Counts the calls not yet on an invoice, whether marked 0 or null. The parentheses around the
// criterion keep an Or inside it from getting past the invoice test.
int TDM::CallsCount(const QString& RoomExt)
{
    return DCountOn(conComm, QStringLiteral("Calls"),
                    QStringLiteral("(") + RoomExt + QStringLiteral(") And (")
                        + QStringLiteral("(Invoice_id=0) Or (Invoice_id Is Null))"));
}

// Puts the calls that match the criterion on one invoice, replacing any number they had. An id of
// 0 releases them, and CallsCount counts them again. It opens no connection itself, so conComm has
// to be open.
void TDM::UpdateCalls(Currency Billid, const QString& RoomExt)
{
    const SqlResult calls =
        Call_CostingImpl::SelectOnly(conComm, QStringLiteral("Select Call_id, Invoice_id From Calls where ") + RoomExt);
    SqliteTransaction tx(conComm);
    for (const QVariantList& row : calls.rows)
        conComm.execute(QStringLiteral("UPDATE Calls SET Invoice_id = ? WHERE Call_id = ?"),
                        {Call_CostingImpl::WholeOrAmount(Billid), row.value(0)});
    // Committed once, after the last row, so the calls of an invoice are marked together.
    tx.commit();
}
