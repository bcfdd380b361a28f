#pragma once
// Where the 64 KiB pieces of growing columns come from: 2 MiB regions, kept and handed out
// again after a list is dropped. A column's first piece comes from regions of small pages: most
// columns are short (a board's packet of a few hundred rows fills a few KiB of each), and the
// kernel then clears only the pages written. The pieces after it, which a long column fills
// whole, come from regions the kernel may back with one large page each (one fault, one entry
// in the address caches, where small pages took 512).

#include <cstddef>

namespace dataset {

// A piece of RowPieceBytes (see RowStore.h), aligned to its size. Its bytes are whatever the
// previous holder left: callers write before they read, as with new T[]. `first`: the first
// piece of a column (see above).
void* takeRowPiece(bool first = false);
void giveRowPiece(void* piece);

struct RowPiecePoolState {
    size_t regions = 0;      // mapped now
    size_t firstRegions = 0; // of those, the regions of small pages for columns' first pieces
    size_t freePieces = 0;   // of those, pieces nobody holds
    size_t heldBytes = 0;    // in the pieces columns hold
    size_t regionsMapped = 0;        // since the start
    size_t regionsGivenBack = 0;     // since the start
};
RowPiecePoolState rowPiecePoolState();

// Free pieces beyond this many bytes go back to the system, a region at a time as soon as
// all of its pieces are free. Returns the former bound.
size_t setRowPiecePoolKeep(size_t bytes);

} // namespace dataset
