#pragma once
// A growable array of plain values (the numbers, text offsets and text bytes of
// a row store's columns). Small buffers live on the heap; from MappedBytes on a
// buffer is a memory mapping of its own that grows with mremap, so a column
// filled row by row from a large packet is never copied as it grows, and pages
// once written are not touched again (a vector copies everything at each
// doubling, into pages the copy itself faults in). Its memory goes back to the
// system when the buffer is freed.

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace dataset {

namespace columnbuffer_impl {
// Memory of at least `bytes` for a buffer whose `used` first bytes at `old`
// (holding `oldBytes`, mapped or not) are kept; frees the old memory. Throws
// std::bad_alloc.
void* resize(void* old, size_t oldBytes, size_t used, size_t bytes, bool* mapped, size_t* granted);
void release(void* p, size_t bytes, bool mapped);
constexpr size_t MappedBytes = 256 * 1024;
} // namespace columnbuffer_impl

template <class T>
class ColumnBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "a column buffer holds plain values");

public:
    ColumnBuffer() = default;
    ColumnBuffer(const ColumnBuffer& other) { append(other.begin(), other.end()); }
    ColumnBuffer(ColumnBuffer&& other) noexcept { take(other); }
    ColumnBuffer& operator=(const ColumnBuffer& other)
    {
        if (this != &other) {
            m_size = 0;
            append(other.begin(), other.end());
        }
        return *this;
    }
    ColumnBuffer& operator=(ColumnBuffer&& other) noexcept
    {
        if (this != &other) {
            free();
            take(other);
        }
        return *this;
    }
    ~ColumnBuffer() { free(); }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

    void push_back(T value)
    {
        if (m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = value;
    }
    void append(const T* from, const T* to)
    {
        const size_t n = size_t(to - from);
        if (n == 0)
            return;
        if (m_size + n > m_capacity)
            grow(m_size + n);
        std::memcpy(m_data + m_size, from, n * sizeof(T));
        m_size += n;
    }
    void reserve(size_t n)
    {
        if (n > m_capacity)
            reallocate(n);
    }
    void clear() { m_size = 0; }

private:
    void grow(size_t needed)
    {
        const size_t doubled = m_capacity * 2;
        reallocate(needed > doubled ? (needed > 16 ? needed : 16) : doubled);
    }
    void reallocate(size_t n)
    {
        size_t granted = 0;
        m_data = static_cast<T*>(columnbuffer_impl::resize(m_data, m_capacity * sizeof(T), m_size * sizeof(T),
                                                           n * sizeof(T), &m_mapped, &granted));
        m_capacity = granted / sizeof(T);
    }
    void free()
    {
        if (m_data)
            columnbuffer_impl::release(m_data, m_capacity * sizeof(T), m_mapped);
        m_data = nullptr;
        m_size = m_capacity = 0;
        m_mapped = false;
    }
    void take(ColumnBuffer& other)
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        m_mapped = other.m_mapped;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
        other.m_mapped = false;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace dataset
