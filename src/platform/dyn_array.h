// A growable array of plain elements. Growth adds a quarter plus 32 elements, so an empty
// array asked for one element holds 32, then 72, 122, 184 ...
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/system.h"

template <typename T>
class DynArray {
    static_assert(std::is_trivially_copyable_v<T>, "DynArray holds plain records");

  public:
    DynArray() = default;
    explicit DynArray(size_t n) {
        if (n > 0) {
            Grow(n);
        }
    }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;
    ~DynArray() { Release(data_); }

    // Adds n uninitialised elements at the end.
    void Add(size_t n) {
        count_ += n;
        if (capacity_ >= count_) return;
        size_t next = capacity_ + capacity_ / 4 + 32;
        if (next < count_) next = count_;
        Reserve(next);
    }
    void Push(const T& item) {
        Add(1);
        data_[count_ - 1] = item;
    }
    // Sets the count; growing follows the growth rule.
    void Resize(size_t n) {
        if (n > count_)
            Add(n - count_);
        else
            count_ = n;
    }
    void Reset() {
        Release(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

    T* Data() { return data_; }
    const T* Data() const { return data_; }
    size_t Size() const { return count_; }
    size_t Capacity() const { return capacity_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

  private:
    // Allocates exactly n elements for a new array.
    void Grow(size_t n) {
        count_ = n;
        Reserve(n);
    }
    void Reserve(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) StopNoMemory();
        void* block = Reallocate(data_, n * sizeof(T));
        if (block == nullptr) StopNoMemory();
        data_ = static_cast<T*>(block);
        capacity_ = n;
    }

    T* data_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};
