#pragma once
// The catalogue of the server's wire methods: one row per method a
// workstation (or any peer) may call, with what both programs need to know of
// it. Everything that treats methods differently reads it here:
//
//   - the server registers each method to run where its row says (runs);
//   - AppServer.RunAtomic takes as steps only the methods whose row allows it,
//     and tells a refused step by the refusal the row names (batch);
//   - the workstation sends a call again after a reconnection only when its
//     row says it may (repeatable);
//   - the proxies send each argument in the form its row gives (arguments).
//
// A method that is not here runs on the writer, is refused in a batch and is
// never repeated, so leaving a method out is safe and adding one is a
// decision. A test compares the catalogue with the server's live registry.
//
//   const WireMethods::TWireMethod* m = WireMethods::Find(u"TMethodAdmin.DLookup");
//   if (m && m->repeatable) ...
//
// Plain data, no Qt beyond QtCore: both programs link it.

#include <QList>
#include <QStringView>

#include <cstdint>
#include <span>

namespace WireMethods {

// Where the server runs a call of the method.
enum class TRuns : std::uint8_t {
    Writer,     // the writer thread: it writes, or has to stay in line with the writes
    // A reader thread may run it, on that thread's read-only connection: only
    // for a method that writes nothing (no ReadSetting either: a missing
    // setting is written), touches no state shared between sessions and needs
    // no transaction of the session's. When in doubt, the writer.
    Reader,
    OwnThread,  // a thread of its own (a password's hash), its database work handed to the writer
};

// Whether the method may be a step of AppServer.RunAtomic, and how such a
// step answers that it refused (the batch then writes nothing).
enum class TBatch : std::uint8_t {
    No,           // not in a batch: a batch holding it is refused before any step runs
    Raises,       // refuses only by raising; its answer is a value, never a refusal
    AnswersFalse, // answers False
    ApplyErrors,  // answers an apply result with errorCount > 0
};

// The wire form of one argument. Texts travel in the form their method fixes
// (WireText.h); the other values as RpcValue writes them.
enum class TForm : std::uint8_t {
    LP,        // "lp": a text in letter pairs (table, field and provider names)
    UrlLP,     // "url": a text URL-encoded, then letter pairs (SQL, criteria, login, rights strings)
    Plain,     // "text": a text as it stands
    Int,       // "int": a whole number
    Bool,      // "bool"
    Amount,    // "amount": an amount, as its decimal text
    Bytes,     // "bytes": binary data, Base64
    Object,    // "object": a JSON object (a delta, a provider's parameters)
    Callback,  // "callback": whether the caller wants progress reports (a Boolean or null)
    Ignored,   // "any": a place the server does not read
    Setting,   // "value": a setting's value, typed as its option is
    Steps,     // "steps": the steps of an atomic batch
};

struct TArgument {
    TForm form;
    bool optional;  // may be left off (only trailing arguments)
};

struct TWireMethod {
    const char* name;  // "TMethodAdmin.DLookup"
    TRuns runs;
    // It changes nothing, and its answer does not hang on the session a lost
    // connection ended: after a reconnection the workstation may send it again.
    bool repeatable;
    TBatch batch;
    // The arguments in order, by the names of TForm: "lp lp url". "text*10" is
    // ten of them; a trailing "?" marks an argument that may be left off.
    const char* arguments;
};

// Every method, in the catalogue's order.
std::span<const TWireMethod> All();
// The row of a method; nullptr for a method the catalogue does not know.
const TWireMethod* Find(QStringView name);

// The arguments of a row, "text*10" spelt out. Throws Exception for a form
// the catalogue does not define (the catalogue's own test reads every row).
QList<TArgument> Arguments(const TWireMethod& method);

// Whether the workstation may send a call of the method again after a
// reconnection: False for a method the catalogue does not know.
bool IsRepeatable(QStringView name);

} // namespace WireMethods
