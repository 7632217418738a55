#pragma once
// The engine's 3D vectors and quaternions: JSON arrays [x, y, z] and [x, y, z, w] of 32-bit
// floats, never objects with named components; the quaternion is taken as read, not
// normalised. Debug text is the math library's own: "Vec3(1.0, 2.0, 3.0)" and
// "Quat(0.0, 0.0, 0.0, 1.0)", components in x, y, z, w order whatever glm stores first.
//
// Header only, so that only the code that includes it needs glm.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "corvell/json/codec.hpp"

namespace corvell::json {

namespace detail {

template <std::size_t N>
struct FloatArrayCodec {
    // An array of exactly N numbers; fewer is an invalid length naming `expecting`, more
    // leaves the closing bracket missing ("trailing characters").
    static bool read(Parser& p, std::array<float, N>& out, std::string_view expecting) {
        return read_array(p, expecting, [&] {
            bool first = true;
            for (std::size_t k = 0; k < N; ++k) {
                const int has = p.next_element(first);
                if (has < 0) return false;
                if (has == 0) return p.fail(invalid_length_message(k, expecting));
                if (!Codec<float>::read(p, out[k])) return false;
            }
            return true;
        });
    }
    static bool write(Writer& w, const std::array<float, N>& v) {
        w.begin_array();
        for (float c : v) {
            w.element();
            if (!w.f32(c)) return false;
        }
        w.end_array();
        return true;
    }
    static void debug(std::string& out, std::string_view label, const std::array<float, N>& v) {
        out.append(label);
        out.push_back('(');
        for (std::size_t k = 0; k < N; ++k) {
            if (k != 0) out.append(", ");
            text::append_debug_f32(out, v[k]);
        }
        out.push_back(')');
    }
};

}  // namespace detail

template <>
struct Codec<glm::vec3> {
    static constexpr std::string_view expecting = "a sequence of 3 f32 values";
    static std::array<float, 3> parts(const glm::vec3& v) { return {v.x, v.y, v.z}; }

    static bool read(Parser& p, glm::vec3& out) {
        std::array<float, 3> c{};
        if (!detail::FloatArrayCodec<3>::read(p, c, expecting)) return false;
        out = glm::vec3(c[0], c[1], c[2]);
        return true;
    }
    static bool write(Writer& w, const glm::vec3& v) { return detail::FloatArrayCodec<3>::write(w, parts(v)); }
    static void debug(std::string& out, const glm::vec3& v) {
        detail::FloatArrayCodec<3>::debug(out, "Vec3", parts(v));
    }
};

template <>
struct Codec<glm::quat> {
    static constexpr std::string_view expecting = "a sequence of 4 f32 values";
    static std::array<float, 4> parts(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

    static bool read(Parser& p, glm::quat& out) {
        std::array<float, 4> c{};
        if (!detail::FloatArrayCodec<4>::read(p, c, expecting)) return false;
        out = glm::quat(c[3], c[0], c[1], c[2]);  // glm takes the scalar first
        return true;
    }
    static bool write(Writer& w, const glm::quat& q) { return detail::FloatArrayCodec<4>::write(w, parts(q)); }
    static void debug(std::string& out, const glm::quat& q) {
        detail::FloatArrayCodec<4>::debug(out, "Quat", parts(q));
    }
};

}  // namespace corvell::json
