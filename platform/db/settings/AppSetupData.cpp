/*
 * Holds the table of option definitions and turns stored setting text into fields of
 * TAppSetupDataRec and back. A definition carries no pointer to its field: the id alone links the
 * two, through the switch in fieldOf. SetSettingField and SettingFieldText both go through that
 * switch, so writing and reading an option reach the same field. A new option therefore needs a
 * row in the table, a case in the switch and a field in the record. The row columns are only data
 * here; no function in the file acts on them.
 */
#include "AppSetupData.h"

namespace AppSetupDataImpl {

using R = SettingRow;
using T = SettingType;

// N in a column means that program skips the option: row 206 has N, N, S, S, so only the client
// reads and writes it.
constexpr R N = R::None, S = R::System, U = R::User, C = R::CurrentUser;

// id, name, type, default, server load, server save, client load, client save, server path
const SettingDefinition Definitions[] = {
    {1, "Version", T::Text, "4.0.2", S, N, N, N, false},
    {2, "Storage_path", T::Text, "", S, N, N, N, true},
    {3, "DoBackup", T::Boolean, "False", S, S, N, N, false},
    {4, "BackupPath", T::Text, "BackUp/", S, S, N, N, true},
    {5, "BackupLastDate", T::IntDate, "0", S, N, N, N, false},
    {6, "BackupCount", T::Integer, "10", S, S, N, N, false},
    {100, "SetupData.FirmInfo.FirmName", T::Text, "إسم المنشأة", S, S, S, S, false},
    {101, "SetupData.FirmInfo.Address", T::Text, "العنوان", S, S, S, S, false},
    {102, "SetupData.FirmInfo.Phone", T::Text, "الهاتف", S, S, S, S, false},
    {103, "SetupData.FirmInfo.Fax", T::Text, "الفاكس", S, S, S, S, false},
    {108, "LockDesktop", T::Boolean, "False", U, U, U, U, false},
    {109, "Recalc_UserID", T::Integer, "0", U, U, U, U, false},
    {110, "Recalc_StartDate", T::IntDate, "0", U, U, U, U, false},
    {111, "Recalc_StartTime", T::IntTime, "0", U, U, U, U, false},
    {112, "Recalc_EndDate", T::IntDate, "0", U, U, U, U, false},
    {113, "Recalc_EndTime", T::IntTime, "0", U, U, U, U, false},
    {114, "Recalc_TimeOut", T::Integer, "5", U, U, U, U, false},
    {115, "CurrNames[1]", T::Text, "ريال", S, S, S, S, false},
    {116, "CurrNames[2]", T::Text, "ريالان", S, S, S, S, false},
    {117, "CurrNames[3]", T::Text, "ريالات", S, S, S, S, false},
    {118, "CurrNames[4]", T::Text, "ريالاً", S, S, S, S, false},
    // How many decimals an amount has (the currency's minor unit), and the
    // words of that unit in Arabic (as CurrNames) and in English (one, more).
    {119, "AmountDecimals", T::Integer, "2", S, S, S, S, false},
    {120, "FracNames[1]", T::Text, "هللة", S, S, S, S, false},
    {121, "FracNames[2]", T::Text, "هللتان", S, S, S, S, false},
    {122, "FracNames[3]", T::Text, "هللات", S, S, S, S, false},
    {123, "FracNames[4]", T::Text, "هللةً", S, S, S, S, false},
    {124, "FracNamesE[1]", T::Text, "Halala", S, S, S, S, false},
    {125, "FracNamesE[2]", T::Text, "Halalas", S, S, S, S, false},
    // The currency's English word (one, more): an amount with a fraction names
    // it between its whole part and its fraction.
    {126, "CurrNamesE[1]", T::Text, "Riyal", S, S, S, S, false},
    {127, "CurrNamesE[2]", T::Text, "Riyals", S, S, S, S, false},
    {135, "AutoPreparing", T::Boolean, "True", S, S, S, S, false},
    // The client reads the user's row and writes the system row.
    {136, "DefaultBranchID", T::Integer, "-1", S, S, U, S, false},
    {137, "AllowSequenceTours", T::Boolean, "True", S, S, S, S, false},
    {140, "AllowDues", T::Boolean, "True", S, S, S, S, false},
    {141, "AllowInsuranceCashBook", T::Boolean, "False", S, S, S, S, false},
    {142, "AutoValidateRes", T::Boolean, "True", S, S, S, S, false},
    {143, "RestrictCheckInDate", T::Boolean, "True", S, S, S, S, false},
    {144, "RunCreditsAdviseAfterRent", T::Boolean, "True", S, S, S, S, false},
    // The server never loads it and writes back what it holds (empty).
    {145, "DesktopBackground", T::Text, "{AppPath}Graphics/Background/Back_01.jpg", N, U, C, C, false},
    {147, "UnitFontInfo", T::Text, "", U, U, N, N, false},
    {148, "StatusFontInfo", T::Text, "", U, U, C, C, false},
    {149, "UseActionToolbar", T::Boolean, "True", U, U, C, C, false},
    {150, "UseTransactionToolbar", T::Boolean, "True", U, U, C, C, false},
    {151, "AutoCheckOut", T::Boolean, "False", S, S, S, S, false},
    {152, "LinkToLinmora", T::Boolean, "False", S, S, S, S, false},
    {153, "LinmoraPath", T::Text, "", S, S, S, S, true},
    {155, "LinkToAccounts", T::Boolean, "False", S, S, S, S, false},
    {156, "AccountsPath", T::Text, "", S, S, S, S, true},
    {157, "AccFirm_id", T::Integer, "0", S, S, S, S, false},
    {158, "AccYear_id", T::Integer, "0", S, S, S, S, false},
    {159, "AccCust", T::Currency, "0", S, S, S, S, false},
    {160, "AccCash", T::Currency, "0", S, S, S, S, false},
    {161, "AccBank", T::Currency, "0", S, S, S, S, false},
    {162, "AccSales", T::Currency, "0", S, S, S, S, false},
    {163, "AccUser", T::Integer, "0", S, S, S, S, false},
    // The server loads the given user's row but saves the system row.
    {164, "TimeAM_PM", T::Boolean, "False", U, S, C, C, false},
    {174, "Numbering[1]", T::Integer, "1", S, S, S, S, false},
    {175, "Numbering[2]", T::Integer, "1", S, S, S, S, false},
    {176, "Numbering[3]", T::Integer, "1", S, S, S, S, false},
    {179, "AdviseFooter[1][1]", T::Text, "", S, S, S, S, false},
    {180, "AdviseFooter[1][2]", T::Text, "", S, S, S, S, false},
    {181, "AdviseFooter[1][3]", T::Text, "", S, S, S, S, false},
    {182, "AdviseFooter[1][4]", T::Text, "", S, S, S, S, false},
    {183, "AdviseFooter[1][5]", T::Text, "", S, S, S, S, false},
    {184, "AdviseFooter[2][1]", T::Text, "", S, S, S, S, false},
    {185, "AdviseFooter[2][2]", T::Text, "", S, S, S, S, false},
    {186, "AdviseFooter[2][3]", T::Text, "", S, S, S, S, false},
    {187, "AdviseFooter[2][4]", T::Text, "", S, S, S, S, false},
    {188, "AdviseFooter[2][5]", T::Text, "", S, S, S, S, false},
    {206, "ShowHijriInReport", T::Boolean, "False", N, N, S, S, false},
};

// The field of the record an option lives in, as one accessor per type.
struct FieldRef {
    // fieldOf sets one of these pointers for an id it knows and none for an unknown id, so callers
    // test them in turn. They point into the record given to fieldOf and must not outlive it.
    QString* text = nullptr;
    bool* boolean = nullptr;
    int* integer = nullptr;
    Currency* currency = nullptr;
};

// Maps an option id to the field that holds it. The pointer set here, and not
// SettingDefinition::type, decides how the text is converted, so each case has to agree with the
// type column. IntDate and IntTime options use the int pointer, as Integer does.
template <typename Rec>
FieldRef fieldOf(Rec& r, int id)
{
    FieldRef f;
    switch (id) {
    case 1: f.text = &r.Version; break;
    case 2: f.text = &r.Storage_path; break;
    case 3: f.boolean = &r.DoBackup; break;
    case 4: f.text = &r.BackupPath; break;
    case 5: f.integer = &r.BackupLastDate; break;
    case 6: f.integer = &r.BackupCount; break;
    case 100: f.text = &r.FirmInfo.FirmName; break;
    case 101: f.text = &r.FirmInfo.Address; break;
    case 102: f.text = &r.FirmInfo.Phone; break;
    case 103: f.text = &r.FirmInfo.Fax; break;
    case 108: f.boolean = &r.LockDesktop; break;
    case 109: f.integer = &r.Recalc_UserID; break;
    case 110: f.integer = &r.Recalc_StartDate; break;
    case 111: f.integer = &r.Recalc_StartTime; break;
    case 112: f.integer = &r.Recalc_EndDate; break;
    case 113: f.integer = &r.Recalc_EndTime; break;
    case 114: f.integer = &r.Recalc_TimeOut; break;
    // The ids of an array run without a gap, so subtracting the first one gives the element: 117 -
    // 115 = 2, which the table names CurrNames[3].
    case 115: case 116: case 117: case 118: f.text = &r.CurrNames[id - 115]; break;
    case 119: f.integer = &r.AmountDecimals; break;
    case 120: case 121: case 122: case 123: f.text = &r.FracNames[id - 120]; break;
    case 124: case 125: f.text = &r.FracNamesE[id - 124]; break;
    case 126: case 127: f.text = &r.CurrNamesE[id - 126]; break;
    case 135: f.boolean = &r.AutoPreparing; break;
    case 136: f.integer = &r.DefaultBranchID; break;
    case 137: f.boolean = &r.AllowSequenceTours; break;
    case 140: f.boolean = &r.AllowDues; break;
    case 141: f.boolean = &r.AllowInsuranceCashBook; break;
    case 142: f.boolean = &r.AutoValidateRes; break;
    case 143: f.boolean = &r.RestrictCheckInDate; break;
    case 144: f.boolean = &r.RunCreditsAdviseAfterRent; break;
    case 145: f.text = &r.DesktopBackground; break;
    case 147: f.text = &r.UnitFontInfo; break;
    case 148: f.text = &r.StatusFontInfo; break;
    case 149: f.boolean = &r.UseActionToolbar; break;
    case 150: f.boolean = &r.UseTransactionToolbar; break;
    case 151: f.boolean = &r.AutoCheckOut; break;
    case 152: f.boolean = &r.LinkToLinmora; break;
    case 153: f.text = &r.LinmoraPath; break;
    case 155: f.boolean = &r.LinkToAccounts; break;
    case 156: f.text = &r.AccountsPath; break;
    case 157: f.integer = &r.AccFirm_id; break;
    case 158: f.integer = &r.AccYear_id; break;
    case 159: f.currency = &r.AccCust; break;
    case 160: f.currency = &r.AccCash; break;
    case 161: f.currency = &r.AccBank; break;
    case 162: f.currency = &r.AccSales; break;
    case 163: f.integer = &r.AccUser; break;
    case 164: f.boolean = &r.TimeAM_PM; break;
    case 174: case 175: case 176: f.integer = &r.Numbering[id - 174]; break;
    case 206: f.boolean = &r.ShowHijriInReport; break;
    default:
        // The ten footer lines lie block after block, five to a block: 186 gives 7 / 5 = 1 and 7 %
        // 5 = 2, which the table names AdviseFooter[2][3]. An id outside the range leaves every
        // pointer null.
        if (id >= 179 && id <= 188)
            f.text = &r.AdviseFooter[(id - 179) / 5][(id - 179) % 5];
        break;
    }
    return f;
}

// Gives nullopt for text that is not a whole number or does not fit an int, such as "seven" or
// "12.5", so the caller can tell a failed conversion from a stored 0.
std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace AppSetupDataImpl

const QList<SettingDefinition>& SettingDefinitions()
{
    // Built on the first call and never changed afterwards, so the pointers FindSettingDefinition
    // hands out stay valid until the process ends.
    static const QList<SettingDefinition> list(std::begin(AppSetupDataImpl::Definitions),
                                               std::end(AppSetupDataImpl::Definitions));
    return list;
}

// Walks the list and returns the first match, so ids have to be unique. The pointer refers to an
// element of the shared list; the caller does not own it.
const SettingDefinition* FindSettingDefinition(int id)
{
    for (const SettingDefinition& d : SettingDefinitions())
        if (d.id == id)
            return &d;
    return nullptr;
}

// Reverses the footer arithmetic of fieldOf: (2, 3) gives 179 + 5 + 2 = 186. The arguments are not
// checked and must be in range, since (1, 6) would give 184, the id of (2, 1).
int AdviseFooterSettingId(int i, int j)
{
    return 179 + (i - 1) * 5 + (j - 1);
}

QString SettingDefaultText(const SettingDefinition& def, const QString& appPath)
{
    // The defaults hold Arabic words in UTF-8, which a Latin-1 conversion would garble.
    QString text = QString::fromUtf8(def.defaultText);
    // No separator is added, so appPath has to bring its own "/": "/opt/nv/" gives
    // "/opt/nv/Graphics/Background/Back_01.jpg".
    text.replace(QStringLiteral("{AppPath}"), appPath);
    return text;
}

// Tries the two words first and a number after them: "-1" and "0.5" are true, "0" is false.
// Anything else, the empty text included, gives nullopt and leaves the choice of a default to the
// caller.
std::optional<bool> SettingTextToBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok)
        return v != 0;
    return std::nullopt;
}

// Uses the same spelling as the defaults in the table, so a Boolean default comes back from its
// field unchanged.
QString BoolToSettingText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString SettingFieldText(const TAppSetupDataRec& rec, const SettingDefinition& def)
{
    // fieldOf hands out writable pointers and so needs a non-const record. The cast only lets this
    // function share the switch with SetSettingField; the pointers must stay read-only here,
    // because writing through them to a record that is really const is undefined behaviour.
    const AppSetupDataImpl::FieldRef f = AppSetupDataImpl::fieldOf(const_cast<TAppSetupDataRec&>(rec), def.id);
    if (f.text) return *f.text;
    if (f.boolean) return BoolToSettingText(*f.boolean);
    if (f.integer) return QString::number(*f.integer);
    if (f.currency) return f.currency->toString();
    // Reached for an id without a field. The caller cannot tell this null text from an empty text
    // option by isEmpty().
    return QString();
}

// Chooses the stored text or the default first, then converts it by the kind of field. For id 6,
// "seven" sets 10 and returns false, while "" sets 10 and returns true: the result reports a bad
// stored value, not the use of a default.
bool SetSettingField(TAppSetupDataRec& rec, const SettingDefinition& def, const QString& text, const QString& appPath)
{
    const AppSetupDataImpl::FieldRef f = AppSetupDataImpl::fieldOf(rec, def.id);
    const QString fallback = SettingDefaultText(def, appPath);
    // isEmpty() also holds for a null QString, so NULL and empty text are treated alike. Blanks
    // alone are not missing: an integer option then fails to convert and returns false, and a text
    // option keeps them.
    const bool missing = text.isEmpty();
    const QString value = missing ? fallback : text;
    bool converted = true;
    // Text is stored untrimmed and cannot fail to convert. An empty text gives way to the default,
    // so an option such as FirmName, whose default is not empty, cannot be set to nothing.
    if (f.text) {
        *f.text = value;
    } else if (f.boolean) {
        std::optional<bool> b = SettingTextToBool(value);
        // The flag is cleared before the default is tried, so the failure is still reported when
        // the default converts. value_or covers a default that does not convert either; the
        // integer and currency branches work the same way.
        if (!b) { converted = false; b = SettingTextToBool(fallback); }
        *f.boolean = b.value_or(false);
    } else if (f.integer) {
        std::optional<int> i = AppSetupDataImpl::toInt(value);
        if (!i) { converted = false; i = AppSetupDataImpl::toInt(fallback); }
        *f.integer = i.value_or(0);
    } else if (f.currency) {
        // Trimmed here so that blanks around a stored amount make no difference; toInt and
        // SettingTextToBool trim for themselves.
        std::optional<Currency> c = Currency::parse(value.trimmed());
        if (!c) { converted = false; c = Currency::parse(fallback); }
        *f.currency = c.value_or(Currency());
    }
    // With an empty text the value was the default itself, so a failed conversion is not blamed on
    // the stored text. An id without a field runs no branch above: the record stays as it was and
    // the result is true.
    return converted || missing;
}
