#include "trevolt/convert.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#define TREVOLT_X86 1
#include <immintrin.h>
#endif

namespace trevolt {

namespace {

// One pixel's rearrangement: output byte k is input byte `from[k]`, then `set[k]` is or'ed
// into it. Every byte-aligned layout in either output order is one of these.
struct Shuffle {
    std::array<std::uint8_t, 4> from{0, 1, 2, 3};
    std::array<std::uint8_t, 4> set{0, 0, 0, 0};
};

// None for a layout whose channels do not sit on whole bytes (no X server of this century).
std::optional<Shuffle> shuffle_for(SourceLayout layout, OutputOrder order) {
    const auto byte_of = [&](std::uint32_t shift) -> std::optional<std::uint8_t> {
        if (shift % 8 != 0 || shift > 24) return std::nullopt;
        const auto b = static_cast<std::uint8_t>(shift / 8);
        return layout.lsb_first ? b : static_cast<std::uint8_t>(3 - b);
    };
    const auto red = byte_of(layout.red_shift), green = byte_of(layout.green_shift), blue = byte_of(layout.blue_shift);
    if (!red || !green || !blue) return std::nullopt;
    Shuffle s;
    s.from = order == OutputOrder::Bgra ? std::array{*blue, *green, *red, std::uint8_t{3}}
                                        : std::array{*red, *green, *blue, std::uint8_t{3}};
    s.set = {0, 0, 0, 0xFF};
    return s;
}

// `pixels` pixels from `in` to `out`; `out` is either apart from `in` or `in` itself.
using ShuffleFn = void (*)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const Shuffle& s);

void shuffle_portable(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const Shuffle& s) {
    if constexpr (std::endian::native == std::endian::little) {
        // A whole pixel as one word (memory byte k is bits 8k), moved byte by byte with
        // shifts: a few instructions a pixel, where indexing the bytes costs many.
        std::array<std::uint32_t, 4> shift{};
        std::uint32_t set = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            shift[k] = 8u * s.from[k];
            set |= std::uint32_t{s.set[k]} << (8 * k);
        }
        for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
            std::uint32_t p;
            std::memcpy(&p, in, 4);  // the whole pixel is read before any of it is written
            const std::uint32_t q = ((p >> shift[0]) & 0xFFu) | ((p >> shift[1]) & 0xFFu) << 8 |
                                    ((p >> shift[2]) & 0xFFu) << 16 | ((p >> shift[3]) & 0xFFu) << 24 | set;
            std::memcpy(out, &q, 4);
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
            const std::array<std::uint8_t, 4> p{in[0], in[1], in[2], in[3]};
            for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(p[s.from[k]] | s.set[k]);
        }
    }
}

#ifdef TREVOLT_X86

// The shuffle for four pixels (16 bytes), as the byte-shuffle instructions take it.
struct alignas(16) Masks {
    std::array<std::uint8_t, 16> shuffle;
    std::array<std::uint8_t, 16> set;
};

Masks masks_for(const Shuffle& s) {
    Masks m{};
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t k = 0; k < 4; ++k) {
            m.shuffle[p * 4 + k] = static_cast<std::uint8_t>(p * 4 + s.from[k]);
            m.set[p * 4 + k] = s.set[k];
        }
    }
    return m;
}

// Loads and stores are unaligned (the frame's rows start anywhere) and every vector of a
// step is loaded before any is stored, so a conversion in place reads no converted bytes.
// The loops are written out: helpers would not inherit the functions' instruction sets.
__attribute__((target("ssse3"))) void shuffle_ssse3(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels,
                                                    const Shuffle& s) {
    const Masks m = masks_for(s);
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(m.shuffle.data()));
    const __m128i set = _mm_load_si128(reinterpret_cast<const __m128i*>(m.set.data()));
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const auto* src = reinterpret_cast<const __m128i*>(in + 4 * i);
        auto* dst = reinterpret_cast<__m128i*>(out + 4 * i);
        const __m128i a = _mm_loadu_si128(src), b = _mm_loadu_si128(src + 1), c = _mm_loadu_si128(src + 2),
                      d = _mm_loadu_si128(src + 3);
        _mm_storeu_si128(dst, _mm_or_si128(_mm_shuffle_epi8(a, shuffle), set));
        _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_shuffle_epi8(b, shuffle), set));
        _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_shuffle_epi8(c, shuffle), set));
        _mm_storeu_si128(dst + 3, _mm_or_si128(_mm_shuffle_epi8(d, shuffle), set));
    }
    for (; i + 4 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(a, shuffle), set));
    }
    shuffle_portable(in + 4 * i, out + 4 * i, pixels - i, s);
}

__attribute__((target("avx2"))) void shuffle_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels,
                                                  const Shuffle& s) {
    const Masks m = masks_for(s);
    // The 256-bit shuffle works within each 128-bit half: the same mask in both.
    const __m256i shuffle = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(m.shuffle.data())));
    const __m256i set = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.set.data())));
    std::size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
        const auto* src = reinterpret_cast<const __m256i*>(in + 4 * i);
        auto* dst = reinterpret_cast<__m256i*>(out + 4 * i);
        const __m256i a = _mm256_loadu_si256(src), b = _mm256_loadu_si256(src + 1), c = _mm256_loadu_si256(src + 2),
                      d = _mm256_loadu_si256(src + 3);
        _mm256_storeu_si256(dst, _mm256_or_si256(_mm256_shuffle_epi8(a, shuffle), set));
        _mm256_storeu_si256(dst + 1, _mm256_or_si256(_mm256_shuffle_epi8(b, shuffle), set));
        _mm256_storeu_si256(dst + 2, _mm256_or_si256(_mm256_shuffle_epi8(c, shuffle), set));
        _mm256_storeu_si256(dst + 3, _mm256_or_si256(_mm256_shuffle_epi8(d, shuffle), set));
    }
    for (; i + 8 <= pixels; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(a, shuffle), set));
    }
    shuffle_ssse3(in + 4 * i, out + 4 * i, pixels - i, s);
}

bool processor_runs(ConvertKernel kernel) {
    __builtin_cpu_init();
    switch (kernel) {
        case ConvertKernel::Portable: return true;
        case ConvertKernel::Ssse3: return __builtin_cpu_supports("ssse3");
        // The check includes the operating system saving the 256-bit registers.
        case ConvertKernel::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

#else

bool processor_runs(ConvertKernel kernel) { return kernel == ConvertKernel::Portable; }

#endif

ShuffleFn shuffle_fn(ConvertKernel kernel) {
    if (!processor_runs(kernel)) return shuffle_portable;
#ifdef TREVOLT_X86
    if (kernel == ConvertKernel::Avx2) return shuffle_avx2;
    if (kernel == ConvertKernel::Ssse3) return shuffle_ssse3;
#endif
    return shuffle_portable;
}

// Layouts that are no byte shuffle: channel by channel.
void convert_row_general(const std::uint8_t* in, std::uint32_t width, SourceLayout layout, OutputOrder order,
                         std::uint8_t* out) {
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint8_t* b = in + 4 * std::size_t{i};
        const std::uint32_t p = layout.lsb_first ? std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                                       std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24
                                                 : std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 |
                                                       std::uint32_t{b[1]} << 16 | std::uint32_t{b[0]} << 24;
        const auto r = static_cast<std::uint8_t>(p >> (layout.red_shift & 31));
        const auto g = static_cast<std::uint8_t>(p >> (layout.green_shift & 31));
        const auto bl = static_cast<std::uint8_t>(p >> (layout.blue_shift & 31));
        std::uint8_t* o = out + 4 * std::size_t{i};
        o[0] = order == OutputOrder::Bgra ? bl : r;
        o[1] = g;
        o[2] = order == OutputOrder::Bgra ? r : bl;
        o[3] = 0xFF;
    }
}

}  // namespace

std::string_view text(ConvertKernel kernel) {
    switch (kernel) {
        case ConvertKernel::Portable: return "portable";
        case ConvertKernel::Ssse3: return "ssse3";
        case ConvertKernel::Avx2: return "avx2";
    }
    return "portable";
}

std::vector<ConvertKernel> available_kernels() {
    std::vector<ConvertKernel> out;
    for (const auto k : {ConvertKernel::Portable, ConvertKernel::Ssse3, ConvertKernel::Avx2}) {
        if (processor_runs(k)) out.push_back(k);
    }
    return out;
}

ConvertKernel fastest_kernel() {
    static const ConvertKernel fastest = available_kernels().back();
    return fastest;
}

void convert_pixels(ConvertKernel kernel, const std::uint8_t* in, std::size_t stride, std::uint32_t width,
                    std::uint32_t height, SourceLayout layout, OutputOrder order, std::uint8_t* out) {
    const std::size_t out_stride = std::size_t{width} * 4;
    const auto shuffle = shuffle_for(layout, order);
    if (!shuffle) {
        for (std::uint32_t y = 0; y < height; ++y) {
            convert_row_general(in + y * stride, width, layout, order, out + y * out_stride);
        }
        return;
    }
    const ShuffleFn fn = shuffle_fn(kernel);
    if (stride == out_stride) {
        // Rows without padding are one long row: no short tail per row.
        fn(in, out, std::size_t{width} * height, *shuffle);
        return;
    }
    for (std::uint32_t y = 0; y < height; ++y) fn(in + y * stride, out + y * out_stride, width, *shuffle);
}

void convert_pixels(const std::uint8_t* in, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    SourceLayout layout, OutputOrder order, std::uint8_t* out) {
    convert_pixels(fastest_kernel(), in, stride, width, height, layout, order, out);
}

void swap_red_blue(ConvertKernel kernel, std::span<std::uint8_t> bytes) {
    const Shuffle swap{{2, 1, 0, 3}, {0, 0, 0, 0}};
    shuffle_fn(kernel)(bytes.data(), bytes.data(), bytes.size() / 4, swap);
}

void swap_red_blue(std::span<std::uint8_t> bytes) { swap_red_blue(fastest_kernel(), bytes); }

}  // namespace trevolt
