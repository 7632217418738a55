#pragma once
// An owned run of bytes that may live in memory someone else made: pixels grabbed straight
// into a shared-memory segment travel from the grab to the texture upload as they are,
// instead of being copied out into a heap buffer first. Plain buffers live on the heap, as
// in a vector, and read and write like one.
//
// Move-only: megabytes of pixels are never copied by accident. `clone` copies on purpose.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace common {

class ByteBuffer {
public:
    // Memory made elsewhere. The destructor gives it back (detaches a segment, say); it may
    // run on any thread.
    class Storage {
    public:
        virtual ~Storage() = default;
        virtual std::uint8_t* bytes() = 0;
        virtual std::size_t capacity() const = 0;
        // Who made it, so a maker can tell its own storage from another's.
        virtual const void* maker() const = 0;
    };

    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    ByteBuffer() = default;
    ByteBuffer(std::vector<std::uint8_t> heap) : heap_(std::move(heap)) {}  // NOLINT: adopts the vector
    ByteBuffer(std::initializer_list<std::uint8_t> bytes) : heap_(bytes) {}
    explicit ByteBuffer(std::size_t size, std::uint8_t value = 0) : heap_(size, value) {}
    // `size` bytes of `storage` (no more than its capacity), as they are.
    ByteBuffer(std::unique_ptr<Storage> storage, std::size_t size)
        : storage_(std::move(storage)), size_(std::min(size, storage_ ? storage_->capacity() : 0)) {}

    ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        if (this == &other) return *this;
        heap_ = std::move(other.heap_);
        storage_ = std::move(other.storage_);
        size_ = std::exchange(other.size_, 0);
        other.heap_.clear();
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    ByteBuffer clone() const { return ByteBuffer(std::vector<std::uint8_t>(begin(), end())); }

    std::uint8_t* data() { return storage_ ? storage_->bytes() : heap_.data(); }
    const std::uint8_t* data() const { return storage_ ? storage_->bytes() : heap_.data(); }
    std::size_t size() const { return storage_ ? size_ : heap_.size(); }
    std::size_t capacity() const { return storage_ ? storage_->capacity() : heap_.capacity(); }
    bool empty() const { return size() == 0; }

    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }

    operator std::span<std::uint8_t>() { return {data(), size()}; }              // NOLINT: a view, like a vector's
    operator std::span<const std::uint8_t>() const { return {data(), size()}; }  // NOLINT

    // As a vector's: new bytes are zero. Made-elsewhere memory keeps its place while it has
    // room; past that the bytes move to the heap.
    void resize(std::size_t size) {
        if (!storage_) {
            heap_.resize(size);
            return;
        }
        if (size <= storage_->capacity()) {
            if (size > size_) std::fill(storage_->bytes() + size_, storage_->bytes() + size, std::uint8_t{0});
            size_ = size;
            return;
        }
        std::vector<std::uint8_t> moved(size);
        std::copy(begin(), end(), moved.begin());
        *this = ByteBuffer(std::move(moved));
    }
    void assign(std::size_t size, std::uint8_t value) {
        resize(size);
        std::fill(begin(), end(), value);
    }
    void clear() { resize(0); }
    void swap(ByteBuffer& other) noexcept { std::swap(*this, other); }

    // The maker of the memory, or none for a heap buffer.
    const void* maker() const { return storage_ ? storage_->maker() : nullptr; }
    // The memory made elsewhere, for its maker to reach; none for a heap buffer.
    Storage* storage() const { return storage_.get(); }
    bool on_heap() const { return !storage_; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) { return std::ranges::equal(a, b); }
    friend bool operator==(const ByteBuffer& a, const std::vector<std::uint8_t>& b) { return std::ranges::equal(a, b); }

private:
    std::vector<std::uint8_t> heap_;
    std::unique_ptr<Storage> storage_;
    std::size_t size_ = 0;  // with `storage_` only
};

}  // namespace common
