#pragma once
// The parts of the menu that reach into the scene: one entry per virtual screen (remove,
// copy, curvature, position, rotation), the screens' arrangement for a saved layout, the
// screens' size for a field of view, and the placement of the immersive assets.

#include <vector>

#include "corvell/records/display_setup.hpp"
#include "lassock/messages.hpp"
#include "ostrel/gui/ui.hpp"
#include "ostrel/params.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/transform.hpp"
#include "tessary/controller_ui/menu_records.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/ostrel_setup.hpp"

namespace tessary::controller_ui {

using Screens = ostrel::Query<ostrel::Transform, data::VideoRendererInfo>;
// Immersive assets: the roots of the scenes loaded from the launch record.
using ImmersiveAssets = ostrel::Query<ostrel::Transform, const SceneComponent, ostrel::Without<ostrel::Camera>>;

// The collapsing entry of every screen, in the screens' order.
void screen_entries(ostrel::Ui& ui, Screens& screens, ostrel::Assets<ostrel::Mesh>& meshes,
                    ostrel::MessageWriter<lassock::ClientMessage>& client_messages);

// The screens as a layout to store, in the screens' order.
std::vector<corvell::ArDisplaySetupState> screens_layout(const Screens& screens);

// Resizes every screen for a field of view in degrees, each keeping its own curvature.
void resize_screens(Screens& screens, float fov_degrees, ostrel::Assets<ostrel::Mesh>& meshes);

// The body of "💻 Immersive Environment": per asset its scale, position and rotation. The
// placement is stored under the asset's name at once and written once it settles.
void immersive_section(ostrel::Ui& ui, ImmersiveAssets& assets, data::ImmersiveScenePersistent& scene,
                       SettledSave<data::ImmersiveSceneTransforms>& saves);

// Sliders "x", "y", "z" over a position within -range..range (typed values may lie outside).
bool position_sliders(ostrel::Ui& ui, glm::vec3& position, float range);
// Sliders "x", "y", "z", "w" over a rotation; after each one that moved the rotation is made
// unit length at once. One whose four parts all reached 0 has no direction: the rotation
// before that change is kept.
bool rotation_sliders(ostrel::Ui& ui, glm::quat& rotation);

}  // namespace tessary::controller_ui
