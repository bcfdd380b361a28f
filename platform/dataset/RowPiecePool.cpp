#include "RowPiecePool.h"

#include "RowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace dataset {

namespace {

// A large page is 2 MiB on the machines we run on. A region of that size, aligned to it, takes
// one page fault where 4 KiB pages took 512, and one entry in the address caches; but the
// whole of it is cleared at that fault, which a region of columns' first pieces (mostly a few
// KiB written of each) would pay for nothing.
constexpr size_t RegionBytes = size_t(2) << 20;
constexpr size_t PiecesPerRegion = RegionBytes / RowPieceBytes;
// What stays mapped after lists are dropped: about two lists of 100,000 rows, so that opening
// such a list again faults nothing in and unmaps nothing. Unmapping is what costs: it makes the
// kernel flush the address caches of every processor that runs a thread of ours.
constexpr size_t DefaultKeepBytes = size_t(64) << 20;

class Pool {
public:
    void* take(bool first)
    {
        std::lock_guard lock(m_mutex);
        std::vector<void*>& free = m_free[first ? 1 : 0];
        if (free.empty()) {
            mapRegion(first);
        }
        void* piece = free.back();
        free.pop_back();
        ++m_taken.find(regionOf(piece))->second.held;
        return piece;
    }

    void give(void* piece)
    {
        std::lock_guard lock(m_mutex);
        const uintptr_t region = regionOf(piece);
        auto it = m_taken.find(region);
        m_free[it->second.first ? 1 : 0].push_back(piece);
        if (--it->second.held == 0 && freePieces() * RowPieceBytes > m_keep) {
            unmapRegion(it);
        }
    }

    RowPiecePoolState state()
    {
        std::lock_guard lock(m_mutex);
        const size_t held = m_taken.size() * PiecesPerRegion - freePieces();
        size_t firstRegions = 0;
        for (const auto& [base, r] : m_taken)
            firstRegions += r.first ? 1 : 0;
        return {m_taken.size(), firstRegions, freePieces(), held * RowPieceBytes, m_mapped, m_givenBack};
    }

    size_t setKeep(size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        const size_t before = m_keep;
        m_keep = bytes;
        // Regions already wholly free beyond the new bound go now.
        for (auto it = m_taken.begin(); it != m_taken.end() && freePieces() * RowPieceBytes > m_keep;) {
            if (it->second.held == 0) {
                it = unmapRegion(it);
            } else {
                ++it;
            }
        }
        return before;
    }

private:
    struct Region {
        size_t held = 0;     // its pieces columns hold
        bool first = false;  // small pages, for columns' first pieces
    };
    using Taken = std::unordered_map<uintptr_t, Region>;

    size_t freePieces() const { return m_free[0].size() + m_free[1].size(); }

    static uintptr_t regionOf(const void* piece) { return uintptr_t(piece) & ~uintptr_t(RegionBytes - 1); }

    void mapRegion(bool first)
    {
        // Twice the size, then the ends cut off, so that the region starts on a large page.
        const size_t span = RegionBytes * 2;
        void* at = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const uintptr_t start = uintptr_t(at);
        const uintptr_t base = (start + RegionBytes - 1) & ~uintptr_t(RegionBytes - 1);
        if (base > start) {
            munmap(at, base - start);
        }
        if (start + span > base + RegionBytes) {
            munmap(reinterpret_cast<void*>(base + RegionBytes), start + span - base - RegionBytes);
        }
        // Only a wish: where large pages are off, the region is backed by small ones. Where they
        // are on for every mapping, the region of first pieces asks for small ones.
        madvise(reinterpret_cast<void*>(base), RegionBytes, first ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
        // Taken from the end of the stack, so the lowest piece goes first.
        std::vector<void*>& free = m_free[first ? 1 : 0];
        for (size_t i = PiecesPerRegion; i-- > 0;) {
            free.push_back(reinterpret_cast<void*>(base + i * RowPieceBytes));
        }
        m_taken.emplace(base, Region{0, first});
        ++m_mapped;
    }

    Taken::iterator unmapRegion(Taken::iterator it)
    {
        const uintptr_t region = it->first;
        std::vector<void*>& free = m_free[it->second.first ? 1 : 0];
        free.erase(std::remove_if(free.begin(), free.end(), [region](void* p) { return regionOf(p) == region; }),
                   free.end());
        munmap(reinterpret_cast<void*>(region), RegionBytes);
        ++m_givenBack;
        return m_taken.erase(it);
    }

    std::mutex m_mutex;
    std::vector<void*> m_free[2];  // pieces nobody holds: [0] of large-page regions, [1] of first-piece ones
    Taken m_taken;   // region → its pieces held, its kind
    size_t m_keep = DefaultKeepBytes;
    size_t m_mapped = 0;
    size_t m_givenBack = 0;
};

// Never destroyed: columns of static data may give their pieces back at exit.
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

} // namespace

void* takeRowPiece(bool first) { return pool().take(first); }
void giveRowPiece(void* piece) { pool().give(piece); }
RowPiecePoolState rowPiecePoolState() { return pool().state(); }
size_t setRowPiecePoolKeep(size_t bytes) { return pool().setKeep(bytes); }

} // namespace dataset
