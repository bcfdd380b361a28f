#pragma once
// Where the 64 KiB pieces of growing columns come from: 2 MiB regions that the kernel may back
// with one large page each, kept and handed out again after a list is dropped.

#include <cstddef>

namespace dataset {

// A piece of RowPieceBytes (see RowStore.h), aligned to its size. Its bytes are whatever the
// previous holder left: callers write before they read, as with new T[].
void* takeRowPiece();
void giveRowPiece(void* piece);

struct RowPiecePoolState {
    size_t regions = 0;      // mapped now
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
