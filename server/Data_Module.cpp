/*
 * Ties the server's main connection to two neighbouring SQLite files and supplies the texts of the
 * journal posting. The constructor prepares two queries on the main connection; the neighbours are
 * opened later, both through one routine that checks the path first. The accounting file is
 * reopened at each connect while its link is on, whereas the call file, once open, is kept until
 * it is disconnected. Failures to open are thrown to the caller.
 */
#include "Data_Module.h"

#include "Call_Costing.h"
#include "Server_Locks.h"
#include "Server_Settings.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QFileInfo>

namespace Data_ModuleImpl {

// Items 1 to 3 are SQL conditions, the same in both columns, so the language chosen does not
// change what they select.
struct Item {
    int id;
    const char16_t* arabic;
    const char16_t* english;
};

// The message table of the journal posting; item 6 does not exist.
const Item Items[] = {
    {1, u"((Posted=0 and Deleted =0 and Checked_out <>0))", u"((Posted=0 and Deleted =0 and Checked_out <>0))"},
    {2, u"((Vouchers.Pay_Method Between :Pay_method1 and :Pay_Method2) and (Vouchers.Voucher_type= :Voucher_type) AND (Vouchers.Posted=0) AND (Vouchers.Deleted=0))",
     u"((Vouchers.Pay_Method Between :Pay_method1 and :Pay_Method2) and (Vouchers.Voucher_type= :Voucher_type) AND (Vouchers.Posted=0) AND (Vouchers.Deleted=0))"},
    {3, u"((Vouchers.Pay_Method Between :Pay_method1 and :Pay_Method2) and (Vouchers.Voucher_type= :Voucher_type) AND (Vouchers.Posted<>-1) AND (Vouchers.Deleted<>-1))",
     u"((Vouchers.Pay_Method Between :Pay_method1 and :Pay_Method2) and (Vouchers.Voucher_type= :Voucher_type) AND (Vouchers.Posted<>-1) AND (Vouchers.Deleted<>-1))"},
    {4, u"لا يوجد سجلات لترحيلها في المجال المحدد", u"No records found to be posted"},
    {5, u"تم ترحيل السجلات بنجاح", u"Records posted successfully"},
    {7, u"من فضلك راجع (خيارات الربط بالمحاسبة) في شاشة الخيارات العامة", u"Please check [link to accounts] options"},
    {8, u"ترحيل سند قبض عميل رقم (@) من  (الفنادق)", u"Post voucher collect  no. (@) from Hostara."},
    {9, u"ترحيل سند صرف عميل رقم (@) من (الفنادق)", u"Post voucher outlay no. (@) from Hostara."},
    {10, u"ترحيل سند تسوية عميل رقم (@) من (الفنادق)", u"Post voucher adjust no. (@) from Hostara."},
    {11, u"ترحيل فاتورة رقم (@) من (الفنادق)", u"Post sales invoice no. (@) from Hostara."},
};

} // namespace Data_ModuleImpl

// Both queries take the address of Conn's database, so Conn must stay declared before them in the
// class.
TDM::TDM()
    : db1(&Conn.Db())
    , db3(&Conn.Db())
{
    db1._SQLSelect = QStringLiteral("SELECT * FROM Bills_a");
    db1._SQLOrder = QStringLiteral("Bill_id, Bill_date");
    // DebitsSum and CreditsSum are plain columns despite their names: without a GROUP BY each row
    // is one voucher.
    db3._SQLSelect = QStringLiteral("SELECT Vouchers.Voucher_id, Vouchers.Cust_id, Vouchers.Voucher_date, "
                                    "Vouchers.Bank_id, (Vouchers.Debits) AS DebitsSum, (Vouchers.Credits) AS "
                                    "CreditsSum FROM Vouchers");
    db3._SQLOrder = QStringLiteral("Vouchers.Voucher_date");
}

// The order is spelled out because members are destroyed in reverse: ConnLock, declared after
// Conn, would otherwise be released while Conn was still open.
TDM::~TDM()
{
    conComm.close();
    ConnAccount.close();
    Conn.Close();
    ConnLock.reset();
}

void TDM::OpenNeighbourDatabase(SqliteConnection& connection, const QString& path)
{
    const QFileInfo info(path);
    if (path.trimmed().isEmpty() || !info.exists())
        throw EDatabaseError(QStringLiteral("The database file \"%1\" does not exist.").arg(path));
    if (!info.isFile())
        throw EDatabaseError(QStringLiteral("\"%1\" is not a database file.").arg(path));
    connection.open(path, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
}

void TDM::ConnectTOLedgoraDB()
{
    const TAppSetupDataRec setup = SetupDataSnapshot();
    if (!setup.LinkToAccounts)
        return;
    // Closed before the path is checked, so after a failure ConnAccount is closed, not left on the
    // former file.
    ConnAccount.close();
    OpenNeighbourDatabase(ConnAccount, setup.AccountsPath);
}

void TDM::ConnectTOLinmoraDB(const QString& vConnectionPath)
{
    // An open connection wins over a different path; call DisconnectLinmoraDB first to switch
    // files.
    if (conComm.isOpen())
        return;
    OpenNeighbourDatabase(conComm, vConnectionPath);
}

void TDM::DisconnectLinmoraDB()
{
    conComm.close();
}

QString TDM::MSG1(int Id) const
{
    // Searched by id, not by position: with 6 absent, item 7 sits at index 5.
    for (const Data_ModuleImpl::Item& item : Data_ModuleImpl::Items)
        if (item.id == Id)
            return BiText(QString::fromUtf16(item.arabic), QString::fromUtf16(item.english));
    // No return follows, so this call must never come back.
    ShowErrorAndAbort(BiText(QStringLiteral("العنصر (%1) غير موجود.").arg(Id),
                             QStringLiteral("The item (%1) does not exist.").arg(Id)));
}
