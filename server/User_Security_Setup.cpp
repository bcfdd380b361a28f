// TUserSecurity: firm data, application options and voucher footers. They
// keep their own block of setting ids (7–20 and 31–53) in table Settings, one
// value for all users: the user name each method takes is not used.

#include "User_Security.h"

#include "Errors.h"
#include "Server_Session.h"
#include "Server_Wire.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QJsonArray>

namespace User_Security_SetupImpl {

// An option's kind selects the type of its default, the parsing of its stored value and its
// conversion from and to JSON. A new kind needs a branch in DefaultValue, GetAppSetupInfo, ToJson
// and FromJson; in GetAppSetupInfo a missing branch would append nothing and shift every later
// value by one place.
enum class Kind { Bool, Int, Text };

// defaultText is text whatever the kind. For a Bool only the exact spelling "True" gives true, and
// nullptr is used by a Text option alone: a Bool or an Int with nullptr would get false or 0, not
// the picture's path.
struct Option {
    int id;
    const char* name;
    Kind kind;
    const char* defaultText;  // nullptr: the desktop background beside the program
};

// The 23 options in the order of the methods' parameters: ids 31 to 48, then
// 52 and 53, then 49, 50 and 51.
const Option Options[23] = {
    {31, "LockDesktop", Kind::Bool, "False"},
    {32, "Recalc_UserID", Kind::Int, "2"},
    {33, "Recalc_StartDate", Kind::Int, "0"},
    {34, "Recalc_StartTime", Kind::Int, "0"},
    {35, "Recalc_EndDate", Kind::Int, "0"},
    {36, "Recalc_EndTime", Kind::Int, "0"},
    {37, "Recalc_TimeOut", Kind::Int, "0"},
    {38, "AutoPreparing", Kind::Bool, "True"},
    {39, "DefaultBranchID", Kind::Int, "-1"},
    {40, "AllowSequenceTours", Kind::Bool, "True"},
    {41, "UseDayCheck", Kind::Bool, "True"},
    {42, "RestrictIdentity", Kind::Bool, "True"},
    {43, "AllowDues", Kind::Bool, "True"},
    {44, "AllowInsuranceCashBook", Kind::Bool, "False"},
    {45, "AutoValidateRes", Kind::Bool, "False"},
    {46, "RestrictCheckInDate", Kind::Bool, "False"},
    {47, "RunCreditsAdviseAfterRent", Kind::Bool, "True"},
    {48, "AutoCheckOut", Kind::Bool, "False"},
    {52, "TimeAM_PM", Kind::Bool, "False"},
    {53, "CheckAutoExtentionLimit", Kind::Bool, "False"},
    {49, "DesktopBackground", Kind::Text, nullptr},
    {50, "UnitFontInfo", Kind::Text, ""},
    {51, "StatusFontInfo", Kind::Text, ""},
};

// Line i of a TVoucherFooter goes with name i and setting id 11 + i: crFooter1 is 11, DebFooter1
// (i = 5) is 16 and DebFooter5 is 20.
const char* const FooterNames[10] = {"crFooter1", "crFooter2", "crFooter3", "crFooter4", "crFooter5",
                                     "DebFooter1", "DebFooter2", "DebFooter3", "DebFooter4", "DebFooter5"};

QString DefaultOf(const Option& o)
{
    // An empty defaultText is not nullptr, so the two font options default to empty text and only
    // the desktop background gets the path. AppPath is joined without a separator and so must end
    // in a slash.
    return o.defaultText ? QString::fromLatin1(o.defaultText) : AppPath + QStringLiteral("Graphics/Background/Back_01.jpg");
}

// A stored Boolean: "True"/"False" in any letter case, or a number (0 false).
bool ToBool(const QVariant& v, const Option& o)
{
    // DefaultValue hands ReadSetting a real bool as the default; a value that is still a bool
    // needs no parsing.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other text must be a whole number: "-1" and "1" give true, "0" gives false, while an
    // empty value or "yes" throws with the option's id and name.
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Setting %1 (%2): '%3' is not a valid boolean value")
                                .arg(o.id).arg(QLatin1String(o.name), text));
    return n != 0;
}

// Blanks around the number are dropped, so " 12 " gives 12. Empty text, "12.5" or a number beyond
// the range of int throws rather than falling back to the default.
int ToInt(const QVariant& v, const Option& o)
{
    const QString text = v.toString().trimmed();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Setting %1 (%2): '%3' is not a valid integer value")
                                .arg(o.id).arg(QLatin1String(o.name), text));
    return n;
}

// The options as values in their order, and back.
QVariantList ToValues(const TAppSetupInfo& i)
{
    // The order must be that of Options, because SaveAppSetupInfo and the registration pair value
    // i with Options[i]. An item out of place would be stored under another option's id without an
    // error.
    return {i.sLockDesktop, i.sRecalc_UserID, i.sRecalc_StartDate, i.sRecalc_StartTime, i.sRecalc_EndDate,
            i.sRecalc_EndTime, i.sRecalc_TimeOut, i.sAutoPreparing, i.sDefaultBranchID, i.sAllowSequenceTours,
            i.sUseDayCheck, i.sRestrictIdentity, i.sAllowDues, i.sAllowInsuranceCashBook, i.sAutoValidateRes,
            i.sRestrictCheckInDate, i.sRunCreditsAdviseAfterRent, i.sAutoCheckOut, i.sTimeAM_PM,
            i.sCheckAutoExtentionLimit, i.sDesktopBackground, i.sUnitFontInfo, i.sStatusFontInfo};
}

// Takes exactly 23 values in the order of Options; a shorter list would be read past its end.
// Positions are not ids: position 18 is sTimeAM_PM (id 52) and position 20 is sDesktopBackground
// (id 49).
TAppSetupInfo FromValues(const QVariantList& v)
{
    TAppSetupInfo i;
    int n = 0;
    i.sLockDesktop = v[n++].toBool();
    i.sRecalc_UserID = v[n++].toInt();
    i.sRecalc_StartDate = v[n++].toInt();
    i.sRecalc_StartTime = v[n++].toInt();
    i.sRecalc_EndDate = v[n++].toInt();
    i.sRecalc_EndTime = v[n++].toInt();
    i.sRecalc_TimeOut = v[n++].toInt();
    i.sAutoPreparing = v[n++].toBool();
    i.sDefaultBranchID = v[n++].toInt();
    i.sAllowSequenceTours = v[n++].toBool();
    i.sUseDayCheck = v[n++].toBool();
    i.sRestrictIdentity = v[n++].toBool();
    i.sAllowDues = v[n++].toBool();
    i.sAllowInsuranceCashBook = v[n++].toBool();
    i.sAutoValidateRes = v[n++].toBool();
    i.sRestrictCheckInDate = v[n++].toBool();
    i.sRunCreditsAdviseAfterRent = v[n++].toBool();
    i.sAutoCheckOut = v[n++].toBool();
    i.sTimeAM_PM = v[n++].toBool();
    i.sCheckAutoExtentionLimit = v[n++].toBool();
    i.sDesktopBackground = v[n++].toString();
    i.sUnitFontInfo = v[n++].toString();
    i.sStatusFontInfo = v[n++].toString();
    return i;
}

// Gives the default in the option's own type, so that ToBool and ToInt accept it just as they
// accept a stored value: "-1" becomes the number -1, "True" the bool true.
QVariant DefaultValue(const Option& o)
{
    switch (o.kind) {
    case Kind::Bool:
        return QString::fromLatin1(o.defaultText) == QLatin1String("True");
    case Kind::Int:
        return QString::fromLatin1(o.defaultText).toInt();
    case Kind::Text:
        break;
    }
    return DefaultOf(o);
}

// The kind, not the type inside the variant, decides the JSON type, so an option goes out as the
// same type whatever its value.
QJsonValue ToJson(const QVariant& v, Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return v.toBool();
    case Kind::Int:
        return v.toInt();
    case Kind::Text:
        break;
    }
    return v.toString();
}

// index counts the call's arguments, where 0 is the user name; option i is therefore read at i +
// 1. Only texts go through ServerWire::Plain.
QVariant FromJson(const RpcValues& args, int index, Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return args.at(index).toBool();
    case Kind::Int:
        return args.at(index).toInt();
    case Kind::Text:
        break;
    }
    return ServerWire::Plain(args, index);
}

} // namespace User_Security_SetupImpl

TUserSecurityFirmInfo TUserSecurity::GetFirmInfo(const QString& pUserName)
{
    Q_UNUSED(pUserName);
    Tx11AdoConnection& conn = Conn();
    TUserSecurityFirmInfo f;
    // The firm name alone defaults to a single blank; the other three default to empty text.
    f.FName = conn.ReadSetting(7, QStringLiteral(" ")).toString();
    f.FFax = conn.ReadSetting(8, QString()).toString();
    f.FPhone = conn.ReadSetting(9, QString()).toString();
    f.FAdress = conn.ReadSetting(10, QString()).toString();
    return f;
}

// Four separate writes, with no transaction opened here. The ids must match those GetFirmInfo
// reads; the names, "Adress" included, are only passed along with them.
void TUserSecurity::SaveFirmInfo(const QString& pUserName, const TUserSecurityFirmInfo& Info)
{
    Q_UNUSED(pUserName);
    Tx11AdoConnection& conn = Conn();
    conn.SaveSetting(7, QStringLiteral("Firm"), Info.FName);
    conn.SaveSetting(8, QStringLiteral("Fax"), Info.FFax);
    conn.SaveSetting(9, QStringLiteral("Phone"), Info.FPhone);
    conn.SaveSetting(10, QStringLiteral("Adress"), Info.FAdress);
}

// Reads every option by its id and collects the values in the order of Options for FromValues. One
// stored value that cannot be parsed makes the whole call throw, so the caller gets no partly
// filled result.
TAppSetupInfo TUserSecurity::GetAppSetupInfo(const QString& pUserName)
{
    Q_UNUSED(pUserName);
    using namespace User_Security_SetupImpl;
    Tx11AdoConnection& conn = Conn();
    QVariantList values;
    for (const Option& o : Options) {
        const QVariant v = conn.ReadSetting(o.id, DefaultValue(o));
        switch (o.kind) {
        case Kind::Bool:
            values << ToBool(v, o);
            break;
        case Kind::Int:
            values << ToInt(v, o);
            break;
        case Kind::Text:
            values << v.toString();
            break;
        }
    }
    return FromValues(values);
}

void TUserSecurity::SaveAppSetupInfo(const QString& pUserName, const TAppSetupInfo& Info)
{
    Q_UNUSED(pUserName);
    using namespace User_Security_SetupImpl;
    // Turned into a list first, so that the loop can pair each value with the id and name at the
    // same place in Options.
    const QVariantList values = ToValues(Info);
    // One by one, as always: a failing write raises and the earlier ones stay.
    for (int i = 0; i < 23; ++i)
        Conn().SaveSetting(Options[i].id, QString::fromLatin1(Options[i].name), values[i]);
}

// Reads ids 11 to 20 in order; a line with no stored setting comes back as the empty default.
TVoucherFooter TUserSecurity::GetVoucherFooter(const QString& pUserName)
{
    Q_UNUSED(pUserName);
    TVoucherFooter f;
    for (int i = 0; i < 10; ++i)
        f.Lines[i] = Conn().ReadSetting(11 + i, QString()).toString();
    return f;
}

// Writes all ten lines, empty ones too, each by its own call and with no transaction opened here.
void TUserSecurity::SaveVoucherFooter(const QString& pUserName, const TVoucherFooter& Footer)
{
    Q_UNUSED(pUserName);
    for (int i = 0; i < 10; ++i)
        Conn().SaveSetting(11 + i, QString::fromLatin1(User_Security_SetupImpl::FooterNames[i]), Footer.Lines[i]);
}

// Each handler checks the argument count before it reads any argument, calls the method, and
// returns a null result value with the data, if any, as a list beside it. That list is positional,
// so its order is part of the interface.
void RegisterUserSecuritySetup(RpcDispatcher& d)
{
    using namespace User_Security_SetupImpl;
    using ServerWire::Plain;
    RegisterUserSecurity(d, QStringLiteral("GetFirmInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(1);
        const TUserSecurityFirmInfo f = self.GetFirmInfo(Plain(a, 0));
        return RpcResult(QJsonValue(), {f.FName, f.FFax, f.FPhone, f.FAdress});
    });
    RegisterUserSecurity(d, QStringLiteral("SaveFirmInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(5);
        // The braces fill the struct in its order of declaration: name, fax, phone, address.
        // Moving a field in TUserSecurityFirmInfo would put these texts into the wrong settings.
        self.SaveFirmInfo(Plain(a, 0), TUserSecurityFirmInfo{Plain(a, 1), Plain(a, 2), Plain(a, 3), Plain(a, 4)});
        return RpcResult();
    });
    RegisterUserSecurity(d, QStringLiteral("GetAppSetupInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(1);
        const QVariantList values = ToValues(self.GetAppSetupInfo(Plain(a, 0)));
        QJsonArray out;
        for (int i = 0; i < 23; ++i)
            out.append(ToJson(values[i], Options[i].kind));
        return RpcResult(QJsonValue(), out);
    });
    RegisterUserSecurity(d, QStringLiteral("SaveAppSetupInfo"), [](TUserSecurity& self, const RpcValues& a) {
        // The user name and the 23 options. Argument 19, for example, is option 18, TimeAM_PM,
        // stored under id 52.
        a.expectCount(24);
        QVariantList values;
        for (int i = 0; i < 23; ++i)
            values << FromJson(a, i + 1, Options[i].kind);
        self.SaveAppSetupInfo(Plain(a, 0), FromValues(values));
        return RpcResult();
    });
    RegisterUserSecurity(d, QStringLiteral("GetVoucherFooter"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(1);
        const TVoucherFooter f = self.GetVoucherFooter(Plain(a, 0));
        QJsonArray out;
        for (const QString& line : f.Lines)
            out.append(line);
        return RpcResult(QJsonValue(), out);
    });
    RegisterUserSecurity(d, QStringLiteral("SaveVoucherFooter"), [](TUserSecurity& self, const RpcValues& a) {
        // The user name and ten lines: argument 1 becomes Lines[0] and is stored under id 11,
        // argument 10 becomes Lines[9] under id 20.
        a.expectCount(11);
        TVoucherFooter f;
        for (int i = 0; i < 10; ++i)
            f.Lines[i] = Plain(a, i + 1);
        self.SaveVoucherFooter(Plain(a, 0), f);
        return RpcResult();
    });
}
