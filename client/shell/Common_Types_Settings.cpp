#include "Common_Types_Settings.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Data_Access.h"
#include "Save_Runner.h"
#include "T11_Dates.h"
#include "T11_Routines.h"

#include <QHash>

TAppSetupDataRec SetupData;

QString CurrencyWords[4] = {QStringLiteral("ريال"), QStringLiteral("ريالان"), QStringLiteral("ريالات"),
                            QStringLiteral("ريالاً")};

namespace Common_Types_SettingsImpl {

const QString Provider = QStringLiteral("Settingdb");
const QString KeyFields = QStringLiteral("Setting_id;User_ID;Dept_ID");

// What this client last read or wrote of each setting, to save only changes.
struct Snapshot {
    bool loaded = false;
    int userId = 0;         // the UserID of the load
    int currentUserId = 0;  // CurrentUser.User_id at the load
    QHash<int, QString> texts;
};

Snapshot& snapshot()
{
    static Snapshot s;
    return s;
}

int rowUser(SettingRow row, int UserID)
{
    switch (row) {
    case SettingRow::User: return UserID;
    case SettingRow::CurrentUser: return CurrentUser.User_id;
    case SettingRow::System:
    case SettingRow::None: break;
    }
    return 0;
}

bool isCurrencyWord(int id)
{
    return id >= 115 && id <= 118;
}

// The text the client holds for a setting, as it would write it.
QString heldText(const SettingDefinition& def)
{
    if (isCurrencyWord(def.id))
        return CurrencyWords[def.id - 115];
    return SettingFieldText(SetupData, def);
}

// Sends what the data set holds to the server as every save goes (Save_Runner.h),
// without a word to the clerk: a refusal (a row changed elsewhere among them)
// or a lost connection raises, and the caller logs it.
void apply(ClientDataSet& ds)
{
    TAtomicBatch batch;
    batch.ApplyUpdates(ds);
    TSaveRunner save(batch);
    if (!save.Send())
        throw EDatabaseError(save.Text());
}

void logFailure(const Exception& e)
{
    try {
        AppendLogLine(QStringLiteral("CopyStreamToFile1:") + e.message());
    } catch (const Exception&) {
    }
}

// Writes one row (edited, or inserted when missing) and applies it at once.
// A failed apply is undone in the data set, so the next setting's apply
// carries only its own change.
void writeRow(ClientDataSet& ds, const SettingDefinition& def, int user, int dept, const QString& value)
{
    try {
        if (ds.locate(KeyFields, QVariantList{def.id, user, 0})) {
            ds.edit();
        } else {
            ds.append();
            ds.fieldByName(QStringLiteral("Setting_id"))->setValue(def.id);
            ds.fieldByName(QStringLiteral("User_ID"))->setValue(user);
            ds.fieldByName(QStringLiteral("Dept_ID"))->setValue(dept);
            ds.fieldByName(QStringLiteral("Setting_name"))->setValue(QString::fromUtf8(def.name));
        }
        Field* name = ds.fieldByName(QStringLiteral("Setting_name"));
        if (name->asString().isEmpty())
            name->setValue(QString::fromUtf8(def.name));
        ds.fieldByName(QStringLiteral("Setting_value"))->setValue(value);
        ds.post();
        apply(ds);
    } catch (const Exception& e) {
        logFailure(e);
        try {
            if (ds.state() != DataSetState::Browse)
                ds.cancel();
            ds.cancelUpdates();
        } catch (const Exception&) {
        }
        throw;
    }
}

// A missing row the load creates with its default.
struct MissingRow {
    const SettingDefinition* def;
    int user;
    QString value;
};

// Creates the missing rows in one apply; when the provider refuses it (or the
// call fails), nothing of it stays and each row is written on its own, as
// writeRow does, so a row that cannot be written is logged alone and the
// others are still created.
void writeMissingRows(ClientDataSet& ds, const QList<MissingRow>& rows, int dept)
{
    if (rows.isEmpty())
        return;
    if (rows.size() > 1) {
        try {
            for (const MissingRow& r : rows) {
                ds.append();
                ds.fieldByName(QStringLiteral("Setting_id"))->setValue(r.def->id);
                ds.fieldByName(QStringLiteral("User_ID"))->setValue(r.user);
                ds.fieldByName(QStringLiteral("Dept_ID"))->setValue(dept);
                ds.fieldByName(QStringLiteral("Setting_name"))->setValue(QString::fromUtf8(r.def->name));
                ds.fieldByName(QStringLiteral("Setting_value"))->setValue(r.value);
                ds.post();
            }
            apply(ds);
            return;
        } catch (const Exception&) {
            try {
                if (ds.state() != DataSetState::Browse)
                    ds.cancel();
                ds.cancelUpdates();
            } catch (const Exception&) {
            }
        }
    }
    for (const MissingRow& r : rows) {
        try {
            writeRow(ds, *r.def, r.user, dept, r.value);
        } catch (const Exception&) {
            // Logged; the setting keeps its default.
        }
    }
}

} // namespace Common_Types_SettingsImpl

void LoadSettings(int UserID, int DeptID)
{
    using namespace Common_Types_SettingsImpl;
    ClientDataSet ds;
    OpenQuery(ds, Provider, QStringLiteral("Select * from Settings"));
    if (!ds.active())
        return;
    Snapshot fresh;
    fresh.loaded = true;
    fresh.userId = UserID;
    fresh.currentUserId = CurrentUser.User_id;
    // The rows to create: a first login misses them all, and one round trip
    // each would keep the user waiting.
    QList<MissingRow> missing;
    try {
        for (const SettingDefinition& def : SettingDefinitions()) {
            if (def.clientLoad == SettingRow::None)
                continue;
            const int user = rowUser(def.clientLoad, UserID);
            const QString defaultText = SettingDefaultText(def, AppPath);
            QString text = defaultText;
            try {
                if (ds.locate(KeyFields, QVariantList{def.id, user, 0})) {
                    const QString stored = ds.fieldByName(QStringLiteral("Setting_value"))->asString();
                    if (!stored.isEmpty())
                        text = stored;
                } else if (user != 0 || CurrentUser.secUser.CanEditPerm) {
                    // The system's rows are the administrator's to write (the
                    // server refuses anybody else); a missing one reads as its
                    // default all the same.
                    missing.append(MissingRow{&def, user, defaultText});
                }
            } catch (const Exception&) {
                text = defaultText;
            }
            SetSettingField(SetupData, def, text, AppPath);
            fresh.texts.insert(def.id, heldText(def));
        }
    } catch (const Exception&) {
        // What was read so far stays read.
    }
    writeMissingRows(ds, missing, DeptID);
    snapshot() = fresh;
    // Every box, grid, print and text in words shows amounts with the firm's decimals.
    Amounts::SetAmountDecimals(SetupData.AmountDecimals);
}

void SaveSettings(int UserID, int DeptID)
{
    using namespace Common_Types_SettingsImpl;
    Q_UNUSED(DeptID);
    // Changes are known only against a load for the same rows; otherwise
    // every setting is written, as before.
    Snapshot& known = snapshot();
    const bool compare = known.loaded && known.userId == UserID && known.currentUserId == CurrentUser.User_id;
    QList<const SettingDefinition*> changed;
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientSave == SettingRow::None)
            continue;
        // The system's rows are the administrator's (the server refuses anybody else's write).
        if (def.clientSave == SettingRow::System && !CurrentUser.secUser.CanEditPerm)
            continue;
        if (compare && known.texts.contains(def.id) && known.texts.value(def.id) == heldText(def))
            continue;
        changed << &def;
    }
    if (changed.isEmpty())
        return;
    ClientDataSet ds;
    OpenQuery(ds, Provider, QStringLiteral("Select * from Settings"));
    if (!ds.active())
        return;
    for (const SettingDefinition* def : changed) {
        const QString text = heldText(*def);
        try {
            writeRow(ds, *def, rowUser(def->clientSave, UserID), 0, text);
            if (compare)
                known.texts.insert(def->id, text);
        } catch (const Exception&) {
            // Logged; the next setting.
        }
    }
}

QString TimeIntToText(int Value)
{
    const QTime t = IntToTime(Value);
    const QTime time = t.isValid() ? t : QTime(0, 0);
    if (!SetupData.TimeAM_PM)
        return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'));
    const int h12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(h12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? BiText(TimeAMString, QStringLiteral("AM")) : BiText(TimePMString, QStringLiteral("PM")));
}
