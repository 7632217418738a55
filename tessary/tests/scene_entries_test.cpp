// The menu's entries for the virtual screens and the immersive assets.

#include "menu_test_support.hpp"

#include <glm/gtc/quaternion.hpp>

#include "tessary/controller_ui/scene_entries.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/data/stored_transform.hpp"

namespace {

using namespace menu_test;
using lassock::ClientMessage;
namespace cm = lassock::client_message;

// Puts one text into both `name` and `friendly_name`, so a header such as "Left (7)" comes out the
// same whichever of the two the menu reads.
corvell::RenderingWindow source(std::uint32_t id, const std::string& name) {
    corvell::RenderingWindow w;
    w.id = id;
    w.name = name;
    w.friendly_name = name;
    w.width = 1920;
    w.height = 1080;
    return w;
}

// Makes the mesh with the same `curved_screen_mesh` the tests later compare against, and stores
// its handle in the component. The mesh must go into the menu app's own `Assets`, since the handle
// is looked up there when the curvature or the size changes.
ostrel::Entity spawn_screen(MenuApp& menu, const corvell::RenderingWindow& window, float curvature,
                            glm::vec3 at = glm::vec3(0.0f)) {
    auto& meshes = menu.resource<ostrel::Assets<ostrel::Mesh>>();
    data::VideoRendererInfo info;
    info.rendering_window = window;
    info.width = 6.0f;
    // 16:9 like the window's 1920 x 1080: 6 * 9 / 16 = 3.375.
    info.height = 3.375f;
    info.curvature = curvature;
    info.mesh = meshes.add(data::curved_screen_mesh(info.width, info.height, curvature));
    return menu.app.world().spawn(ostrel::Transform::from_translation(at), info);
}

// Reduces a mesh to its vertex positions, so two meshes built separately can be compared by value.
std::vector<glm::vec3> positions(const ostrel::Mesh& mesh) { return mesh.positions; }

TEST(ScreenEntries, EachScreenHasAnEntryThatAsksTheCompanionToRemoveOrCopyIt) {
    SettingsFolder folder;
    MenuApp menu;
    spawn_screen(menu, source(7, "Left"), 0.0f);
    const auto right = source(9, "Right");
    spawn_screen(menu, right, 0.0f);
    // Opens the headers along the path down to the second screen's entry. The first one is left
    // alone, which is why "Left (7)" is still closed below.
    menu.open({"💻 Display", "💻 Manage Displays", "Right (9)"});
    EXPECT_TRUE(menu.frame_has("Header Left (7) = closed"));
    // Compares the whole text between the header and the next text field, so an added, missing or
    // reordered widget fails here, as does a changed slider range.
    EXPECT_EQ(menu.frame_between("Header Right (9)", "TextEdit"),
              "Header Right (9) = open\nButton 🗑 Remove\nSameLine\nButton Copy\n"
              "Slider Curvature = 0 in 0..1 clamped (no value field)\nHeader Position & Rotation = closed\n");
    (void)menu.messages<ClientMessage>();
    // One click per frame, so the two requests arrive in a known order: the removal, then the
    // copy.
    menu.ui->click("🗑 Remove");
    menu.frame();
    menu.ui->click("Copy");
    menu.frame();
    // Both messages must carry the full window record of the screen on the right, not just its id,
    // and the other screen must cause none.
    EXPECT_EQ(menu.messages<ClientMessage>(),
              (std::vector<ClientMessage>{cm::RemoveDisplay{right}, cm::CopyDisplay{right}}));
}

TEST(ScreenEntries, CurvatureRebuildsTheScreensMeshInPlace) {
    SettingsFolder folder;
    MenuApp menu;
    const auto screen = spawn_screen(menu, source(7, "Left"), 0.0f);
    menu.open({"💻 Display", "💻 Manage Displays", "Left (7)"});
    // Taken before the slider moves, to show later that the mesh was replaced behind the same
    // handle and the entity did not get a new asset.
    const auto handle = menu.app.world().get<data::VideoRendererInfo>(screen)->mesh;
    struct Case {
        float typed;
        float curvature;
    };
    // One value inside the range and one beyond each end: 3 is clamped to 1 and -1 to 0, both in
    // the stored curvature and in the mesh built from it.
    for (const Case c : {Case{0.5f, 0.5f}, Case{3.0f, 1.0f}, Case{-1.0f, 0.0f}}) {
        menu.ui->set_value("Curvature", c.typed);
        menu.frame();
        const auto* info = menu.app.world().get<data::VideoRendererInfo>(screen);
        EXPECT_EQ(info->curvature, c.curvature);
        EXPECT_EQ(info->mesh, handle) << "the same asset";
        EXPECT_EQ(positions(*menu.resource<ostrel::Assets<ostrel::Mesh>>().get(handle)),
                  positions(data::curved_screen_mesh(6.0f, 3.375f, c.curvature)));
    }
    // A mesh that is gone: only the curvature changes.
    menu.resource<ostrel::Assets<ostrel::Mesh>>().remove(handle);
    // The component still holds a handle whose mesh no longer exists, so the entry has to cope
    // with a failed lookup and still store the new curvature.
    menu.ui->set_value("Curvature", 0.25f);
    menu.frame();
    EXPECT_EQ(menu.app.world().get<data::VideoRendererInfo>(screen)->curvature, 0.25f);
}

TEST(ScreenEntries, PositionTakesTypedValuesAndRotationStaysUnitLength) {
    SettingsFolder folder;
    MenuApp menu;
    const auto screen = spawn_screen(menu, source(7, "Left"), 0.0f);
    menu.open({"💻 Display", "💻 Manage Displays", "Left (7)", "Position & Rotation"});
    menu.ui->set_value("Position/x", 30.0f);  // beyond the track: kept
    // The screen starts unrotated, with w = 1 and the rest 0. Typing y = 1 gives (w 1, y 1) of
    // length sqrt(2), and scaling back to unit length leaves 1 / sqrt(2), about 0.7071, in both.
    menu.ui->set_value("Rotation/y", 1.0f);
    menu.frame();
    const auto* t = menu.app.world().get<ostrel::Transform>(screen);
    EXPECT_EQ(t->translation.x, 30.0f);
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(t->rotation.y, h, 1e-6f);
    EXPECT_NEAR(t->rotation.w, h, 1e-6f);
    // All four parts at 0 have no direction: the rotation before stays.
    glm::quat q{0.0f, 0.0f, 1.0f, 0.0f};  // w, x, y, z
    ostrel::RecordingUi ui;
    // y is the only part of `q` that is not 0, so this leaves a quaternion of length 0, which
    // cannot be scaled to unit length.
    ui.set_value("y", 0.0f);
    ui.begin_frame();
    // The sliders report an edit although `q` ends up as it was: the result tells that a slider
    // was moved, not that the rotation differs.
    EXPECT_TRUE(rotation_sliders(ui, q));
    EXPECT_EQ(q, glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
}

TEST(ScreenEntries, AFieldOfViewChangeResizesEveryScreenKeepingItsCurvature) {
    SettingsFolder folder;
    MenuApp menu;
    const auto flat = spawn_screen(menu, source(7, "Left"), 0.0f);
    const auto curved = spawn_screen(menu, source(9, "Right"), 0.6f);
    data::GlassState glasses;
    glasses.name = "XREAL Air";
    menu.app.insert_resource(corvell::load_persistent("glasses_state_XREAL_Air", glasses));
    menu.open({"👓 Glasses"});
    menu.ui->set_value("##fov", 90.0f);
    menu.frame();
    auto& meshes = menu.resource<ostrel::Assets<ostrel::Mesh>>();
    // The flat and the curved screen get the same checks: both sides double, from 6 x 3.375 to 12
    // x 6.75, which keeps 16:9, while each curvature stays and the mesh is rebuilt from it.
    for (auto [screen, curvature] : {std::pair{flat, 0.0f}, std::pair{curved, 0.6f}}) {
        const auto* info = menu.app.world().get<data::VideoRendererInfo>(screen);
        EXPECT_EQ(std::make_pair(info->width, info->height), std::make_pair(12.0f, 6.75f));
        EXPECT_EQ(info->curvature, curvature);
        EXPECT_EQ(positions(*meshes.get(info->mesh)), positions(data::curved_screen_mesh(12.0f, 6.75f, curvature)));
    }
}

TEST(ScreenEntries, SaveStoresTheScreensArrangement) {
    SettingsFolder folder;
    MenuApp menu;
    // The two screens differ in id, side and curvature, so a mix-up between the stored entries
    // would show.
    spawn_screen(menu, source(7, "Left"), 0.0f, {-3.0f, 0.0f, 0.0f});
    spawn_screen(menu, source(9, "Right"), 0.4f, {3.0f, 0.0f, 0.0f});
    menu.open({"💻 Display"});
    menu.ui->set_text("##layout_name", "desk");
    // Named with its header in front, to pick out the button that belongs to this section.
    menu.ui->click("💻 Display/Save");
    menu.frame();
    // Reads the record back from the settings folder, so the arrangement must have reached the
    // file. `at` throws when no setup was stored under the typed name.
    const auto stored = folder.record<corvell::TavrexDisplaySetup>("tavrex_display_setups.json").setups.at("desk");
    // Stops the test here on a wrong count, since the lines below index both entries. They are
    // expected in the order the screens were spawned.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].rendering_window.id, 7u);
    EXPECT_EQ(stored[0].transform.translation.x, -3.0f);
    EXPECT_EQ(std::make_pair(stored[1].rendering_window.id, stored[1].curvature), std::make_pair(9u, 0.4f));
}

// Entries of one title (copies of one screen, assets of one name) share their header's open
// state by design: ImGui must see no clash in them, and nothing is logged.
TEST(SceneEntries, EntriesOfOneTitleShareTheirHeaderWithoutAClash) {
    struct Case {
        const char* why;
        std::vector<corvell::RenderingWindow> screens;
        std::vector<std::string> assets;
    };
    // In an ImGui label "##" starts a part that is not displayed but counts for the ID, and "###"
    // makes the ID depend only on what follows. A window title holding both could upset the IDs if
    // it were used unchanged.
    const Case cases[] = {
        {"a screen and its copy", {source(7, "Left"), source(7, "Left")}, {}},
        {"two assets of one name", {}, {"room", "room"}},
        {"a window whose title holds ImGui's marks, twice",
         {source(3, "C## ### notes"), source(3, "C## ### notes")},
         {}},
    };
    for (const auto& c : cases) {
        SettingsFolder folder;
        // Headers start open, so the widgets inside the entries are drawn as well and their IDs
        // are part of the check.
        auto imgui = ostrel::make_headless_imgui({.start_open = true});
        MenuApp menu(imgui);
        for (const auto& screen : c.screens) spawn_screen(menu, screen, 0.0f);
        for (const auto& name : c.assets) menu.app.world().spawn(ostrel::Transform{}, SceneComponent{name});
        common::log::Capture log;
        menu.frames(2);
        EXPECT_EQ(imgui->id_collisions(), std::vector<std::string>{}) << c.why;
        EXPECT_FALSE(log.contains("share the ID")) << c.why;
    }
}

TEST(ImmersiveSection, ScaleAndRotationAreSavedUnderTheAssetsNameOnceSettled) {
    SettingsFolder folder;
    MenuApp menu;
    menu.frame();
    menu.ui->click("⚙");
    menu.frame();
    EXPECT_FALSE(menu.frame_has("Header 💻 Immersive Environment = closed")) << "no asset, no section";
    const auto room = menu.app.world().spawn(ostrel::Transform::from_scale(glm::vec3(10.0f)), SceneComponent{"room"});
    menu.open({"💻 Immersive Environment", "room"});
    EXPECT_NE(menu.ui->frame_text().find("Separator\nHeader 💻 Immersive Environment = open\n"), std::string::npos);
    Saves saves;
    // Ten frames with a new value in each, 11 up to 20, as a drag would give. No save may happen
    // between them; the single one comes after the rest and holds the last value, 20.
    for (int i = 1; i <= 10; ++i) {
        menu.ui->set_value("##scale", 10.0f + i);
        menu.frame();
    }
    EXPECT_EQ(saves.of("immersive_scene"), 0u) << "not while the slider moves";
    menu.rest();
    EXPECT_EQ(saves.of("immersive_scene"), 1u);
    auto stored = folder.record<data::ImmersiveSceneTransforms>("immersive_scene.json").at("room");
    // One slider drives all three axes, so the scale stays uniform.
    EXPECT_EQ(stored.scale, (corvell::StoredVec3{20.0f, 20.0f, 20.0f}));
    menu.ui->set_value("##scale", 60.0f);  // typed beyond the track: kept
    menu.ui->click("Rotation");
    menu.frame();
    // Set a frame after the click on "Rotation", once its sliders are shown. As with the screens,
    // y = 1 on an unrotated asset becomes 1 / sqrt(2).
    menu.ui->set_value("Rotation/y", 1.0f);
    menu.frame();
    menu.rest();
    stored = folder.record<data::ImmersiveSceneTransforms>("immersive_scene.json").at("room");
    EXPECT_EQ(stored.scale.x, 60.0f);
    EXPECT_NEAR(stored.rotation.y, 1.0f / std::sqrt(2.0f), 1e-6f);
    // The entity itself must have the value too, not only the stored record.
    EXPECT_EQ(menu.app.world().get<ostrel::Transform>(room)->scale, glm::vec3(60.0f));
}

}  // namespace
