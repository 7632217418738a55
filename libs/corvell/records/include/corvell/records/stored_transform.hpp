#pragma once
// A 3D transform as the settings files store it: translation, rotation and scale, each a
// plain array of 32-bit floats, never an object with named components.
//
//   {"translation": [0.0, 1.5, -3.0], "rotation": [0.0, 0.0, 0.0, 1.0], "scale": [1.0, 1.0, 1.0]}
//
// Kept as plain floats so that the records holding it need no engine layer; the program
// converts to and from its engine transform where it places entities.

#include "corvell/json.hpp"

namespace corvell {

struct StoredVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static constexpr auto json = corvell::json::sequence("a sequence of 3 f32 values", &StoredVec3::x, &StoredVec3::y,
                                                         &StoredVec3::z);
    friend bool operator==(const StoredVec3&, const StoredVec3&) = default;
};

// A quaternion with its scalar part last. Stored and read as given, without normalising,
// so that a file's values are used exactly as written.
struct StoredQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static constexpr auto json = corvell::json::sequence("a sequence of 4 f32 values", &StoredQuat::x, &StoredQuat::y,
                                                         &StoredQuat::z, &StoredQuat::w);
    friend bool operator==(const StoredQuat&, const StoredQuat&) = default;
};

struct StoredTransform {
    StoredVec3 translation;
    StoredQuat rotation;
    StoredVec3 scale{1.0f, 1.0f, 1.0f};

    // Files name it after the engine's transform, whose stored form this is.
    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("Transform",
        corvell::json::field("translation", &StoredTransform::translation),
        corvell::json::field("rotation", &StoredTransform::rotation),
        corvell::json::field("scale", &StoredTransform::scale));
    // clang-format on
    friend bool operator==(const StoredTransform&, const StoredTransform&) = default;
};

}  // namespace corvell
