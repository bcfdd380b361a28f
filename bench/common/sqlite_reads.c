/* Reads as a plain C program on SQLite: the yardstick of fleet_bench and
 * providers_bench. It opens the database read-only, runs each statement of
 * the file (one per line, as the bench wrote them), reads every column of
 * every row (a text's bytes, a number's value), and closes the database;
 * RUNS times. Prints the minimum and the median of the runs in milliseconds,
 * opening and closing included, and the least processor time of a run.
 * The money functions the reads use (MoneySum, DamageAmount) are registered
 * as plain C functions that count in whole 1/10000 units, as the server's do.
 *
 *   sqlite_reads DATABASE STATEMENTS_FILE [RUNS]
 */

#include <sqlite3.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static double cpu_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static int compare_doubles(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* The whole file, NUL-terminated; NULL when it cannot be read. */
static char* read_file(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    if (text && fread(text, 1, (size_t)size, f) != (size_t)size) {
        free(text);
        text = NULL;
    }
    fclose(f);
    if (text)
        text[size] = 0;
    return text;
}

/* An amount in whole 1/10000 units; 0 when the value is no number. */
static int amount_units(sqlite3_value* v, long long* units)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: *units = sqlite3_value_int64(v) * 10000; return 1;
    case SQLITE_FLOAT: *units = llround(sqlite3_value_double(v) * 10000.0); return 1;
    default: return 0;
    }
}

struct money_sum {
    long long units;
    int any;
};

static void money_sum_step(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    (void)argc;
    struct money_sum* sum = sqlite3_aggregate_context(ctx, (int)sizeof(struct money_sum));
    long long units = 0;
    if (!sum || sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    if (!amount_units(argv[0], &units)) {
        sqlite3_result_error(ctx, "MoneySum: not an amount", -1);
        return;
    }
    sum->units += units;
    sum->any = 1;
}

static void money_sum_final(sqlite3_context* ctx)
{
    struct money_sum* sum = sqlite3_aggregate_context(ctx, 0);
    if (!sum || !sum->any)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_double(ctx, (double)sum->units / 10000.0);
}

static void damage_amount(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    (void)argc;
    long long cost = 0, qty = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (!amount_units(argv[0], &cost) || !amount_units(argv[1], &qty)) {
        sqlite3_result_error(ctx, "DamageAmount: not an amount", -1);
        return;
    }
    sqlite3_result_double(ctx, (double)llround((double)cost * (double)qty / 10000.0) / 10000.0);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s DATABASE STATEMENTS_FILE [RUNS]\n", argv[0]);
        return 2;
    }
    char* statements = read_file(argv[2]);
    if (!statements) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    int runs = argc > 3 ? atoi(argv[3]) : 5;
    if (runs < 1)
        runs = 1;
    double* times = malloc(sizeof(double) * (size_t)runs);
    double least_cpu = 1e18;
    long long sink = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = now_ms(), start_cpu = cpu_ms();
        sqlite3* db = NULL;
        if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
            fprintf(stderr, "cannot open %s: %s\n", argv[1], db ? sqlite3_errmsg(db) : "out of memory");
            return 1;
        }
        sqlite3_create_function_v2(db, "MoneySum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, NULL, NULL, money_sum_step,
                                   money_sum_final, NULL);
        sqlite3_create_function_v2(db, "DamageAmount", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, NULL, damage_amount, NULL,
                                   NULL, NULL);
        for (const char* line = statements; *line;) {
            const char* end = strchr(line, '\n');
            const int length = end ? (int)(end - line) : (int)strlen(line);
            if (length > 0) {
                sqlite3_stmt* st = NULL;
                if (sqlite3_prepare_v2(db, line, length, &st, NULL) != SQLITE_OK) {
                    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
                    return 1;
                }
                const int columns = sqlite3_column_count(st);
                while (sqlite3_step(st) == SQLITE_ROW)
                    for (int i = 0; i < columns; ++i)
                        switch (sqlite3_column_type(st, i)) {
                        case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
                        case SQLITE_FLOAT: sink += (long long)sqlite3_column_double(st, i); break;
                        case SQLITE_TEXT:
                            sink += sqlite3_column_text(st, i)[0];
                            sink += sqlite3_column_bytes(st, i);
                            break;
                        case SQLITE_BLOB: sink += sqlite3_column_bytes(st, i); break;
                        default: break;
                        }
                sqlite3_finalize(st);
            }
            line += length + (end ? 1 : 0);
        }
        sqlite3_close(db);
        times[run] = now_ms() - start;
        if (cpu_ms() - start_cpu < least_cpu)
            least_cpu = cpu_ms() - start_cpu;
    }
    qsort(times, (size_t)runs, sizeof(double), compare_doubles);
    printf("%.3f %.3f %.3f %lld\n", times[0], times[runs / 2], least_cpu, sink & 0);
    free(times);
    free(statements);
    return 0;
}
