#include "Synch_Form.h"

#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "Data_Module_Connection.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "WireText.h"

#include "RpcErrors.h"

#include <QDateTime>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

namespace Synch_Form {

QString lit(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

void serverNow(int& date, int& time)
{
    AdminClient().GetServerDateAndTime(date, time);
}

QTimer* startHeartbeat(QWidget* window, std::function<void()> tick)
{
    auto* timer = new QTimer(window);
    timer->setInterval(60000);
    QObject::connect(timer, &QTimer::timeout, window, guardedSlot(std::move(tick)));
    timer->start();
    return timer;
}

// The connection takes the locks back after a lost connection through
// SynchLocks::ReclaimHeld, from the moment this unit holds any (or has any to
// release): the lists below are made then.
bool reclaimAfterReconnection()
{
    NorvantaClient::TDM::SetLocksReclaimer(&SynchLocks::ReclaimHeld);
    return true;
}

// The windows that hold locks now, for the restore after a lost connection.
QSet<TSynchHolder*>& holders()
{
    [[maybe_unused]] static const bool reclaimed = reclaimAfterReconnection();
    static QSet<TSynchHolder*> h;
    return h;
}

QSet<TSynchArrHolder*>& arrHolders()
{
    [[maybe_unused]] static const bool reclaimed = reclaimAfterReconnection();
    static QSet<TSynchArrHolder*> h;
    return h;
}

QString& workstationOverride()
{
    static QString name;
    return name;
}

// The lock row's column that names the workstation holding it.
const QLatin1String StationColumn("Workstation_Name");

// The statement that takes a key in one go: while a fresh row holds the
// record the user id becomes Null, which the column refuses, so nothing is
// written. The stale rows go first, in the same call, so that an old row of
// this very key cannot stand in the way. withStation: the row names this
// workstation.
QString takeStatement(const TSynchKey& Key, int d, int t, bool withStation)
{
    return QStringLiteral("Delete From OpenedSynchForm Where Not ( ") + SynchLocks::FreshCondition(d, t)
           + QStringLiteral("); ")
           + QStringLiteral("Insert Into OpenedSynchForm ( User_Id, FormClassName, FormCategory, Param_data_1, "
                            "Param_data_2, Param_data_3, Opening_Date, Opening_Time")
           + (withStation ? QStringLiteral(", ") + StationColumn : QString()) + QStringLiteral(" ) ")
           + QStringLiteral("Select Case When Exists (Select 1 From OpenedSynchForm Where ")
           + SynchLocks::LockCriteria(Key, d, t) + QStringLiteral(") Then Null Else %1 End, ").arg(Key.UserID)
           + lit(Key.ClassName) + QStringLiteral(", ") + lit(Key.Category) + QStringLiteral(", ") + lit(Key.Param1)
           + QStringLiteral(", ") + lit(Key.Param2) + QStringLiteral(", ") + lit(Key.Param3)
           + QStringLiteral(", %1, %2").arg(d).arg(t)
           + (withStation ? QStringLiteral(", ") + lit(SynchLocks::WorkstationName()) : QString());
}

// Runs the take; false when the server refused it (its ErrorMessage says why). A database without the
// workstation's column (one put back from an older backup while the server runs, until its next start)
// still takes the lock, without the name.
bool execTake(TMethodAdminClient& admin, const TSynchKey& key, int d, int t)
{
    if (admin.Exec(WireText::encodeUrlLP(takeStatement(key, d, t, true))))
        return true;
    if (!admin.ErrorMessage().contains(StationColumn, Qt::CaseInsensitive))
        return false;
    WriteLog(QStringLiteral("Record locks: the server's database has no column %1; the lock is taken without "
                            "this workstation's name.")
                 .arg(StationColumn));
    return admin.Exec(WireText::encodeUrlLP(takeStatement(key, d, t, false)));
}

// The rows of windows that closed while the connection was lost: deleted as
// soon as the server answers again, so that the records are free before their
// rows would go stale.
QList<TSynchKey>& pendingReleases()
{
    [[maybe_unused]] static const bool reclaimed = reclaimAfterReconnection();
    static QList<TSynchKey> p;
    return p;
}

// Releasing a lock must never keep a window open: without the server the row
// waits for the reconnection (or goes stale), and a connection that breaks
// during the delete is the same case.
void release(const QList<TSynchKey>& keys)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!ServerLinkUsable()) {
            pendingReleases() += keys.mid(i);
            return;
        }
        try {
            SynchLocks::Delete(keys[i]);
        } catch (const ERpcConnectionError& e) {
            WriteLog(QStringLiteral("Record lock released after the reconnection: ") + e.message());
            pendingReleases() += keys.mid(i);
            return;
        }
    }
}

QString describe(const TSynchKey& Key)
{
    QString d = Key.Category != QLatin1String("-1") ? Key.Category : Key.ClassName;
    for (const QString& p : {Key.Param1, Key.Param2, Key.Param3})
        if (p != QLatin1String("-1"))
            d += u' ' + p;
    return d;
}

// The title a clerk knows a window by (an MDI child's is its frame's).
QString titleOf(const QWidget* window)
{
    const QString title = window->windowTitle();
    if (!title.isEmpty())
        return title;
    const QWidget* frame = window->parentWidget();
    return frame ? frame->windowTitle() : QString();
}

// Brings a window of this workstation in front of the others (an MDI child in its area).
void bringForward(QWidget* window)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    window->raise();
    window->activateWindow();
}

// Who holds a locked record, as far as the lock rows say.
struct THolder {
    QString user;
    QString workstation;
};

// The workstation the holder's row names; empty for a row without one (an older workstation's) or a
// database without the column.
QString holderStation(const QString& rowCriteria)
{
    try {
        // A lookup answers both no row and an empty column with 0: the mark tells a name (even "0") apart.
        const QString station = ServerDLookup(QStringLiteral("OpenedSynchForm"),
                                              QStringLiteral("'=' || ") + StationColumn, rowCriteria)
                                    .toString();
        return station.startsWith(u'=') ? station.mid(1).trimmed() : QString();
    } catch (const ERpcConnectionError&) {
        throw;
    } catch (const Exception&) {
        return QString();
    }
}

THolder holderOf(const TSynchKey& key)
{
    THolder holder;
    try {
        int d = 0, t = 0;
        serverNow(d, t);
        const QString rows = SynchLocks::LockCriteria(key, d, t);
        const QVariant user = ServerDLookup(QStringLiteral("OpenedSynchForm"), QStringLiteral("User_Id"), rows);
        if (!user.isValid() || user.isNull())
            return holder;
        holder.workstation = holderStation(rows + QStringLiteral("And (User_Id = %1) ").arg(user.toInt()));
        // A lookup finds no row as 0: the user must be there to be named.
        const QString criteria = QStringLiteral("User_id = %1").arg(user.toInt());
        if (ServerDCount(QStringLiteral("secUsers"), criteria) > 0)
            holder.user = ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"), criteria).toString();
    } catch (const ERpcConnectionError&) {
        throw;
    } catch (const Exception&) {
    }
    return holder;
}

QString heldElsewhere(const TSynchKey& key)
{
    const THolder holder = holderOf(key);
    return SynchLocks::HeldElsewhereText(holder.user, holder.workstation);
}

[[noreturn]] void refuse(const TSynchKey& key, QWidget* window)
{
    if (window)
        window->close();
    ShowErrorAndAbort(heldElsewhere(key));
}

// Takes the key or refuses: a record this workstation has open in another window is that window's (it
// comes forward); otherwise the test first (so that the usual refusal needs no failing statement), then
// the one-statement take.
void take(const TSynchKey& key, QWidget* window)
{
    if (QWidget* own = SynchLocks::OwnWindowHolding(key, window)) {
        if (window)
            window->close();
        bringForward(own);
        ShowErrorAndAbort(SynchLocks::OwnWindowText(titleOf(own)));
    }
    if (SynchLocks::KeyIsLocked(key))
        refuse(key, window);
    if (SynchLocks::Take(key) == SynchLocks::TTake::Locked)
        refuse(key, window);
}

}  // namespace Synch_Form

// ---------------------------------------------------------------------------

QString SynchLocks::RefusalText()
{
    return ArabicOrEnglish(QStringLiteral("يتم التغيير من مستخدم أخر أو نافذة أخرى."),
                           QStringLiteral("There are changes from another user or window."));
}

QString SynchLocks::HeldElsewhereText(const QString& UserName, const QString& Workstation)
{
    QString who;
    if (!UserName.isEmpty() && !Workstation.isEmpty())
        who = ArabicOrEnglish(QStringLiteral("السجل مفتوح لدى المستخدم %1 على الجهاز %2.").arg(UserName, Workstation),
                              QStringLiteral("The record is open for user %1 on workstation %2.").arg(UserName, Workstation));
    else if (!UserName.isEmpty())
        who = ArabicOrEnglish(QStringLiteral("السجل مفتوح لدى المستخدم %1 على جهاز آخر.").arg(UserName),
                              QStringLiteral("The record is open for user %1 on another workstation.").arg(UserName));
    else if (!Workstation.isEmpty())
        who = ArabicOrEnglish(QStringLiteral("السجل مفتوح على الجهاز %1.").arg(Workstation),
                              QStringLiteral("The record is open on workstation %1.").arg(Workstation));
    return who.isEmpty() ? RefusalText() : RefusalText() + QStringLiteral("\n") + who;
}

QString SynchLocks::WorkstationName()
{
    const QString& given = Synch_Form::workstationOverride();
    const QString raw = given.isEmpty() ? QSysInfo::machineHostName() : given;
    QString name;
    for (const char32_t c : raw.toUcs4())
        if (QChar::isPrint(c))
            name += QString::fromUcs4(&c, 1);
    // The column holds 100 characters; a surrogate pair is not cut in two.
    name = name.trimmed();
    if (name.size() > 100)
        name.truncate(name.at(99).isHighSurrogate() ? 99 : 100);
    return name;
}

void SynchLocks::SetWorkstationName(const QString& Name)
{
    Synch_Form::workstationOverride() = Name;
}

QString SynchLocks::OwnWindowText(const QString& WindowTitle)
{
    if (WindowTitle.isEmpty())
        return ArabicOrEnglish(QStringLiteral("هذا السجل مفتوح في نافذة أخرى على هذا الجهاز. تم إظهار النافذة أمامك."),
                               QStringLiteral("This record is open in another window of this workstation. That window "
                                              "is in front now."));
    return ArabicOrEnglish(
        QStringLiteral("هذا السجل مفتوح في نافذة أخرى على هذا الجهاز: %1. تم إظهار النافذة أمامك.").arg(WindowTitle),
        QStringLiteral("This record is open in another window of this workstation: %1. That window is in front now.")
            .arg(WindowTitle));
}

bool SynchLocks::KeyLocks(const TSynchKey& Held, const TSynchKey& Wanted)
{
    const QString none = QStringLiteral("-1");
    if (Wanted.Category != none ? Held.Category != Wanted.Category : Held.ClassName != Wanted.ClassName)
        return false;
    return (Wanted.Param1 == none || Held.Param1 == Wanted.Param1)
           && (Wanted.Param2 == none || Held.Param2 == Wanted.Param2)
           && (Wanted.Param3 == none || Held.Param3 == Wanted.Param3);
}

QWidget* SynchLocks::OwnWindowHolding(const TSynchKey& Key, const QWidget* except)
{
    const RpcChannel* station = &ServerChannel();
    for (TSynchHolder* h : Synch_Form::holders())
        if (h->SynchHeld && !h->SynchTakenMeanwhile && h->SynchStation() == station && h->SynchWindow() != except
            && KeyLocks(h->SynchKey(), Key))
            return h->SynchWindow();
    for (TSynchArrHolder* h : Synch_Form::arrHolders()) {
        if (h->SynchTakenMeanwhile || h->SynchStation() != station || h->SynchWindow() == except)
            continue;
        for (int i = 0; i < h->SynchKeyCount(); ++i)
            if (KeyLocks(h->SynchKey(i), Key))
                return h->SynchWindow();
    }
    return nullptr;
}

QString SynchLocks::FreshCondition(int ServerDate, int ServerTime)
{
    qint64 limit = 0;
    const QDateTime now(QDate(ServerDate / 10000, ServerDate / 100 % 100, ServerDate % 100),
                        QTime(ServerTime / 100, ServerTime % 100), Qt::UTC);
    if (now.isValid()) {
        const QDateTime earlier = now.addSecs(-60);
        const QDate d = earlier.date();
        const QTime t = earlier.time();
        limit = (qint64(d.year()) * 10000 + d.month() * 100 + d.day()) * 10000 + t.hour() * 100 + t.minute();
    } else {
        limit = qint64(ServerDate) * 10000 + ServerTime - 1;
    }
    return QStringLiteral("((Opening_Date * 10000 + Opening_Time) >= %1)").arg(limit);
}

QString SynchLocks::LockCriteria(const TSynchKey& Key, int ServerDate, int ServerTime)
{
    using Synch_Form::lit;
    QString c = QStringLiteral("(1=1) ");
    if (Key.Category != QLatin1String("-1"))
        c += QStringLiteral("And (FormCategory = ") + lit(Key.Category) + QStringLiteral(") ");
    else
        c += QStringLiteral("And (FormClassName = ") + lit(Key.ClassName) + QStringLiteral(") ");
    if (Key.Param1 != QLatin1String("-1"))
        c += QStringLiteral("And (Param_data_1 = ") + lit(Key.Param1) + QStringLiteral(") ");
    if (Key.Param2 != QLatin1String("-1"))
        c += QStringLiteral("And (Param_data_2 = ") + lit(Key.Param2) + QStringLiteral(") ");
    if (Key.Param3 != QLatin1String("-1"))
        c += QStringLiteral("And (Param_data_3 = ") + lit(Key.Param3) + QStringLiteral(") ");
    c += QStringLiteral("And ( ") + FreshCondition(ServerDate, ServerTime) + QStringLiteral(") ");
    return c;
}

QString SynchLocks::KeyCriteria(const TSynchKey& Key)
{
    using Synch_Form::lit;
    return QStringLiteral("(User_Id = %1) ").arg(Key.UserID)
           + QStringLiteral("And (FormCategory = ") + lit(Key.Category) + QStringLiteral(") ")
           + QStringLiteral("And (FormClassName = ") + lit(Key.ClassName) + QStringLiteral(") ")
           + QStringLiteral("And (Param_data_1 = ") + lit(Key.Param1) + QStringLiteral(") ")
           + QStringLiteral("And (Param_data_2 = ") + lit(Key.Param2) + QStringLiteral(") ")
           + QStringLiteral("And (Param_data_3 = ") + lit(Key.Param3) + QStringLiteral(") ");
}

void SynchLocks::PurgeStale()
{
    int d = 0, t = 0;
    Synch_Form::serverNow(d, t);
    ServerExec(QStringLiteral("Delete From OpenedSynchForm Where Not ( ") + FreshCondition(d, t) + QStringLiteral(") "));
}

bool SynchLocks::KeyIsLocked(const TSynchKey& Key)
{
    int d = 0, t = 0;
    Synch_Form::serverNow(d, t);
    PurgeStale();
    return ServerDCount(QStringLiteral("OpenedSynchForm"), LockCriteria(Key, d, t)) > 0;
}

SynchLocks::TTake SynchLocks::Take(const TSynchKey& Key)
{
    int d = 0, t = 0;
    Synch_Form::serverNow(d, t);
    if (Synch_Form::execTake(AdminClient(), Key, d, t))
        return TTake::Taken;
    const QString error = AdminClient().ErrorMessage();
    if (KeyIsLocked(Key))
        return TTake::Locked;
    ShowError(error);
    return TTake::Failed;
}

void SynchLocks::Refresh(const TSynchKey& Key)
{
    int d = 0, t = 0;
    Synch_Form::serverNow(d, t);
    if (ServerDCount(QStringLiteral("OpenedSynchForm"), KeyCriteria(Key)) <= 0) {
        // Purged meanwhile (this workstation was silent for two minutes): taken
        // again, unless another window holds the record by now.
        if (Take(Key) == TTake::Locked)
            WriteLog(QStringLiteral("Record lock %1/%2/%3 of %4 is held by another window now.")
                         .arg(Key.Category, Key.Param1, Key.ClassName)
                         .arg(Key.UserID));
        return;
    }
    ServerExec(QStringLiteral("Update OpenedSynchForm Set Opening_Date = %1 , Opening_Time = %2 Where ").arg(d).arg(t)
               + KeyCriteria(Key));
}

void SynchLocks::Delete(const TSynchKey& Key)
{
    ServerExec(QStringLiteral("Delete From OpenedSynchForm Where ") + KeyCriteria(Key));
}

SynchLocks::TTake SynchLocks::Reclaim(const TSynchKey& Key)
{
    TMethodAdminClient& admin = AdminClient();
    int d = 0, t = 0;
    admin.GetServerDateAndTime(d, t);
    // The row is still there (the server came back within the freshness
    // window, or only the connection broke): it is ours, restamp it. The
    // server releases the old session's rows as it notices that session gone,
    // which may fall between the count and the restamp: the row is looked for
    // again after it (a restamped row belongs to this session and stays).
    const auto held = [&] {
        return admin.DCount(WireText::encodeLP(QStringLiteral("OpenedSynchForm")), WireText::encodeUrlLP(KeyCriteria(Key))) > 0;
    };
    if (held()) {
        if (!admin.Exec(WireText::encodeUrlLP(
                QStringLiteral("Update OpenedSynchForm Set Opening_Date = %1 , Opening_Time = %2 Where ").arg(d).arg(t)
                + KeyCriteria(Key))))
            throw EDatabaseError(admin.ErrorMessage());
        if (held())
            return TTake::Taken;
    }
    if (Synch_Form::execTake(admin, Key, d, t))
        return TTake::Taken;
    const QString error = admin.ErrorMessage();
    if (admin.DCount(WireText::encodeLP(QStringLiteral("OpenedSynchForm")), WireText::encodeUrlLP(LockCriteria(Key, d, t))) > 0)
        return TTake::Locked;
    throw EDatabaseError(error);
}

QStringList SynchLocks::ReclaimHeld()
{
    TMethodAdminClient& admin = AdminClient();
    for (const TSynchKey& key : std::exchange(Synch_Form::pendingReleases(), {}))
        admin.Exec(WireText::encodeUrlLP(QStringLiteral("Delete From OpenedSynchForm Where ") + KeyCriteria(key)));
    // A statement the server refuses for one key must not keep the others
    // (and the whole reconnection) from being restored; a lost connection
    // ends the attempt.
    auto locked = [](const TSynchKey& key) {
        try {
            return Reclaim(key) == TTake::Locked;
        } catch (const ERpcConnectionError&) {
            throw;
        } catch (const Exception& e) {
            WriteLog(QStringLiteral("Record lock %1 was not taken back: %2").arg(Synch_Form::describe(key), e.message()));
            return false;
        }
    };
    QStringList taken;
    for (TSynchHolder* h : Synch_Form::holders()) {
        if (!h->SynchHeld || h->SynchTakenMeanwhile)
            continue;
        if (locked(h->SynchKey())) {
            h->SynchTakenMeanwhile = true;
            if (h->SynchTimer)
                h->SynchTimer->stop();
            taken << Synch_Form::describe(h->SynchKey());
        }
    }
    for (TSynchArrHolder* h : Synch_Form::arrHolders()) {
        if (h->SynchTakenMeanwhile)
            continue;
        for (int i = 0; i < h->SynchKeyCount(); ++i) {
            if (locked(h->SynchKey(i))) {
                h->SynchTakenMeanwhile = true;
                taken << Synch_Form::describe(h->SynchKey(i));
            }
        }
    }
    return taken;
}

// ---------------------------------------------------------------------------

TSynchHolder::~TSynchHolder()
{
    Synch_Form::holders().remove(this);
}

TSynchKey TSynchHolder::SynchKey() const
{
    return TSynchKey{SynchUserID, SynchClassName, SynchCategory, SynchParam1, SynchParam2, SynchParam3};
}

void TSynchHolder::OpenSynch(int UserID, const QString& FormClassName, const QString& Category, const QString& Param1,
                             const QString& Param2, const QString& Param3)
{
    SynchHeld = false;
    SynchUserID = UserID;
    SynchClassName = FormClassName;
    SynchCategory = Category;
    SynchParam1 = Param1;
    SynchParam2 = Param2;
    SynchParam3 = Param3;
    Synch_Form::take(SynchKey(), m_window);
    m_station = &ServerChannel();
    SynchHeld = true;
    SynchTakenMeanwhile = false;
    Synch_Form::holders().insert(this);
    SynchTimer = Synch_Form::startHeartbeat(m_window, [this] { SynchTimerTick(); });
}

void TSynchHolder::CloseSynch()
{
    if (SynchTimer)
        SynchTimer->stop();
    Synch_Form::holders().remove(this);
    // A record another user took meanwhile has that user's row now.
    if (!SynchTakenMeanwhile)
        Synch_Form::release({SynchKey()});
}

bool TSynchHolder::IsSynchLocked(int UserID, const QString& FormClassName, const QString& Category,
                                 const QString& Param1, const QString& Param2, const QString& Param3, bool RaiseError)
{
    const TSynchKey key{UserID, FormClassName, Category, Param1, Param2, Param3};
    const bool locked = SynchLocks::KeyIsLocked(key);
    if (locked && RaiseError) {
        if (QWidget* own = SynchLocks::OwnWindowHolding(key)) {
            Synch_Form::bringForward(own);
            ShowErrorAndAbort(SynchLocks::OwnWindowText(Synch_Form::titleOf(own)));
        }
        ShowErrorAndAbort(Synch_Form::heldElsewhere(key));
    }
    return locked;
}

void TSynchHolder::PurgeStaleSynch()
{
    SynchLocks::PurgeStale();
}

void TSynchHolder::RefreshSynch()
{
    SynchLocks::Refresh(SynchKey());
}

void TSynchHolder::SynchTimerTick()
{
    // Without the server the stamp waits; the reconnection restamps it.
    if (ServerLinkUsable() && !SynchTakenMeanwhile)
        RefreshSynch();
}

bool TSynchHolder::KeyIsLocked()
{
    return SynchLocks::KeyIsLocked(SynchKey());
}

void TSynchHolder::DeleteSynch()
{
    SynchLocks::Delete(SynchKey());
}

// ---------------------------------------------------------------------------

TSynchArrHolder::~TSynchArrHolder()
{
    Synch_Form::arrHolders().remove(this);
}

TSynchKey TSynchArrHolder::SynchKey(int Index) const
{
    return TSynchKey{SynchUserIDs.at(Index), SynchClassNames.at(Index), SynchCategories.at(Index),
                     SynchParams1.at(Index), SynchParams2.at(Index), SynchParams3.at(Index)};
}

bool TSynchArrHolder::OpenSynch(int UserID, const QString& FormClassName, const QString& Category,
                                const QString& Param1, const QString& Param2, const QString& Param3, bool WithTimer)
{
    const TSynchKey key{UserID, FormClassName, Category, Param1, Param2, Param3};
    Synch_Form::take(key, m_window);
    m_station = &ServerChannel();
    SynchUserIDs.append(UserID);
    SynchClassNames.append(FormClassName);
    SynchCategories.append(Category);
    SynchParams1.append(Param1);
    SynchParams2.append(Param2);
    SynchParams3.append(Param3);
    SynchHeld = true;
    Synch_Form::arrHolders().insert(this);
    if (WithTimer)
        SynchTimer = Synch_Form::startHeartbeat(m_window, [this] { SynchTimerTick(); });
    return true;
}

void TSynchArrHolder::CloseSynch()
{
    if (SynchTimer)
        SynchTimer->stop();
    Synch_Form::arrHolders().remove(this);
    QList<TSynchKey> keys;
    for (int i = 0; i < SynchKeyCount(); ++i)
        keys << SynchKey(i);
    Synch_Form::release(keys);
}

void TSynchArrHolder::PurgeStaleSynch()
{
    SynchLocks::PurgeStale();
}

void TSynchArrHolder::RefreshSynchKey(int Index)
{
    SynchLocks::Refresh(SynchKey(Index));
}

void TSynchArrHolder::SynchTimerTick()
{
    if (!ServerLinkUsable() || SynchTakenMeanwhile)
        return;
    for (int i = 0; i < SynchKeyCount(); ++i)
        RefreshSynchKey(i);
}

bool TSynchArrHolder::KeyIsLocked(const TSynchKey& Key)
{
    return SynchLocks::KeyIsLocked(Key);
}

void TSynchArrHolder::DeleteSynchKey(int Index)
{
    SynchLocks::Delete(SynchKey(Index));
}
