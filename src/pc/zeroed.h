// Large zero-filled storage taken straight from the kernel's zero pages. The machine's big memories
// (RAM, display memory, the port table) are mostly never touched in a run: pages nobody writes are
// never faulted in, and clearing hands the written pages back instead of writing zeros over them.
// That is most of what starting the machine and setting a mode would otherwise cost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace pc {

namespace zeroed {
// `bytes` of zeroed memory (never nullptr: std::bad_alloc when there is none, as a vector would).
void* take(size_t bytes);
void give_back(void* block, size_t bytes);
// Zeroes the whole block again; the first `written` bytes by writing zeros over them.
void clear(void* block, size_t bytes, size_t written = 0);
// Zeroes bytes [from, bytes) of the block (the first `from` bytes are left as they are).
void clear_from(void* block, size_t bytes, size_t from);
}  // namespace zeroed

// A fixed number of T, all bits zero to begin with and after clear(). T must be a type whose
// all-zero bit pattern is its zero value (integers, pointers).
template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t count)
        : data_(count ? static_cast<T*>(zeroed::take(count * sizeof(T))) : nullptr), size_(count) {}
    ~ZeroedArray() { release(); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    // `count` elements, all zero.
    void assign_zero(size_t count) {
        if (count == size_) {
            clear();
        } else {
            *this = ZeroedArray(count);
        }
    }
    void clear() {
        if (data_) zeroed::clear(data_, size_ * sizeof(T));
    }
    // The same, but the first `count` elements, which the caller knows are in use and will be
    // again at once, are written over rather than handed back and faulted in anew.
    void clear_keeping(size_t count) {
        if (data_) zeroed::clear(data_, size_ * sizeof(T), (count < size_ ? count : size_) * sizeof(T));
    }

    // Elements from `first` on zero again; those before it as they are.
    void clear_from(size_t first) {
        if (data_ && first < size_) zeroed::clear_from(data_, size_ * sizeof(T), first * sizeof(T));
    }

    size_t size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    void release() {
        if (data_) zeroed::give_back(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pc
