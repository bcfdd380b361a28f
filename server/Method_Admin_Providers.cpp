// TMethodAdmin: the session's providers. A workstation window names a
// provider, sends the SQL it is to run (SetProviderSQLEncr), and opens its
// client data set on that name through AppServer.GetRecords; its changes come
// back through AppServer.ApplyUpdates to the same provider.

#include "Method_Admin.h"

#include "Common_Types_Shared.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "Server_Settings.h"
#include "RpcMessage.h"
#include "Server_Wire.h"
#include "SchemaCatalogue.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

namespace Method_Admin_ProvidersImpl {

const QString CRLF = QStringLiteral("\r\n");

struct DesignProvider {
    const char* name;
    QString commandText;
    const char* defaultValues;
};

// The providers every session's Provs starts with.
QList<DesignProvider> designProviders()
{
    const QString userLog = QStringLiteral("Select ") + CRLF
                            + QStringLiteral("[secLog].[Log_date] , [secLog].[Log_time] , [secLog].[User_id] , "
                                             "[secLog].[Op_security] , [secLog].[OP_Remarks]")
                            + CRLF + QStringLiteral(",[secUsers].[User_name]") + CRLF + QStringLiteral("From ") + CRLF
                            + QStringLiteral("[secLog] inner join secUsers on ") + CRLF
                            + QStringLiteral("( SecLog.User_Id=secUsers.User_ID) ") + CRLF + CRLF;
    return {
        {"Cust", QStringLiteral("Select * From Customers"), ""},
        {"CommonDS", QStringLiteral("Select * From  CustomFields"), ""},
        {"SecUser", QStringLiteral("Select * From secUsers"), "1"},
        {"User_log", userLog, "1"},
        {"GeneralSearch", QString(), ""},
        {"GeneralDetails", QString(), ""},
        {"GeneralDetails2", QString(), ""},
        {"MasterData", QString(), ""},
        {"GeneralDetails3", QString(), ""},
        {"GeneralSearch3", QString(), ""},
        {"List_Names", QString(), ""},
        {"Lists", QString(), ""},
    };
}

QString notFoundLine(const QString& name)
{
    return CRLF + QStringLiteral("SetParams: Provider name (") + name + QStringLiteral(") not found.");
}

// Finds the provider of the list, or adds one of that name on the connection.
Tx11ProviderItem& findOrAdd(Tx11ProviderList& list, const TProviderConnection& connection, const QString& name)
{
    if (Tx11ProviderItem* item = list.Find(name))
        return *item;
    // Checked before the item exists, so a refused name leaves no nameless item behind.
    if (!ProviderSql::IsValidIdent(name))
        throw Exception(QStringLiteral("'%1' is not a valid component name").arg(name), QStringLiteral("EComponentError"));
    Tx11ProviderItem& item = list.Providers.Add();
    item.SetName(name);
    item.Connection = &connection;
    list.RegisterProvider(item);
    return item;
}

// The SQL with a criterion: "*" as "%", appended after "  where ".
QString withCriteria(const QString& sql, const QString& criteria)
{
    if (criteria.isEmpty())
        return sql;
    return sql + QStringLiteral("  where ") + QString(criteria).replace(u'*', u'%');
}

// A data packet as the result of a call. The packet writer makes the text
// that QJsonDocument would make of the packet, so it goes into the reply as it
// stands (never parsed into JSON values and written out again).
RpcResult packetResult(QByteArray packet)
{
    return RpcResult::fromJsonText(std::move(packet));
}

} // namespace Method_Admin_ProvidersImpl

void TMethodAdmin::InitProviders()
{
    using namespace Method_Admin_ProvidersImpl;
    ProvsConnection.Name = QStringLiteral("Conn");
    // The calling thread's connection: the main one on the writer, a reader's
    // own where AppServer.GetRecords runs on a reader.
    ProvsConnection.Db = [this] { return &Conn().Db(); };
    ProvsConnection.CallThread = true;
    ProvsConnection.Policy = SchemaCatalogue::instance().clientSqlPolicy();
    ProvsConnection.Catalogue = true;
    AccountConnection.Name = QStringLiteral("ConnAccount");
    AccountConnection.Db = [this] { return &DM().ConnAccount; };
    AccountConnection.Catalogue = false;
    CommConnection.Name = QStringLiteral("conComm");
    CommConnection.Db = [this] { return &DM().conComm; };
    CommConnection.Catalogue = false;

    for (Tx11ProviderList* list : {&Provs, &ProvAccount, &ProvComm}) {
        list->BeforeUpdateRecord = [this](Tx11ProviderItem& sender, const DeltaChange& change, TUpdateKind kind,
                                          bool& applied) { ProvsBeforeUpdateRecord(sender, change, kind, applied); };
        list->OnUpdateError = [this](Tx11ProviderItem& sender, const ApplyError& e, TUpdateKind kind) {
            ProvsUpdateError(sender, e, kind);
        };
    }
    for (const DesignProvider& p : designProviders()) {
        Tx11ProviderItem& item = Provs.Providers.Add();
        item.SetName(QString::fromLatin1(p.name));
        item.SetCommandText(p.commandText);
        item.DefaultValues = QString::fromLatin1(p.defaultValues);
    }
    Provs.SetConnection(&ProvsConnection);
}

void TMethodAdmin::RegisterProvider(Tx11ProviderItem& Provider)
{
    RegisteredProviders.append(&Provider);
}

Tx11ProviderItem& TMethodAdmin::FindRegisteredProvider(const QString& ProviderName)
{
    for (Tx11ProviderItem* p : RegisteredProviders) {
        if (p->Name().compare(ProviderName, Qt::CaseInsensitive) != 0)
            continue;
        if (!p->Exported)
            throw EDatabaseError(QStringLiteral("Provider not exported: %1").arg(ProviderName));
        return *p;
    }
    throw EDatabaseError(QStringLiteral("Provider not found: %1").arg(ProviderName));
}

bool TMethodAdmin::SetProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI)
{
    ErrorMsg.clear();
    try {
        Method_Admin_ProvidersImpl::findOrAdd(Provs, ProvsConnection, pProviderName)
            .SetCommandText(Method_Admin_ProvidersImpl::withCriteria(pSQL, CRI));
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::SetAccountProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI)
{
    ErrorMsg.clear();
    try {
        Method_Admin_ProvidersImpl::findOrAdd(ProvAccount, AccountConnection, pProviderName)
            .SetCommandText(Method_Admin_ProvidersImpl::withCriteria(pSQL, CRI));
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::SetCommProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI)
{
    // Outside the handler: the caller hears of an unreadable setting or a
    // call-accounting database that does not open.
    LoadServerSettings(Conn(), 0, 0);
    DM().ConnectTOLinmoraDB(SetupDataSnapshot().LinmoraPath);
    ErrorMsg.clear();
    try {
        Method_Admin_ProvidersImpl::findOrAdd(ProvComm, CommConnection, pProviderName)
            .SetCommandText(Method_Admin_ProvidersImpl::withCriteria(pSQL, CRI));
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::SetProviderSQL(const QString& pProviderName, const QString& pSQL, const QString& pParams)
{
    ErrorMsg.clear();
    try {
        Tx11ProviderItem* item = Provs.Find(pProviderName);
        if (!item) {
            WriteLog(Method_Admin_ProvidersImpl::notFoundLine(pProviderName));
            return false;
        }
        item->SetCommandText(pSQL);
        if (!pParams.isEmpty())
            item->SetParams(pParams);
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::SetProviderParams(const QString& pProviderName, const QString& pParams)
{
    ErrorMsg.clear();
    try {
        Provs.SetParams(pProviderName, pParams);
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::CloseProvider(const QString& pProviderName)
{
    ErrorMsg.clear();
    try {
        Tx11ProviderItem* item = Provs.Find(pProviderName);
        if (!item) {
            AppendLogLine(Method_Admin_ProvidersImpl::notFoundLine(pProviderName));
            return false;
        }
        item->Close();
        return true;
    } catch (const Exception& e) {
        try {
            AppendLogLine(e.message());
        } catch (const Exception&) {
        }
        ErrorMsg = e.message();
        return false;
    }
}

bool TMethodAdmin::RefreshProvider(const QString& pProviderName)
{
    try {
        Provs.Refresh(pProviderName);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void TMethodAdmin::ProvsBeforeUpdateRecord(Tx11ProviderItem&, const DeltaChange&, TUpdateKind, bool&)
{
    // Applied stays False: the provider resolves every change itself.
}

void TMethodAdmin::ProvsUpdateError(Tx11ProviderItem&, const ApplyError& E, TUpdateKind)
{
    ErrorMsg = E.message;
    ErrorCode = E.code;
    try {
        AppendLogLine(QStringLiteral("Update Error:") + QString::number(E.code) + u':' + E.message);
    } catch (const Exception&) {
        // The log is not worth failing the apply for.
    }
}

ApplyResult TMethodAdmin::ApplyUpdates(const QString& ProviderName, const QJsonObject& Delta, int MaxErrors)
{
    Tx11ProviderItem& item = FindRegisteredProvider(ProviderName);
    try {
        return item.ApplyUpdates(Delta, MaxErrors);
    } catch (const Exception& e) {
        // A delta refused as a whole is reported like a refused change, so
        // that ErrorMessage tells the client why.
        const auto* sql = dynamic_cast<const SqliteError*>(&e);
        ProvsUpdateError(item, ApplyError{-1, e.message(), e.className(), sql ? sql->code() : 0}, TUpdateKind::ukModify);
        throw;
    }
}

void RegisterMethodAdminProviders(RpcDispatcher& d)
{
    using namespace Method_Admin_ProvidersImpl;
    using ServerWire::LP;
    using ServerWire::Plain;
    using ServerWire::UrlLP;

    // The three Encr methods answer False (with the text in ErrorMessage) for
    // an argument that does not decode, like any other failure of theirs.
    using EncrMember = bool (TMethodAdmin::*)(const QString&, const QString&, const QString&);
    auto encr = [&d](const QString& name, EncrMember member) {
        RegisterMethodAdmin(d, name, [member](TMethodAdmin& self, const RpcValues& a) {
            a.expectCount(3);
            QString providerName, sql, criteria;
            try {
                providerName = LP(a, 0);
                sql = UrlLP(a, 1);
                criteria = UrlLP(a, 2);
            } catch (const EConvertError& e) {
                self.ErrorMsg = e.message();
                return RpcResult(false);
            }
            return RpcResult((self.*member)(providerName, sql, criteria));
        });
    };
    // Only the session's own provider list changes (the text is prepared at
    // the fetch), so the catalogue lets the pair a data set sends (the text,
    // then GetRecords) run on the reader its connection lives on, without a
    // hop to the writer.
    encr(QStringLiteral("SetProviderSQLEncr"), &TMethodAdmin::SetProviderSQLEncr);
    encr(QStringLiteral("SetAccountProviderSQLEncr"), &TMethodAdmin::SetAccountProviderSQLEncr);
    encr(QStringLiteral("SetCommProviderSQLEncr"), &TMethodAdmin::SetCommProviderSQLEncr);
    RegisterMethodAdmin(d, QStringLiteral("SetProviderSQL"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.SetProviderSQL(Plain(a, 0), Plain(a, 1), Plain(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("SetProviderParams"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.SetProviderParams(Plain(a, 0), Plain(a, 1)));
    });
    RegisterMethodAdmin(d, QStringLiteral("CloseProvider"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        return RpcResult(self.CloseProvider(Plain(a, 0)));
    });
    RegisterMethodAdmin(d, QStringLiteral("RefreshProvider"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        QString name;
        try {
            name = LP(a, 0);
        } catch (const EConvertError&) {
            return RpcResult(false);
        }
        return RpcResult(self.RefreshProvider(name));
    });

    // The client data set's two calls. The provider name travels plain, as a
    // data set's ProviderName always did.
    // A fetch only reads (one read-only statement under the guard, no event),
    // so it runs on a reader, on that reader's connection (the statement is
    // prepared and kept there). The providers over the neighbours' databases
    // (ProvAccount, ProvComm) have connections of the writer's alone: their
    // fetches are handed to the writer, the reader waiting for the packet.
    // Nothing of a fetch stays open between calls (each runs its text anew),
    // so the next fetch may run on any thread.
    RegisterServerMethod(d, QStringLiteral("AppServer.GetRecords"), [&d](RpcSession& s, const RpcValues& a) {
        if (a.count() != 1)
            a.expectCount(2);
        Params params;
        if (a.count() > 1 && !a.at(1).isNull())
            params = dataset::paramsFromJson(a.at(1).toObject());
        TServerSession& session = ServerSession(s);
        Tx11ProviderItem& item = session.MethodAdmin().FindRegisteredProvider(a.at(0).toString());
        QByteArray packet;
        // A client that takes the result in parts gets the packet's rows as they
        // are read (a list of any size, the client reading while the server reads on).
        RpcPartWriter* parts = RpcPartWriter::current();
        const auto fetch = [&] {
            const TServedCall call(session);
            if (parts)
                packet = item.GetRecords(params, [parts](QByteArrayView lead, QByteArray piece) {
                    parts->send(lead, std::move(piece));
                });
            else
                packet = item.GetRecords(params);
        };
        if (RpcDispatcher::isReaderThread() && !(item.Connection && item.Connection->CallThread)) {
            parts = nullptr;  // sent from the writer's thread: in one piece
            d.runOnWorker(fetch);
        } else {
            fetch();
        }
        if (parts && parts->sentAny())
            return RpcResult::sentInParts();
        return packetResult(std::move(packet));
    });
    RegisterServerMethod(d, QStringLiteral("AppServer.ApplyUpdates"), [](RpcSession& s, const RpcValues& a) {
        a.expectCount(3);
        const TServedCall call(ServerSession(s));
        const ApplyResult r = ServerSession(s).MethodAdmin().ApplyUpdates(a.at(0).toString(), a.at(1).toObject(),
                                                                          a.at(2).toInt());
        return RpcResult(r.toJsonObject());
    });
}
