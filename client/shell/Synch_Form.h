#pragma once
// Record locks of the windows that work on one business record (a contract,
// its check-in, damages, vouchers and documents): one row per held record in
// table OpenedSynchForm, stamped with the server's clock and restamped every
// 60 seconds while the window is open. A row stamped 2 minutes ago or earlier
// is stale and is deleted by the next client that takes or tests a lock. A
// fresh row with the same category (for category "-1": the same window class)
// and the same parameters ("-1" matches anything), of any user, refuses the
// open with "There are changes from another user or window.", followed by the
// user who holds it and the workstation the row names; a record this
// workstation has open in another window is named so, and that window is
// brought forward.
//
// Taking a lock is one statement on the server: the row is inserted only when
// no fresh row holds the record, so two workstations opening the same
// contract at the same moment cannot both get it.
//
// The four bases carry the same mechanism (Qt windows differ in their base
// class, so the lock sits in a holder the window derives from as well). A
// window whose kind decides at run time how many records it holds (the
// voucher window: none, one or several) owns a TSynchHolder or a
// TSynchArrHolder instead of deriving from one:
//
//     class TContractEdit : public TSynchForm {
//     public:
//         explicit TContractEdit(int contractId) {
//             setObjectName("ContractEdit");
//             OpenSynch(CurrentUser.User_id, "TContractEdit", "Contract", QString::number(contractId), "-1", "-1");
//             // refused: the message was shown and EAbort leaves the constructor
//             ...
//         }
//         // in the window's close handling:  if (SynchHeld) CloseSynch();
//     };
//     try { ShowMDIChild(new TContractEdit(5)); } catch (const EAbort&) {}   // or guarded(...)
//
//     if (TSynchForm::IsSynchLocked(CurrentUser.User_id, "", "Contract", "5", "-1", "-1", false)) ...
//
// Key values and the workstation's name are written into the SQL as quoted
// literals. Main thread only.

#include "Modal_Form.h"
#include "T11_Controls_Buttons.h"
#include "T11_Gui.h"  // FindFormByName

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;
class RpcChannel;

// One lock key.
struct TSynchKey {
    int UserID = 0;
    QString ClassName;
    QString Category;
    QString Param1 = QStringLiteral("-1");
    QString Param2 = QStringLiteral("-1");
    QString Param3 = QStringLiteral("-1");
};

// The mechanism under the four bases, for windows of any kind and for tests.
namespace SynchLocks {

// The refusal: "There are changes from another user or window." (Arabic in
// the Arabic interface).
QString RefusalText();
// The refusal followed by who holds the record: the user and the workstation
// the lock row names. A row without a workstation (written by an older
// workstation) names the user on "another workstation"; what is not known is
// left out.
QString HeldElsewhereText(const QString& UserName, const QString& Workstation = QString());
// The name this workstation writes into its lock rows: the computer's host
// name as the system gives it, without control or format characters, at most
// the column's 100 characters.
QString WorkstationName();
// Replaces that name (empty: the computer's again), for a program that knows
// the workstation by another name.
void SetWorkstationName(const QString& Name);
// The refusal of a record this workstation has open in another window, named
// by its title; that window has been brought forward.
QString OwnWindowText(const QString& WindowTitle);
// Whether a held key locks the wanted one, by the rule of LockCriteria.
bool KeyLocks(const TSynchKey& Held, const TSynchKey& Wanted);
// The window of this workstation that holds a key locking `Key` (other than
// `except`), or null.
QWidget* OwnWindowHolding(const TSynchKey& Key, const QWidget* except = nullptr);

// "((Opening_Date * 10000 + Opening_Time) >= K)": K is the server's date and
// time (yyyymmdd, hhmm) one minute earlier, as yyyymmddhhmm, so that a stamp
// less than two whole minutes old is fresh across hours, days, months and
// years, and a stamp in the future too.
QString FreshCondition(int ServerDate, int ServerTime);
// The criteria of the rows that lock a key (no user condition).
QString LockCriteria(const TSynchKey& Key, int ServerDate, int ServerTime);
// The criteria of the key's own row.
QString KeyCriteria(const TSynchKey& Key);

// Deletes the stale rows of every client.
void PurgeStale();
// Purges, then True when a fresh row locks the key.
bool KeyIsLocked(const TSynchKey& Key);

enum class TTake { Taken, Locked, Failed };
// Writes the key's row unless a fresh row locks it, in one statement.
// Failed: the server refused the statement for another reason (shown).
TTake Take(const TSynchKey& Key);
// Restamps the key's row; a row that was purged meanwhile is taken again,
// unless another window holds the record by now (then a log line).
void Refresh(const TSynchKey& Key);
// Deletes the key's row.
void Delete(const TSynchKey& Key);

// After a lost connection, on the new session: restamps the key's row, or
// takes the key again when its row was purged meanwhile. Locked: another
// user or window holds the record by now. Shows nothing; a failing statement
// throws.
TTake Reclaim(const TSynchKey& Key);
// Deletes the rows of windows that closed while the connection was lost,
// then reclaims the keys of every window that holds locks; returns the records
// another user or window took meanwhile ("Contract 12"), whose windows are
// marked (SynchTakenMeanwhile) and stop restamping them. The connection runs
// it as its locks' reclaimer (TDM::SetLocksReclaimer) once this unit holds or
// releases a lock.
QStringList ReclaimHeld();

}  // namespace SynchLocks

// The lock of a window with one key (TSynchForm, TModalSynchForm).
class TSynchHolder {
public:
    virtual ~TSynchHolder();

    int SynchUserID = 0;
    QString SynchClassName;
    QString SynchCategory;
    QString SynchParam1;
    QString SynchParam2;
    QString SynchParam3;
    QPointer<QTimer> SynchTimer;
    bool SynchHeld = false;
    // Another user or window took the record while the connection was lost.
    bool SynchTakenMeanwhile = false;

    // Takes the lock; when the record is held elsewhere the window is closed,
    // the refusal is shown and EAbort is thrown.
    void OpenSynch(int UserID, const QString& FormClassName, const QString& Category, const QString& Param1,
                   const QString& Param2, const QString& Param3);
    // Stops the heartbeat and deletes the window's row (SynchHeld stays as it
    // is). With the connection lost the row is deleted once the connection is
    // back (or goes stale after its freshness window), so a window always
    // closes.
    void CloseSynch();
    // True when a fresh row locks the key; with RaiseError the refusal is
    // shown and EAbort thrown. UserID takes no part.
    static bool IsSynchLocked(int UserID, const QString& FormClassName, const QString& Category,
                              const QString& Param1, const QString& Param2, const QString& Param3, bool RaiseError);
    static void PurgeStaleSynch();

    void RefreshSynch();
    void SynchTimerTick();
    bool KeyIsLocked();
    void DeleteSynch();
    TSynchKey SynchKey() const;
    QWidget* SynchWindow() const { return m_window; }
    // The connection the lock was taken on: this workstation's windows share one.
    const RpcChannel* SynchStation() const { return m_station; }

protected:
    explicit TSynchHolder(QWidget* window) : m_window(window) {}

private:
    QWidget* m_window;
    const RpcChannel* m_station = nullptr;
};

// The lock of a window with any number of keys (TSynchArrForm, TModalSynchArrForm).
class TSynchArrHolder {
public:
    virtual ~TSynchArrHolder();

    QList<int> SynchUserIDs;
    QStringList SynchClassNames;
    QStringList SynchCategories;
    QStringList SynchParams1;
    QStringList SynchParams2;
    QStringList SynchParams3;
    QPointer<QTimer> SynchTimer;
    bool SynchHeld = false;
    bool SynchTakenMeanwhile = false;  // as TSynchHolder's

    // Takes one more key (True) or refuses like TSynchHolder::OpenSynch; the
    // keys taken before stay held. WithTimer starts the one heartbeat that
    // restamps every held key.
    bool OpenSynch(int UserID, const QString& FormClassName, const QString& Category, const QString& Param1,
                   const QString& Param2, const QString& Param3, bool WithTimer);
    // Stops the heartbeat and deletes the row of every held key (as
    // TSynchHolder::CloseSynch with the connection lost).
    void CloseSynch();
    static void PurgeStaleSynch();

    void RefreshSynchKey(int Index);
    void SynchTimerTick();
    bool KeyIsLocked(const TSynchKey& Key);
    void DeleteSynchKey(int Index);
    int SynchKeyCount() const { return int(SynchUserIDs.size()); }
    TSynchKey SynchKey(int Index) const;
    QWidget* SynchWindow() const { return m_window; }
    const RpcChannel* SynchStation() const { return m_station; }

protected:
    explicit TSynchArrHolder(QWidget* window) : m_window(window) {}

private:
    QWidget* m_window;
    const RpcChannel* m_station = nullptr;
};

// A window (MDI child or plain) with one lock key.
class TSynchForm : public QWidget, public TSynchHolder {
    Q_OBJECT
public:
    explicit TSynchForm(QWidget* parent = nullptr) : QWidget(parent), TSynchHolder(this) {}
};

// A modal dialog with one lock key.
class TModalSynchForm : public TxDialog, public TSynchHolder {
    Q_OBJECT
public:
    explicit TModalSynchForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog)
        : TxDialog(parent, flags), TSynchHolder(this) {}
    // As TModalForm::RunModal.
    int RunModal() { return RunModalDialog(this); }

protected:
    void reject() override { done(mrCancel); }
};

// A window with any number of lock keys.
class TSynchArrForm : public QWidget, public TSynchArrHolder {
    Q_OBJECT
public:
    explicit TSynchArrForm(QWidget* parent = nullptr) : QWidget(parent), TSynchArrHolder(this) {}
};

// A modal dialog with any number of lock keys.
class TModalSynchArrForm : public TxDialog, public TSynchArrHolder {
    Q_OBJECT
public:
    explicit TModalSynchArrForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog)
        : TxDialog(parent, flags), TSynchArrHolder(this) {}
    int RunModal() { return RunModalDialog(this); }

protected:
    void reject() override { done(mrCancel); }
};
