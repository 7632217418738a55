#pragma once
// Where each immersive 3D asset stands in the scene, by asset name, persisted as
// "immersive_scene". The file is the map itself, with no enclosing record:
//
//   {
//     "room": {"translation": [...], "rotation": [...], "scale": [...]}
//   }
//
// An asset named in the launch record that has no entry yet gets `default_asset_transform`,
// which is stored under its name at once.

#include <string>
#include <string_view>
#include <unordered_map>

#include "corvell/json.hpp"
#include "corvell/records/stored_transform.hpp"
#include "pendrel/persistent.hpp"

namespace tessary::data {

// Names are compared exactly; a name given twice in a file keeps its later transform.
using ImmersiveSceneTransforms = std::unordered_map<std::string, corvell::StoredTransform>;

// Where an asset without an entry is placed, and what is then stored for it: at the origin,
// unturned, ten times its modelled size.
corvell::StoredTransform default_asset_transform();

// The engine resource holding the persisted map.
struct ImmersiveScenePersistent {
    static constexpr std::string_view persistent_name = "immersive_scene";

    pendrel::Persistent<ImmersiveSceneTransforms> transforms;
};

}  // namespace tessary::data
