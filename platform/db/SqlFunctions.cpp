#include "SqlFunctions.h"

#include "ArabicText.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "ReportFunctions.h"
#include "SqliteConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <vector>

namespace SqlFunctionsImpl {

int collate(void*, int aLength, const void* a, int bLength, const void* b)
{
    return ArabicText::compareUtf8(static_cast<const char*>(a), aLength, static_cast<const char*>(b), bLength);
}

QString textArg(sqlite3_value* v)
{
    const unsigned char* p = sqlite3_value_text(v);
    return p ? QString::fromUtf8(reinterpret_cast<const char*>(p), sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context* ctx, const std::optional<QString>& text)
{
    if (!text) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray utf8 = text->toUtf8();
    sqlite3_result_text64(ctx, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

// What a function of ours is registered with: the connection it asks whether
// to stop, and for trim which ends it takes characters off (1 left, 2 right).
struct FunctionData {
    const SqliteConnection* connection;
    int sides;
};

const SqliteConnection* connectionOf(sqlite3_context* ctx)
{
    const auto* data = static_cast<const FunctionData*>(sqlite3_user_data(ctx));
    return data ? data->connection : nullptr;
}

bool shouldStop(const SqliteConnection* connection)
{
    return connection && connection->deadlinePassed();
}

void resultStopped(sqlite3_context* ctx, const SqliteConnection* connection)
{
    const QByteArray text = connection->deadlineMessage().toUtf8();
    sqlite3_result_error(ctx, text.constData(), int(text.size()));
}

// like(pattern, text [, escape]): "text LIKE pattern [ESCAPE escape]".
void like(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    std::optional<char32_t> escape;
    if (argc == 3) {
        const QList<uint> e = textArg(argv[2]).toUcs4();
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = char32_t(e.first());
    }
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (sqlite3_value_bytes(argv[0]) > limit) {
        sqlite3_result_error(ctx, "LIKE pattern is too long", -1);
        return;
    }
    const SqliteConnection* connection = connectionOf(ctx);
    const std::optional<bool> matched = ArabicText::likeUntil(textArg(argv[1]), textArg(argv[0]), escape,
                                                              [connection] { return shouldStop(connection); });
    if (!matched) {
        resultStopped(ctx, connection);
        return;
    }
    sqlite3_result_int(ctx, *matched ? 1 : 0);
}

// replace(X, Y, Z) as SQLite defines it (X with every Y, left to right, made
// Z; an empty Y gives X as it is; NULL for a NULL), found with memmem, which
// is linear in X and Y where SQLite's compares Y at every place of X.
void replace(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* str = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!str)
        return;
    const size_t strBytes = size_t(sqlite3_value_bytes(argv[0]));
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!pattern)
        return;
    if (pattern[0] == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const size_t patternBytes = size_t(sqlite3_value_bytes(argv[1]));
    const auto* rep = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    if (!rep)
        return;
    const size_t repBytes = size_t(sqlite3_value_bytes(argv[2]));
    // Where Y stands in X, once each, left to right.
    std::vector<size_t> found;
    for (size_t from = 0; from + patternBytes <= strBytes;) {
        const void* at = memmem(str + from, strBytes - from, pattern, patternBytes);
        if (!at)
            break;
        found.push_back(size_t(static_cast<const char*>(at) - str));
        from = found.back() + patternBytes;
    }
    const sqlite3_int64 size = sqlite3_int64(strBytes) + sqlite3_int64(found.size()) * (sqlite3_int64(repBytes) - sqlite3_int64(patternBytes));
    if (size > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1)) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    auto* out = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(size) + 1));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    char* w = out;
    size_t from = 0;
    for (const size_t at : found) {
        memcpy(w, str + from, at - from);
        w += at - from;
        memcpy(w, rep, repBytes);
        w += repBytes;
        from = at + patternBytes;
    }
    memcpy(w, str + from, strBytes - from);
    w += strBytes - from;
    *w = 0;
    sqlite3_result_text64(ctx, out, sqlite3_uint64(w - out), sqlite3_free, SQLITE_UTF8);
}

// instr(X, Y) as SQLite defines it: the place (from 1) of Y's first occurrence
// in X, in characters for texts and bytes for blobs; 0 when it does not occur,
// 1 for an empty Y, NULL for a NULL. Found with memmem (linear); in a text only
// the starts of characters count, as SQLite steps over them.
void instr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
        return;
    int haystackBytes = sqlite3_value_bytes(argv[0]);
    int needleBytes = sqlite3_value_bytes(argv[1]);
    sqlite3_int64 place = 1;
    if (needleBytes > 0) {
        const unsigned char* haystack = nullptr;
        const unsigned char* needle = nullptr;
        bool isText = true;
        sqlite3_value* copies[2] = {nullptr, nullptr};
        if (haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB) {
            haystack = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
            needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
            isText = false;
        } else if (haystackType != SQLITE_BLOB && needleType != SQLITE_BLOB) {
            haystack = sqlite3_value_text(argv[0]);
            needle = sqlite3_value_text(argv[1]);
        } else {
            copies[0] = sqlite3_value_dup(argv[0]);
            haystack = sqlite3_value_text(copies[0]);
            haystackBytes = sqlite3_value_bytes(copies[0]);
            copies[1] = sqlite3_value_dup(argv[1]);
            needle = sqlite3_value_text(copies[1]);
            needleBytes = sqlite3_value_bytes(copies[1]);
        }
        const auto freeCopies = [&copies] {
            sqlite3_value_free(copies[0]);
            sqlite3_value_free(copies[1]);
        };
        if (!needle || (haystackBytes > 0 && !haystack)) {
            freeCopies();
            sqlite3_result_error_nomem(ctx);
            return;
        }
        const auto starts = [&](size_t i) { return !isText || i == 0 || (haystack[i] & 0xc0) != 0x80; };
        size_t at = size_t(-1);
        for (size_t from = 0; from + size_t(needleBytes) <= size_t(haystackBytes);) {
            const void* hit = memmem(haystack + from, size_t(haystackBytes) - from, needle, size_t(needleBytes));
            if (!hit)
                break;
            const size_t i = size_t(static_cast<const unsigned char*>(hit) - haystack);
            if (starts(i)) {
                at = i;
                break;
            }
            from = i + 1;
        }
        if (at == size_t(-1)) {
            place = 0;
        } else {
            for (size_t i = 0; i < at; ++i)
                place += starts(i) ? 1 : 0;
        }
        freeCopies();
    }
    sqlite3_result_int64(ctx, place);
}

// trim(X, Y), ltrim(X, Y), rtrim(X, Y) as SQLite defines them (the characters
// of Y taken off X's ends), asking the connection now and then: each place
// compares every character of Y.
void trim(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const unsigned char* in = sqlite3_value_text(argv[0]);
    if (!in)
        return;
    int inBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char* set = sqlite3_value_text(argv[1]);
    if (!set)
        return;
    // The characters of Y: a lead byte and the continuation bytes after it.
    std::vector<std::pair<const unsigned char*, int>> chars;
    for (const unsigned char* z = set; *z;) {
        const unsigned char* start = z;
        if (*(z++) >= 0xc0)
            while ((*z & 0xc0) == 0x80)
                ++z;
        chars.emplace_back(start, int(z - start));
    }
    if (!chars.empty()) {
        const SqliteConnection* connection = connectionOf(ctx);
        quint32 steps = 0;
        const auto stop = [&] {
            if (++steps % 4096 != 0 || !shouldStop(connection))
                return false;
            resultStopped(ctx, connection);
            return true;
        };
        const int sides = static_cast<const FunctionData*>(sqlite3_user_data(ctx))->sides;
        if (sides & 1) {
            while (inBytes > 0) {
                if (stop())
                    return;
                size_t i = 0;
                for (; i < chars.size(); ++i)
                    if (chars[i].second <= inBytes && memcmp(in, chars[i].first, size_t(chars[i].second)) == 0)
                        break;
                if (i >= chars.size())
                    break;
                in += chars[i].second;
                inBytes -= chars[i].second;
            }
        }
        if (sides & 2) {
            while (inBytes > 0) {
                if (stop())
                    return;
                size_t i = 0;
                for (; i < chars.size(); ++i)
                    if (chars[i].second <= inBytes
                        && memcmp(in + inBytes - chars[i].second, chars[i].first, size_t(chars[i].second)) == 0)
                        break;
                if (i >= chars.size())
                    break;
                inBytes -= chars[i].second;
            }
        }
    }
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(in), inBytes, SQLITE_TRANSIENT);
}

void minIndexToTimeStr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    resultText(ctx, ReportFunctions::minIndexToTimeStr(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                                       sqlite3_value_int64(argv[2])));
}

void intToTimeStr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    resultText(ctx, ReportFunctions::intToTimeStr(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                                  sqlite3_value_int64(argv[2])));
}

void dayName(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    resultText(ctx, ReportFunctions::dayName(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
}

void dateDayNo(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    const std::optional<int> n = ReportFunctions::dateDayNo(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]));
    if (n)
        sqlite3_result_int(ctx, *n);
    else
        sqlite3_result_null(ctx);
}

void dateDayName(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    resultText(ctx, ReportFunctions::dateDayName(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                                 sqlite3_value_int64(argv[2])));
}

void intToDateStr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    resultText(ctx, ReportFunctions::intToDateStr(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
}

// GregorianDate(date): an integer date of the Hijri calendar as the Gregorian
// day it names, any other integer as it stands; so that a period of
// Gregorian dates takes a Hijri-dated document of its days.
void gregorianDate(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    const sqlite3_int64 date = sqlite3_value_int64(argv[0]);
    if (date <= 0 || date > 99991231) {
        sqlite3_result_int64(ctx, date);
        return;
    }
    sqlite3_result_int64(ctx, Postings::GregorianDay(int(date)));
}

// A value of a money expression as an amount: a real rounded to four
// decimals (half to even, as a Money column is read), an integer as whole
// units. Null for a value that is no amount (the caller gives the error).
std::optional<Currency> amountArg(sqlite3_value* v)
{
    try {
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return Currency::fromUnits(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return Currency::fromDouble(sqlite3_value_double(v));
        default: return std::nullopt;
        }
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void resultError(sqlite3_context* ctx, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

// An exact amount as the real nearest to it, which reads back as the same
// amount; an amount too large for that is an error, never a rounded figure.
void resultAmount(sqlite3_context* ctx, Currency amount, const char* function)
{
    const double d = double(amount.raw()) / double(Currency::Scale);
    bool same = false;
    try {
        same = Currency::fromDouble(d) == amount;
    } catch (const Exception&) {
    }
    if (!same) {
        resultError(ctx, QStringLiteral("%1: %2 is too large to be given exactly").arg(QLatin1String(function), amount.toString()));
        return;
    }
    sqlite3_result_double(ctx, d);
}

// DamageAmount(cost, qty): a damage's amount by the ledgers' rule
// (Postings::DamageAmount), so that a sum of damages in SQL counts each
// damage as the damages window posted it.
void damageAmount(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) { sqlite3_result_null(ctx); return; }
    const std::optional<Currency> cost = amountArg(argv[0]), qty = amountArg(argv[1]);
    if (!cost || !qty) {
        resultError(ctx, QStringLiteral("DamageAmount: the cost and the quantity must be amounts"));
        return;
    }
    try {
        resultAmount(ctx, Postings::DamageAmount(*cost, *qty), "DamageAmount");
    } catch (const Exception& e) {
        resultError(ctx, QStringLiteral("DamageAmount: ") + e.message());
    }
}

// MoneySum(x): the sum of amounts of money, exact: each value taken as an
// amount (amountArg) and added in whole 1/10000 units, so that no sum of
// money in SQL depends on the order or the number of its floating-point
// additions. Nulls are left out; no value gives Null, as Sum does. A value
// that is no amount, or a sum beyond 64 bits, is an error.
struct MoneySumState {
    qint64 raw;
    bool any;
    bool failed;
};

void moneySumStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* state = static_cast<MoneySumState*>(sqlite3_aggregate_context(ctx, sizeof(MoneySumState)));
    if (!state) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (state->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const std::optional<Currency> value = amountArg(argv[0]);
    if (!value) {
        state->failed = true;
        resultError(ctx, QStringLiteral("MoneySum: \"%1\" is not an amount").arg(textArg(argv[0])));
        return;
    }
    try {
        state->raw = (Currency::fromRaw(state->raw) + *value).raw();
        state->any = true;
    } catch (const Exception& e) {
        state->failed = true;
        resultError(ctx, QStringLiteral("MoneySum: ") + e.message());
    }
}

void moneySumFinal(sqlite3_context* ctx)
{
    auto* state = static_cast<MoneySumState*>(sqlite3_aggregate_context(ctx, 0));
    if (state && state->failed)
        return;
    if (!state || !state->any) {
        sqlite3_result_null(ctx);
        return;
    }
    resultAmount(ctx, Currency::fromRaw(state->raw), "MoneySum");
}

struct FunctionDef {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    int sides = 0;  // trim's
};

} // namespace SqlFunctionsImpl

namespace SqlFunctions {

int registerAll(sqlite3* db, const SqliteConnection* connection)
{
    using namespace SqlFunctionsImpl;
    int rc = sqlite3_create_collation_v2(db, "ARABIC_CI_AI", SQLITE_UTF8, nullptr, &collate, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    static const FunctionDef functions[] = {
        {"like", 2, &like},
        {"like", 3, &like},
        {"replace", 3, &replace},
        {"instr", 2, &instr},
        {"trim", 2, &trim, 3},
        {"ltrim", 2, &trim, 1},
        {"rtrim", 2, &trim, 2},
        {"sp_MinIndexToTimeStr", 3, &minIndexToTimeStr},
        {"sp_IntToTimeStr", 3, &intToTimeStr},
        {"DayName", 2, &dayName},
        {"DateDayNo", 2, &dateDayNo},
        {"DateDayName", 3, &dateDayName},
        {"IntToDateStr", 2, &intToDateStr},
        {"GregorianDate", 1, &gregorianDate},
        {"DamageAmount", 2, &damageAmount},
    };
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const FunctionDef& f : functions) {
        // Each registration owns its data; SQLite frees it with the function.
        auto* data = new FunctionData{connection, f.sides};
        rc = sqlite3_create_function_v2(db, f.name, f.args, flags, data, f.fn, nullptr, nullptr,
                                        [](void* p) { delete static_cast<FunctionData*>(p); });
        if (rc != SQLITE_OK)
            return rc;
    }
    return sqlite3_create_function_v2(db, "MoneySum", 1, flags, nullptr, nullptr, &moneySumStep, &moneySumFinal,
                                      nullptr);
}

} // namespace SqlFunctions
