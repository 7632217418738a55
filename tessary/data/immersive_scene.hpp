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

namespace tessary::data {

struct ImmersiveScenePersistent {
    static constexpr std::string_view persistent_name = "immersive_scene";

    // Names are compared exactly; a name given twice in a file keeps its later transform.
    std::unordered_map<std::string, corvell::StoredTransform> transforms;

    // Where an asset without an entry is placed, and what is then stored for it: at the
    // origin, unturned, ten times its modelled size.
    static corvell::StoredTransform default_asset_transform();

    friend bool operator==(const ImmersiveScenePersistent&, const ImmersiveScenePersistent&) = default;
};

}  // namespace tessary::data

namespace corvell::json {

// The record is written and read as its bare map.
template <>
struct Codec<tessary::data::ImmersiveScenePersistent> {
    using Map = decltype(tessary::data::ImmersiveScenePersistent::transforms);
    static bool read(Parser& p, tessary::data::ImmersiveScenePersistent& out) {
        return Codec<Map>::read(p, out.transforms);
    }
    static bool write(Writer& w, const tessary::data::ImmersiveScenePersistent& v) {
        return Codec<Map>::write(w, v.transforms);
    }
    static void debug(std::string& out, const tessary::data::ImmersiveScenePersistent& v) {
        out.append("ImmersiveScenePersistent(");
        Codec<Map>::debug(out, v.transforms);
        out.push_back(')');
    }
};

}  // namespace corvell::json
