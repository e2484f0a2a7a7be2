// A fixed-size array of a trivially copyable type whose elements all read as
// zero, without the cost of writing the zeros up front.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace zeroset {

// calloc hands out a large block as fresh pages from the operating system,
// which are zero already and are only committed when first touched; a job that
// uses a corner of the array then pays only for that corner. Value-initialising
// the same block with new[] would write every byte at start.
template <typename T>
class TZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "zero bytes must be a valid element, and nothing needs destroying");

public:
    explicit TZeroedArray(std::size_t count)
        : elements_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
        if (!elements_) {
            throw std::bad_alloc();
        }
    }

    T* Data() noexcept { return elements_.get(); }
    const T* Data() const noexcept { return elements_.get(); }
    T& operator[](std::size_t index) noexcept { return elements_[index]; }
    const T& operator[](std::size_t index) const noexcept { return elements_[index]; }

private:
    struct TFree {
        void operator()(T* elements) const noexcept { std::free(elements); }
    };
    std::unique_ptr<T[], TFree> elements_;
};

} // namespace zeroset
