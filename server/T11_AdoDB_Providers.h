#pragma once
// Unit T11_AdoDB, the providers: Tx11ProviderList holds the named providers of
// a session module (Tx11ProviderItem), each over its own SQL text on one of the
// data module's connections. A client data set reaches a provider by its name:
// AppServer.GetRecords runs the provider's SQL and answers a data packet,
// AppServer.ApplyUpdates resolves the data set's delta against the first table
// of that SQL (docs/dataset.md holds the contract).
//
// A provider keeps no rows between calls: every GetRecords runs its SQL again,
// so what "open" means here is only the state the module's methods look at
// (CloseProvider closes, RefreshProvider requeries an open provider, which
// checks that its SQL still prepares). What it keeps is the work of reading
// its text: the statement prepared under the guard and the description of its
// columns stay with the connection (SqliteConnection::keep, per connection, so
// never shared between threads) for the next GetRecords of the same text.
// SQLite compiles a kept statement again when the schema changed meanwhile
// (or a bound value asks for another plan); that first step runs under the
// guard, and the columns are then described again.
//
// The SQL of a provider comes from a client: it must be ONE read-only statement
// and runs under the client SQL guard (SqlGuard::prepareQuery), so protected
// columns read as NULL. The resolver writes under the guard in write mode too,
// except a secUsers.User_pass value, which arrives letter-pair encoded and is
// stored as a salted hash by the server itself.
//
// Parameters:
//  - ":P1", ":P2", … of the SQL text take the values of SetParams (or of the
//    item's DefaultValues before each opening), separated by ";": the text is
//    upper-cased outside its quoted parts, and the n-th value replaces the
//    first ":Pn" that is not followed by another digit (":P1" never hits the
//    start of ":P10"). The values go in as plain text.
//  - The parameters of a fetch (a detail data set's master values) bind the
//    ":Name" places of the SQL; names are matched without regard to case, "?"
//    places take the values in their order.

#include "DataPacket.h"
#include "Delta.h"
#include "SqlGuard.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SqliteConnection;
class Tx11ProviderList;

// Where the providers of a list run their SQL: a connection of the data
// module, the guard's policy for it, and whether its tables are the schema
// catalogue's (the main database) or are described by the file itself (the
// neighbours' databases).
struct TProviderConnection {
    QString Name;                               // for messages: "Conn", "ConnAccount", "conComm"
    std::function<SqliteConnection*()> Db;      // the connection (checked to be open on use)
    // Db gives the calling thread's connection (a reader thread's own read-only
    // one there), so a reader may serve the list's fetches. Otherwise Db is a
    // connection of the writer's alone and only the writer may use it.
    bool CallThread = false;
    SqlGuardPolicy Policy;
    bool Catalogue = true;
};

// Arguments of the update events, as the module's handlers receive them.
enum class TUpdateKind { ukModify, ukInsert, ukDelete };

class Tx11ProviderItem {
public:
    explicit Tx11ProviderItem(Tx11ProviderList* list);
    ~Tx11ProviderItem();
    Tx11ProviderItem(const Tx11ProviderItem&) = delete;
    Tx11ProviderItem& operator=(const Tx11ProviderItem&) = delete;

    const QString& Name() const { return m_name; }
    // A valid identifier (letters, digits, "_", not starting with a digit),
    // unique in the list; anything else throws "'X' is not a valid component
    // name" / "A component named X already exists".
    void SetName(const QString& name);
    // The display name: the name, or the item's class name when it is blank.
    QString GetDisplayName() const;

    // The text the provider runs (with the parameter values put in).
    const QString& CommandText() const { return m_commandText; }
    // Sets the text as the client sent it; it is also kept as OriginalCommandText.
    void SetCommandText(const QString& text);
    const QString& OriginalCommandText() const { return m_originalCommandText; }

    QString DefaultValues;
    const TProviderConnection* Connection = nullptr;
    // Reached by clients once registered with the module.
    bool Exported = true;

    Tx11ProviderList* ProviderList() const { return m_list; }

    // Puts the values into the :Pn places of OriginalCommandText and opens
    // the provider. Never throws: a failure is written to the log.
    void SetParams(const QString& Params);

    // Open from the first fetch (or SetParams) until Close or a new text; the
    // values put in stay while it is open.
    bool Active() const { return m_active; }
    // Opens a closed provider: the DefaultValues go into the text first when
    // it has :Pn places, then the text is prepared (under the guard). Throws.
    void Open();
    void Close() { m_active = false; }
    // Prepares the text of an open provider again (errors reach the caller);
    // nothing for a closed one.
    void Refresh();

    // The data packet of the provider's rows (JSON text), opening it first
    // when it is closed. Throws when the SQL
    // does not run, and when its rows pass what one reply can carry
    // (MaxResultBytes of values): a list that could never be sent is not
    // held in memory.
    QByteArray GetRecords(const Params& params);
    // The same packet in pieces, each handed to `pieces` as soon as it is made
    // (whole rows; the first holds the header, the last the end): a large list
    // goes out while its later rows are still read. An error after some pieces
    // went throws as it would have before any. A small packet is not cut: it
    // is returned whole (and nothing goes to `pieces`); otherwise empty.
    // A piece is `lead` then `piece`: rows written apart go out from their own
    // buffer, the comma before them given as the lead.
    using Pieces = std::function<void(QByteArrayView lead, QByteArray piece)>;
    QByteArray GetRecords(const Params& params, const Pieces& pieces);
    static constexpr qint64 MaxResultBytes = 64 * 1024 * 1024;
    // Resolves a delta ({"changes":[…]}) in one transaction. A delta that
    // cannot be read (unknown op or field, a value of the wrong kind, a column
    // that is not of the target table) throws and changes nothing; a change the
    // database refuses is an error of the result (see ApplyResult::rolledBack).
    ApplyResult ApplyUpdates(const QJsonObject& delta, int maxErrors);

private:
    // The packet, or (pieces given) nothing, its text handed out in pieces.
    QByteArray fetchPacket(const Params& params, const Pieces* pieces);
    SqliteConnection& db() const;
    void beforeOpen();
    // The text prepared under the guard, with the fetch's parameters bound;
    // with requireValues a :Pn place left without a value fails. *hidColumns:
    // whether the guard gave a protected column as NULL.
    SqliteStatement prepare(const Params* params, bool requireValues = true, bool* hidColumns = nullptr);
    // Binds the fetch's parameters (or none) to every place of the statement.
    void bindParams(SqliteStatement& st, const Params* params, bool requireValues) const;
    // The key of this provider's text among the statements its connection keeps:
    // the text, the guard's policy and how the tables are described.
    QString keptKey() const;

    Tx11ProviderList* m_list;
    QString m_name;
    QString m_commandText;
    QString m_originalCommandText;
    bool m_busy = false;
    bool m_active = false;
    // The size of the last packet and the text it came from: the size hint of
    // the next packet of that text, so that a list opened again is written
    // without growing its buffer step by step.
    qsizetype m_lastPacketSize = 0;
    QString m_lastPacketText;
};

// The items of a list, in their order.
class Tx11ProviderCollection {
public:
    explicit Tx11ProviderCollection(Tx11ProviderList* list) : m_list(list) {}

    Tx11ProviderList* ProviderList() const { return m_list; }
    Tx11ProviderItem& Add();
    int Count() const { return int(m_items.size()); }
    Tx11ProviderItem& Items(int index) const { return *m_items.at(size_t(index)); }
    // The position of the first item of that name (without regard to case); -1 when none.
    int IndexOf(const QString& Name) const;

private:
    Tx11ProviderList* m_list;
    std::vector<std::unique_ptr<Tx11ProviderItem>> m_items;
};

class Tx11ProviderList {
public:
    // How the list's module makes a provider reachable by clients.
    using RegisterProviderFn = std::function<void(Tx11ProviderItem&)>;

    // Without a module to register with, the list says so (ShowError) and its
    // providers are never reachable.
    explicit Tx11ProviderList(RegisterProviderFn registerProvider);
    Tx11ProviderList(const Tx11ProviderList&) = delete;
    Tx11ProviderList& operator=(const Tx11ProviderList&) = delete;

    Tx11ProviderCollection Providers{this};

    const TProviderConnection* Connection() const { return m_connection; }
    // Gives every item the connection and registers it with the module.
    void SetConnection(const TProviderConnection* connection);
    // Registers one item (an item added at run time).
    void RegisterProvider(Tx11ProviderItem& item);

    // The item of that name (without regard to case), or nullptr.
    Tx11ProviderItem* Find(const QString& Name) const;
    // Puts the values into the provider of that name; an unknown name is
    // written to the log.
    void SetParams(const QString& ProviderName, const QString& Params);
    // Requeries every open provider of that name; errors reach the caller.
    void Refresh(const QString& ProviderName);

    // The update events the module uses, forwarded from every provider of the
    // list. BeforeUpdateRecord may resolve a change itself (Applied = true);
    // OnUpdateError hears of each change the database refused.
    std::function<void(Tx11ProviderItem& Sender, const DeltaChange& Delta, TUpdateKind UpdateKind, bool& Applied)>
        BeforeUpdateRecord;
    std::function<void(Tx11ProviderItem& Sender, const ApplyError& E, TUpdateKind UpdateKind)> OnUpdateError;

private:
    RegisterProviderFn m_register;
    const TProviderConnection* m_connection = nullptr;
};

// The pieces of the provider machinery that tests and the module use directly.
namespace ProviderSql {

// Whether the text holds a ":Pn" place (n a digit), in any letter case.
bool HasParamPlaces(const QString& sql);
// The text upper-cased outside its quoted parts ('…', "…", […], `…`), with the
// n-th value of Params (split at ";", empty values included) put in place of
// the first ":Pn" not followed by another digit.
QString PutParams(const QString& sql, const QString& Params);
// The first table named after FROM at the top level of the statement (for a
// compound statement, of its first SELECT); "" when the statement reads no
// table there (a subquery, a table function, VALUES).
QString FirstTable(const QString& sql);
// Whether a name is a valid identifier for a provider.
bool IsValidIdent(const QString& name);

} // namespace ProviderSql
