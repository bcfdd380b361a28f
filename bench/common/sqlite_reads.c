/* Reads as a plain C program on SQLite: the yardstick of fleet_bench and
 * providers_bench. It opens the database read-only, runs each statement of
 * the file (one per line, as the bench wrote them), reads every column of
 * every row (a text's bytes, a number's value), and closes the database;
 * RUNS times. Prints the minimum and the median of the runs in milliseconds,
 * opening and closing included, and the least processor time of a run.
 *
 *   sqlite_reads DATABASE STATEMENTS_FILE [RUNS]
 */

#include <sqlite3.h>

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
