/*
 * Draws the menu entries that edit screens and immersive assets, and holds the screen work behind
 * them. Sliders change local copies, and a component is written only when a widget reports a
 * change. Removing and copying a screen go out as messages, while curvature and placement are
 * changed in place. Both the curvature slider and a new field of view rebuild a screen's mesh from
 * the width, height and curvature kept in its record. An immersive asset's placement also goes
 * into the persistent record and is flagged for a later save.
 */
#include "tessary/controller_ui/scene_entries.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "tessary/data/screen_mesh.hpp"
#include "tessary/data/stored_transform.hpp"

namespace tessary::controller_ui {

namespace {

void screen_entry(ostrel::Ui& ui, ostrel::Entity entity, ostrel::Mut<ostrel::Transform>& transform,
                  ostrel::Mut<data::VideoRendererInfo>& info, ostrel::Assets<ostrel::Mesh>& meshes,
                  ostrel::MessageWriter<lassock::ClientMessage>& client_messages) {
    const auto& window = info.read().rendering_window;
    // Entries of two screens of one source share their header's open state, but each keeps
    // widgets of its own.
    ostrel::IdScope scope(ui, entity.to_string());
    if (ui.button("🗑 Remove")) client_messages.write(lassock::client_message::RemoveDisplay{window});
    ui.same_line();
    if (ui.button("Copy")) client_messages.write(lassock::client_message::CopyDisplay{window});
    float curvature = info.read().curvature;
    if (ui.slider("Curvature", curvature, 0.0f, 1.0f, {.clamp = true, .show_value = false})) {
        info->curvature = curvature;
        // Width and height are the ones resize_screens last stored, so bending keeps the screen's
        // size. Without a mesh asset the curvature is still stored, and the next rebuild picks it
        // up.
        if (auto* mesh = meshes.get_mut(info.read().mesh)) {
            *mesh = data::curved_screen_mesh(info.read().width, info.read().height, curvature);
        }
    }
    if (!ui.collapsing_header("Position & Rotation")) return;
    ui.label("Position");
    glm::vec3 position = transform.read().translation;
    {
        // Both slider groups use the labels "x", "y" and "z"; a scope for each keeps their widgets
        // apart.
        ostrel::IdScope block(ui, "Position");
        if (position_sliders(ui, position, 20.0f)) transform->translation = position;
    }
    ui.label("Rotation");
    glm::quat rotation = transform.read().rotation;
    ostrel::IdScope block(ui, "Rotation");
    if (rotation_sliders(ui, rotation)) transform->rotation = rotation;
}

}  // namespace

bool position_sliders(ostrel::Ui& ui, glm::vec3& position, float range) {
    bool changed = false;
    // The |= runs every slider even after one has changed; a short-circuiting || would leave the
    // later ones undrawn in that frame.
    changed |= ui.slider("x", position.x, -range, range, {});
    changed |= ui.slider("y", position.y, -range, range, {});
    changed |= ui.slider("z", position.z, -range, range, {});
    return changed;
}

bool rotation_sliders(ostrel::Ui& ui, glm::quat& rotation) {
    bool changed = false;
    for (auto [label, part] : {std::pair{"x", &glm::quat::x}, std::pair{"y", &glm::quat::y},
                               std::pair{"z", &glm::quat::z}, std::pair{"w", &glm::quat::w}}) {
        // Taken anew for each slider, so a rejected change undoes that slider's step alone and
        // keeps earlier ones from the same pass.
        const glm::quat before = rotation;
        if (!ui.slider(label, rotation.*part, -1.0f, 1.0f, {})) continue;
        changed = true;
        const float length = glm::length(rotation);
        // From the identity, moving x to 1 gives length 1.414, so x and w both become 0.707, and
        // the sliders drawn after x already show the scaled parts. A zero, infinite or NaN length
        // cannot be divided by, so the earlier rotation returns.
        rotation = length > 0.0f && std::isfinite(length) ? rotation / length : before;
    }
    return changed;
}

void screen_entries(ostrel::Ui& ui, Screens& screens, ostrel::Assets<ostrel::Mesh>& meshes,
                    ostrel::MessageWriter<lassock::ClientMessage>& client_messages) {
    for (auto [entity, transform, info] : screens) {
        const auto& window = info.read().rendering_window;
        if (!ui.collapsing_header(fmt::format("{} ({})", window.friendly_name, window.id))) continue;
        screen_entry(ui, entity, transform, info, meshes, client_messages);
    }
}

std::vector<corvell::ArDisplaySetupState> screens_layout(const Screens& screens) {
    std::vector<corvell::ArDisplaySetupState> layout;
    for (auto [entity, transform, info] : screens) {
        layout.push_back({data::to_stored_transform(transform), info.rendering_window, info.curvature});
    }
    return layout;
}

void resize_screens(Screens& screens, float fov_degrees, ostrel::Assets<ostrel::Mesh>& meshes) {
    for (auto [entity, transform, info] : screens) {
        const auto& source = info.read().rendering_window;
        // A source without a usable size keeps its present width, height and mesh.
        if (!data::has_screen_size(source)) continue;
        const auto size = data::screen_size(source, fov_degrees);
        info->width = size.x;
        info->height = size.y;
        // The same mesh asset, rebuilt with the screen's own curvature.
        if (auto* mesh = meshes.get_mut(info.read().mesh)) {
            *mesh = data::curved_screen_mesh(size.x, size.y, info.read().curvature);
        }
    }
}

void immersive_section(ostrel::Ui& ui, ImmersiveAssets& assets, data::ImmersiveScenePersistent& scene,
                       SettledSave<data::ImmersiveSceneTransforms>& saves) {
    for (auto [entity, transform, asset] : assets) {
        if (!ui.collapsing_header(asset.name)) continue;
        ostrel::IdScope scope(ui, entity.to_string());
        ostrel::Transform placement = transform.read();
        bool changed = false;
        ui.label("Scale");
        // One slider stands for all three axes and shows x: a scale of (2, 3, 4) reads as 2, and
        // moving it to 2.5 makes the scale (2.5, 2.5, 2.5).
        float scale = placement.scale.x;
        if (ui.slider("##scale", scale, 0.1f, 50.0f, {})) {
            placement.scale = glm::vec3(scale);
            changed = true;
        }
        ui.label("Position");
        {
            ostrel::IdScope block(ui, "Position");
            changed |= position_sliders(ui, placement.translation, 40.0f);
        }
        if (ui.collapsing_header("Rotation")) {
            ostrel::IdScope block(ui, "Rotation");
            changed |= rotation_sliders(ui, placement.rotation);
        }
        if (!changed) continue;
        *transform = placement;
        // Keyed by name, not entity: assets sharing a name share one stored placement, and the
        // last one changed wins.
        scene.transforms.get_mut()[asset.name] = data::to_stored_transform(placement);
        saves.changed();
    }
}

}  // namespace tessary::controller_ui
