#include "DataPacket.h"
#include "RowPiecePool.h"
#include "RowStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <set>
#include <thread>

using dataset::RowColumn;
using dataset::RowStore;

namespace rowstore_test {

// The texts of one column: null is a null cell.
using Texts = QList<QString>;

QString repeated(const QString& unit, int length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

Texts build(int rows, const std::function<QString(int)>& text)
{
    Texts t;
    for (int r = 0; r < rows; ++r)
        t.append(text(r));
    return t;
}

// The packet text of a key column and a text column, cut at whole rows about
// every `piece` rows, as the server sends a list.
QList<QByteArray> packetPieces(const Texts& texts, int piece)
{
    PacketWriter w(QStringLiteral("Notes"), {FieldDef{QStringLiteral("Id"), DataType::Integer},
                                             FieldDef{QStringLiteral("Text"), DataType::Memo}});
    QList<QByteArray> pieces;
    for (int r = 0; r < texts.size(); ++r) {
        w.beginRow();
        w.addInteger(r);
        if (texts[r].isNull())
            w.addNull();
        else
            w.addString(texts[r]);
        w.endRow();
        if (r % piece == piece - 1)
            pieces.append(w.takeText());
    }
    pieces.append(w.finish());
    return pieces;
}

// Every row's text as the column gives it back; the first wrong row is named.
std::string mismatch(const RowColumn& col, const Texts& texts)
{
    if (col.size() != texts.size())
        return "rows: " + std::to_string(col.size()) + " for " + std::to_string(texts.size());
    for (int r = 0; r < texts.size(); ++r) {
        const bool wantNull = texts[r].isNull();
        if (col.isNull(r) != wantNull || (!wantNull && col.stringAt(r) != texts[r]))
            return "row " + std::to_string(r) + " differs: " + std::to_string(col.stringAt(r).size()) + " characters, "
                   + std::to_string(texts[r].size()) + " expected";
    }
    return {};
}

TEST(RowStore, TextsReadBackWhereverTheirBlocksEnd)
{
    // Texts lie end to end in blocks; a text that does not fit the rest of a block moves whole
    // to the next, and a text longer than a block gets one of its own. Each case puts such a
    // boundary somewhere else: inside an escape, inside a multi-byte character, exactly at the
    // end, in a text that arrives in many runs between escapes.
    const QString escapes = QStringLiteral("line \"one\"\n\ttab\\ ");
    const struct {
        const char* name;
        Texts texts;
    } cases[] = {
        {"short texts over many blocks", build(30000, [](int r) { return QStringLiteral("Customer %1").arg(r); })},
        {"texts of exactly one block", build(5, [](int) { return repeated(QStringLiteral("a"), 65536); })},
        {"a block and a byte", build(5, [](int r) { return repeated(QStringLiteral("b"), 65536 + r % 2); })},
        {"texts that end a byte short of a block",
         build(40, [](int r) { return repeated(QStringLiteral("c"), r % 2 ? 65535 : 1); })},
        {"escapes across block ends", build(3000, [&](int r) { return repeated(escapes, 100 + r % 97); })},
        {"two- and three-byte characters across block ends",
         build(3000, [](int r) { return repeated(QStringLiteral("اسم€"), 50 + r % 131); })},
        {"one long text in many runs", {repeated(QStringLiteral("x\n"), 700000)}},
        {"long texts between short ones",
         build(12, [&](int r) { return r % 3 ? QStringLiteral("s%1").arg(r) : repeated(escapes, 150000 + r); })},
        {"empty texts and nulls among the others",
         build(20000, [](int r) { return r % 3 == 0 ? QString() : r % 3 == 1 ? QStringLiteral("") : repeated(QStringLiteral("z"), r % 300); })},
        // Large enough to be read in parts on several threads and joined.
        {"a packet read on several threads", build(24000, [](int r) { return repeated(QStringLiteral("Notes %1 ").arg(r), 240); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> pieces = packetPieces(c.texts, 1000);

        const DataPacket whole = DataPacket::fromJson(pieces.join());
        EXPECT_EQ(mismatch(whole.rows().column(1), c.texts), "");

        PacketStreamReader reader;
        for (const QByteArray& p : pieces)
            reader.add(p);
        DataPacket streamed = reader.finish();
        EXPECT_EQ(mismatch(streamed.rows().column(1), c.texts), "");

        RowColumn direct(DataType::Memo);
        for (const QString& t : c.texts) {
            if (t.isNull()) {
                direct.appendNull();
            } else {
                const QByteArray utf8 = t.toUtf8();
                direct.appendUtf8(utf8.constData(), utf8.size());
            }
        }
        EXPECT_EQ(mismatch(direct, c.texts), "");

        // A copy holds its own texts: edits and new rows on either side stay there.
        RowStore copy = streamed.rows();
        Texts edited = c.texts;
        const int last = int(c.texts.size()) - 1;
        edited[last] = repeated(QStringLiteral("edited "), 70000);
        copy.setValue(last, 1, edited[last]);
        copy.setValue(0, 1, QVariant());
        edited[0] = QString();
        copy.appendRow({QVariant(-1), QVariant(QStringLiteral("appended"))});
        edited.append(QStringLiteral("appended"));
        EXPECT_EQ(mismatch(copy.column(1), edited), "");
        EXPECT_EQ(mismatch(streamed.rows().column(1), c.texts), "");
        EXPECT_EQ(streamed.toJson(), whole.toJson());
    }
}

TEST(RowStore, AColumnMovedOrAppendedLeavesItsSourceEmptyAndUsable)
{
    RowColumn a(DataType::String);
    const QByteArray first = QByteArray(40000, 'a');
    a.appendUtf8(first.constData(), first.size());

    RowColumn moved = std::move(a);
    // What is written to the emptied column must not land in the blocks it gave away.
    const QByteArray second = QByteArray(40000, 'b');
    a.appendUtf8(second.constData(), second.size());
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.utf8At(0), second);
    EXPECT_EQ(moved.utf8At(0), first);
    moved.appendUtf8(second.constData(), second.size());
    EXPECT_EQ(moved.utf8At(0), first);
    EXPECT_EQ(moved.utf8At(1), second);

    // Appending takes the other column's texts over; both go on working.
    moved.appendRows(std::move(a));
    EXPECT_EQ(a.size(), 0);
    a.appendUtf8("c", 1);
    moved.appendUtf8("d", 1);
    ASSERT_EQ(moved.size(), 4);
    EXPECT_EQ(moved.utf8At(0), first);
    EXPECT_EQ(moved.utf8At(1), second);
    EXPECT_EQ(moved.utf8At(2), second);
    EXPECT_EQ(moved.utf8At(3), "d");
    EXPECT_EQ(a.utf8At(0), "c");
    EXPECT_EQ(moved.textBytes(), size_t(3 * 40000 + 1));
}

// A list's cells as its packet would hold them: an integer and a text per row, either null.
struct Cells {
    QList<QVariant> numbers;
    Texts texts;
};

QByteArray packetOf(const Cells& cells)
{
    PacketWriter w(QStringLiteral("Notes"), {FieldDef{QStringLiteral("Amount"), DataType::LargeInt},
                                             FieldDef{QStringLiteral("Text"), DataType::String}});
    for (int r = 0; r < cells.texts.size(); ++r) {
        w.beginRow();
        if (cells.numbers[r].isValid())
            w.addInteger(cells.numbers[r].toLongLong());
        else
            w.addNull();
        if (cells.texts[r].isNull())
            w.addNull();
        else
            w.addString(cells.texts[r]);
        w.endRow();
    }
    return w.finish();
}

std::string numbersMismatch(const RowColumn& col, const QList<QVariant>& numbers)
{
    for (int r = 0; r < numbers.size(); ++r) {
        const bool wantNull = !numbers[r].isValid();
        if (col.isNull(r) != wantNull || (!wantNull && col.intAt(r) != numbers[r].toLongLong()))
            return "row " + std::to_string(r) + " differs";
    }
    return {};
}

// An integer column holds each value in the fewest bytes that hold all of them so
// far, and widens at the first value that does not fit (here 32 bits to 64): every
// value written before or after, by any way in, reads back as written, nulls stay
// null, and a column of either width takes the rows of one of the other.
TEST(RowStore, AnIntegerColumnGivesBackEveryValueWhateverItsWidth)
{
    constexpr int Rows = 40000;  // narrow values over several pieces
    constexpr qint64 Wide = qint64(1) << 40;
    auto valueAt = [](int r) -> QVariant {
        if (r % 7 == 3)
            return QVariant();
        return qlonglong(r % 2 ? -r : r) * 50000;  // within 32 bits
    };
    struct Case {
        const char* what;
        int wideAt;       // the row given a value of more than 32 bits (-1: none)
        bool bySetValue;  // written by setValue over a null row rather than appended
    };
    const Case cases[] = {
        {"all narrow", -1, false},
        {"a wide value among the first rows", 5, false},
        {"a wide value after several pieces", 30000, false},
        {"the last row wide", Rows - 1, false},
        {"a wide value set into a narrow column", 30000, true},
        {"the smallest 32-bit value and one below it", 20000, false},
    };
    for (const DataType type : {DataType::SmallInt, DataType::Integer, DataType::LargeInt, DataType::Currency}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(int(type)));
            QList<QVariant> want;
            for (int r = 0; r < Rows; ++r)
                want.append(valueAt(r));
            if (c.wideAt >= 0)
                want[c.wideAt] = std::string(c.what).find("smallest") != std::string::npos
                                     ? QVariant(qlonglong(std::numeric_limits<qint32>::min()) - 1)
                                     : QVariant(qlonglong(c.wideAt % 2 ? -Wide : Wide));
            want[1] = qlonglong(std::numeric_limits<qint32>::min());
            want[2] = qlonglong(std::numeric_limits<qint32>::max());
            RowColumn col(type);
            for (int r = 0; r < Rows; ++r) {
                if (!want[r].isValid() || (c.bySetValue && r == c.wideAt))
                    col.appendNull();
                else
                    col.appendInt(want[r].toLongLong());
            }
            if (c.bySetValue) {
                col.setValue(c.wideAt, type == DataType::Currency ? QVariant::fromValue(Currency::fromRaw(want[c.wideAt].toLongLong()))
                                                                  : want[c.wideAt]);
            }
            ASSERT_EQ(col.size(), Rows);
            EXPECT_EQ(numbersMismatch(col, want), "");
            const RowColumn copy(col);
            EXPECT_EQ(numbersMismatch(copy, want), "");

            // Rows of the other width appended, either way round.
            RowColumn narrow(type), wide(type);
            narrow.appendInt(7);
            narrow.appendNull();
            wide.appendInt(Wide);
            RowColumn a(col);
            a.appendRows(std::move(narrow));
            QList<QVariant> wantA = want;
            wantA << qlonglong(7) << QVariant();
            EXPECT_EQ(numbersMismatch(a, wantA), "");
            wide.appendRows(std::move(a));
            QList<QVariant> wantWide{qlonglong(Wide)};
            wantWide += wantA;
            ASSERT_EQ(wide.size(), wantWide.size());
            EXPECT_EQ(numbersMismatch(wide, wantWide), "");
            // A null written over a value, and a value over a null, in place.
            wide.setValue(1, QVariant());
            wantWide[1] = QVariant();
            EXPECT_EQ(numbersMismatch(wide, wantWide), "");
        }
    }
    // A Boolean column reads 0/1 and its nulls as they were.
    RowColumn flags(DataType::Boolean);
    for (int r = 0; r < Rows; ++r) {
        if (r % 5 == 0)
            flags.appendNull();
        else
            flags.appendInt(r % 2);
    }
    flags.setValue(4, true);
    for (int r = 0; r < Rows; ++r) {
        ASSERT_EQ(flags.isNull(r), r % 5 == 0) << r;
        if (r % 5 != 0) {
            ASSERT_EQ(flags.value(r).toBool(), r == 4 || r % 2 == 1) << r;
        }
    }
}

// A column holds its integers (and a text column its lengths) in 1, 2, 4 or 8 bytes, the
// fewest that hold every value so far, and widens when a value needs more: each row of the
// table starts narrow, meets the first value of each wider kind at a place of its own (the
// first row, inside the first piece, past several pieces, the last row; appended, set in
// place, appended from another column), and every value before and after reads back as it
// was written, in the column, a copy, and the rows moved to another column either way round.
TEST(RowStore, ValuesReadBackAcrossEveryWidening)
{
    constexpr int Rows = 70000;  // 8-bit values over two pieces, 16-bit over three
    const qint64 edges[] = {0, 127, -128, 128, -129, 32767, -32768, 32768, -32769,
                            std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(),
                            qint64(std::numeric_limits<qint32>::max()) + 1, qint64(std::numeric_limits<qint32>::min()) - 1,
                            std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    struct Case {
        const char* what;
        int wideAt;     // where the widest value goes
        int how;        // 0: appended, 1: set in place over a null, 2: in rows appended from another column
    };
    const Case cases[] = {
        {"the first row", 0, 0},
        {"inside the first piece", 100, 0},
        {"past several pieces", 66000, 0},
        {"the last row", Rows - 1, 0},
        {"set in place", 40000, 1},
        {"appended from another column", Rows - 3, 2},
    };
    for (const qint64 widest : edges) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", value " + std::to_string(widest));
            QList<QVariant> want;
            for (int r = 0; r < Rows; ++r)
                want.append(r % 11 == 5 ? QVariant() : QVariant(qlonglong(r % 200 - 100)));  // 8 bits
            want[c.wideAt] = qlonglong(widest);
            // Values a little narrower than the widest, after it, so that the column holds several kinds.
            if (c.wideAt + 1 < Rows)
                want[c.wideAt + 1] = qlonglong(widest / 2);
            const int split = c.how == 2 ? c.wideAt : Rows;
            RowColumn col(DataType::LargeInt), rest(DataType::LargeInt);
            for (int r = 0; r < Rows; ++r) {
                RowColumn& into = r < split ? col : rest;
                if (!want[r].isValid() || (c.how == 1 && r == c.wideAt))
                    into.appendNull();
                else
                    into.appendInt(want[r].toLongLong());
            }
            if (c.how == 1)
                col.setValue(c.wideAt, want[c.wideAt]);
            if (c.how == 2)
                col.appendRows(std::move(rest));
            ASSERT_EQ(col.size(), Rows);
            EXPECT_EQ(numbersMismatch(col, want), "");
            EXPECT_EQ(numbersMismatch(RowColumn(col), want), "");

            // The same values as the lengths of texts (lengths are never negative).
            RowColumn texts(DataType::Memo);
            QList<QVariant> lengths;
            for (int r = 0; r < 3000; ++r)
                lengths.append(r % 5 == 2 ? QVariant() : QVariant(qlonglong(r % 90)));
            const qint64 longest = widest < 0 ? std::min<qint64>(-(widest + 1), 70000) : std::min<qint64>(widest, 70000);
            lengths[c.wideAt % 3000] = qlonglong(longest);
            Texts written;
            for (const QVariant& l : lengths)
                written.append(l.isValid() ? QStringLiteral("") + repeated(QStringLiteral("t"), int(l.toLongLong())) : QString());
            for (int r = 0; r < 3000; ++r) {
                if (written[r].isNull() || (c.how == 1 && r == c.wideAt % 3000)) {
                    texts.appendNull();
                } else {
                    const QByteArray utf8 = written[r].toUtf8();
                    texts.appendUtf8(utf8.constData(), utf8.size());
                }
            }
            if (c.how == 1)
                texts.setValue(c.wideAt % 3000, written[c.wideAt % 3000]);
            EXPECT_EQ(mismatch(texts, written), "");
        }
    }
    // Fewer bytes a value while they fit: a column of small numbers holds a byte per row
    // (with its null flags and its last piece not yet filled: 16 bits would take over 2.5),
    // four once a value needs 32 bits.
    RowColumn small(DataType::Integer);
    for (int r = 0; r < Rows; ++r)
        small.appendInt(r % 100);
    const size_t narrow = small.memoryUsage();
    EXPECT_LT(narrow, size_t(Rows) * 5 / 2);
    small.appendInt(std::numeric_limits<qint32>::max());
    EXPECT_GT(small.memoryUsage(), size_t(Rows) * 4);
}

TEST(RowStore, AListReadIntoPiecesAnotherListGaveBackHoldsOnlyItsOwnCells)
{
    // Pieces come back from a dropped list as that list left them; the next list must read
    // its own nulls, empty texts and shorter texts, never the bytes underneath.
    QList<QVariant> firstNumbers;
    for (int r = 0; r < 60000; ++r)
        firstNumbers.append(QVariant(qint64(r) * 1000003));
    const Cells first{firstNumbers,
                      build(60000, [](int r) { return repeated(QStringLiteral("first list %1 ").arg(r), 60 + r % 40); })};
    QList<QVariant> secondNumbers;
    for (int r = 0; r < 60000; ++r)
        secondNumbers.append(r % 4 == 0 ? QVariant() : QVariant(qint64(-r)));
    const Cells second{secondNumbers,
                       build(60000, [](int r) { return r % 3 == 0 ? QString() : r % 3 == 1 ? QStringLiteral("") : QStringLiteral("s%1").arg(r); })};
    const QByteArray firstPacket = packetOf(first), secondPacket = packetOf(second);

    // Over a few regions of the pool, so that the second list's pieces come from several.
    {
        const DataPacket a = DataPacket::fromJson(firstPacket);
        ASSERT_EQ(mismatch(a.rows().column(1), first.texts), "");
        ASSERT_GT(a.rows().memoryUsage(), size_t(4) << 20);
    }
    const dataset::RowPiecePoolState afterFirst = dataset::rowPiecePoolState();
    const DataPacket b = DataPacket::fromJson(secondPacket);
    EXPECT_EQ(dataset::rowPiecePoolState().regionsMapped, afterFirst.regionsMapped) << "the pieces were not reused";
    EXPECT_EQ(numbersMismatch(b.rows().column(0), second.numbers), "");
    EXPECT_EQ(mismatch(b.rows().column(1), second.texts), "");
    EXPECT_EQ(b.toJson(), DataPacket::fromJson(secondPacket).toJson());
}

TEST(RowStore, ThePoolKeepsFreePiecesUpToItsBoundAndGivesBackWholeRegions)
{
    const size_t region = size_t(2) << 20, perRegion = region / dataset::RowPieceBytes;
    const size_t formerKeep = dataset::setRowPiecePoolKeep(region);
    const dataset::RowPiecePoolState start = dataset::rowPiecePoolState();

    // Pieces from four threads at once, each written whole: distinct, aligned to their size.
    std::vector<std::vector<void*>> taken(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < taken.size(); ++t) {
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < 100; ++i) {
                void* p = dataset::takeRowPiece();
                std::memset(p, int(t + 1), dataset::RowPieceBytes);
                taken[t].push_back(p);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<void*> distinct;
    for (size_t t = 0; t < taken.size(); ++t) {
        for (void* p : taken[t]) {
            distinct.insert(p);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % dataset::RowPieceBytes, 0u);
            EXPECT_EQ(static_cast<unsigned char*>(p)[dataset::RowPieceBytes - 1], t + 1) << "a piece was handed out twice";
        }
    }
    EXPECT_EQ(distinct.size(), size_t(400));
    const dataset::RowPiecePoolState full = dataset::rowPiecePoolState();
    EXPECT_GE(full.regions * perRegion, size_t(400));

    for (auto& pieces : taken) {
        for (void* p : pieces)
            dataset::giveRowPiece(p);
    }
    // All free now: what stays is the bound's worth, a region at most beyond it, and the free
    // pieces of regions that were in use before (their other pieces may still be held).
    const dataset::RowPiecePoolState given = dataset::rowPiecePoolState();
    EXPECT_LE(given.freePieces, 2 * perRegion + start.regions * perRegion);
    EXPECT_GE(given.regionsGivenBack - start.regionsGivenBack, full.regions - start.regions - 2);

    // A larger bound keeps what is given back: taking and giving the same pieces again maps nothing.
    dataset::setRowPiecePoolKeep(size_t(64) << 20);
    std::vector<void*> again;
    for (int i = 0; i < 200; ++i)
        again.push_back(dataset::takeRowPiece());
    for (void* p : again)
        dataset::giveRowPiece(p);
    const dataset::RowPiecePoolState kept = dataset::rowPiecePoolState();
    for (int i = 0; i < 200; ++i)
        again[size_t(i)] = dataset::takeRowPiece();
    for (void* p : again)
        dataset::giveRowPiece(p);
    EXPECT_EQ(dataset::rowPiecePoolState().regionsMapped, kept.regionsMapped);
    EXPECT_EQ(dataset::rowPiecePoolState().regionsGivenBack, kept.regionsGivenBack);

    dataset::setRowPiecePoolKeep(formerKeep);
}

// The VmFlags of the mapping that holds the address ("hg": large pages asked, "nh": refused).
std::string vmFlagsAt(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.find(':') > line.find(' ') && (head >> std::hex >> from >> dash >> to) && dash == '-') {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return std::string();
}

TEST(RowStore, AColumnsFirstPieceComesFromSmallPagesAndItsLaterOnesFromLargeOnes)
{
    const dataset::RowPiecePoolState start = dataset::rowPiecePoolState();
    // A short column of each kind, and a long one: only the long one's later pieces are of
    // the large-page regions, where the whole region is cleared at its first write.
    dataset::RowColumn shortInts(DataType::Integer), shortText(DataType::String), longInts(DataType::LargeInt);
    for (int i = 0; i < 10; ++i) {
        shortInts.appendInt(i);
        shortText.beginUtf8();
        shortText.appendText("abc", 3);
        shortText.endUtf8();
    }
    const size_t perPiece = dataset::RowPieceBytes / sizeof(qint64);
    for (size_t i = 0; i < 3 * perPiece; ++i)
        longInts.appendInt(qint64(i));
    EXPECT_EQ(shortText.utf8At(9), QByteArrayView("abc"));
    EXPECT_EQ(longInts.intAt(int(3 * perPiece - 1)), qint64(3 * perPiece - 1));

    void* first = dataset::takeRowPiece(true);
    void* later = dataset::takeRowPiece(false);
    EXPECT_NE(reinterpret_cast<uintptr_t>(first) >> 21, reinterpret_cast<uintptr_t>(later) >> 21)
        << "a first piece and a later one share a region";
    EXPECT_GE(dataset::rowPiecePoolState().firstRegions, size_t(1));
    const std::string laterFlags = vmFlagsAt(later), firstFlags = vmFlagsAt(first);
    if (laterFlags.find(" hg") != std::string::npos) {  // the kernel has large pages to ask for
        EXPECT_EQ(firstFlags.find(" hg"), std::string::npos) << firstFlags;
        EXPECT_NE(firstFlags.find(" nh"), std::string::npos) << firstFlags;
    }
    dataset::giveRowPiece(first);
    dataset::giveRowPiece(later);
    // Each piece went back to its own kind: taking them again maps nothing.
    const size_t mapped = dataset::rowPiecePoolState().regionsMapped;
    void* firstAgain = dataset::takeRowPiece(true);
    void* laterAgain = dataset::takeRowPiece(false);
    EXPECT_EQ(firstAgain, first);
    EXPECT_EQ(laterAgain, later);
    EXPECT_EQ(dataset::rowPiecePoolState().regionsMapped, mapped);
    dataset::giveRowPiece(firstAgain);
    dataset::giveRowPiece(laterAgain);
    EXPECT_GE(dataset::rowPiecePoolState().regionsMapped, start.regionsMapped);
}

} // namespace rowstore_test
