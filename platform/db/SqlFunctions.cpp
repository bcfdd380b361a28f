#include "SqlFunctions.h"

#include "ArabicText.h"
#include "Document_Postings.h"
#include "ReportFunctions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <optional>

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
    sqlite3_result_int(ctx, ArabicText::like(textArg(argv[1]), textArg(argv[0]), escape) ? 1 : 0);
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

struct FunctionDef {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

} // namespace SqlFunctionsImpl

namespace SqlFunctions {

int registerAll(sqlite3* db)
{
    using namespace SqlFunctionsImpl;
    int rc = sqlite3_create_collation_v2(db, "ARABIC_CI_AI", SQLITE_UTF8, nullptr, &collate, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    static const FunctionDef functions[] = {
        {"like", 2, &like},
        {"like", 3, &like},
        {"sp_MinIndexToTimeStr", 3, &minIndexToTimeStr},
        {"sp_IntToTimeStr", 3, &intToTimeStr},
        {"DayName", 2, &dayName},
        {"DateDayNo", 2, &dateDayNo},
        {"DateDayName", 3, &dateDayName},
        {"IntToDateStr", 2, &intToDateStr},
        {"GregorianDate", 1, &gregorianDate},
    };
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const FunctionDef& f : functions) {
        rc = sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace SqlFunctions
