/*
 * Builds the starting placement; the rotation is the identity quaternion, w last.
 */
#include "tessary/data/immersive_scene.hpp"

namespace tessary::data {

corvell::StoredTransform default_asset_transform() {
    return corvell::StoredTransform{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 10.0f, 10.0f}};
}

}  // namespace tessary::data
