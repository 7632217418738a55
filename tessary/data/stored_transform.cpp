/*
 * Copies translation, rotation and scale value by value between the engine's transform and the
 * stored record, one function for each direction. A field added to one direction needs its
 * counterpart in the other, or it is lost on a round trip.
 */
#include "tessary/data/stored_transform.hpp"

namespace tessary::data {

ostrel::Transform to_engine_transform(const corvell::StoredTransform& stored) {
    ostrel::Transform t;
    t.translation = {stored.translation.x, stored.translation.y, stored.translation.z};
    // Set by component: the order of glm's quaternion constructor depends on its build flags.
    t.rotation.x = stored.rotation.x;
    t.rotation.y = stored.rotation.y;
    t.rotation.z = stored.rotation.z;
    t.rotation.w = stored.rotation.w;
    t.scale = {stored.scale.x, stored.scale.y, stored.scale.z};
    return t;
}

// These braces fill the record by position, so their order must follow its declaration, with w
// last.
corvell::StoredTransform to_stored_transform(const ostrel::Transform& transform) {
    return corvell::StoredTransform{
        {transform.translation.x, transform.translation.y, transform.translation.z},
        {transform.rotation.x, transform.rotation.y, transform.rotation.z, transform.rotation.w},
        {transform.scale.x, transform.scale.y, transform.scale.z},
    };
}

}  // namespace tessary::data
