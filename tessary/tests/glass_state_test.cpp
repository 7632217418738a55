// The per-glasses state: the file key, the fresh file, the eleven persisted keys, the
// tracking fields that are never written, and the debug text printed on connection.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "record_json.hpp"
#include "tessary/data/glass_state.hpp"

namespace {

using record_json::compact;
using record_json::pretty;
using record_json::read_error;
using tessary::data::glass_state_persistent_name;
using tessary::data::glasses_file_key;
using tessary::data::GlassState;

// Checks how the state of one pair of glasses is named, stored, read back, printed and moved. A
// model name becomes a file key, default_for builds a fresh state under that key, and the JSON
// calls carry its tuning values only. The tracking fields stay in memory: to_debug shows them, and
// recenter and camera_turned copy the live samples into the references. The helper tracking()
// fills those fields with values other than their defaults, so that one which leaks into the JSON
// or is wrongly left alone is noticed.
TEST(GlassState, FileKeyOfAModelName) {
    struct Case {
        const char* model;
        const char* key;
    };
    const Case cases[] = {
        // Blanks become underscores, then lower case.
        {"XREAL Air 2 Pro", "xreal_air_2_pro"},
        {"Rokid Max", "rokid_max"},
        {"VITURE One Lite", "viture_one_lite"},
        {"RayNeo_X2-Lite.v1", "rayneo_x2-lite.v1"},
        {"", ""},
        // The key is part of a file name: separators and other characters become "_" ...
        {"../../evil", ".._.._evil"},
        {"a/b\\c:d", "a_b_c_d"},
        {"Air\t2\n", "air_2_"},
        // ... one per character, however many bytes it takes, stray bytes one each.
        {"Ré\xE2\x82\xAC", "r__"},
        {"x\xFF\x80y", "x__y"},
        // ... and a key never names the folder itself or its parent.
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(glasses_file_key(c.model), c.key) << c.model;
    EXPECT_EQ(glass_state_persistent_name("XREAL Air 2 Pro"), "glasses_state_xreal_air_2_pro");
}

TEST(GlassState, FreshFileHoldsTheElevenTuningKeys) {
    // default_for takes the finished key, not the model name, and keeps it as the name.
    const GlassState fresh = GlassState::default_for(glasses_file_key("XREAL Air 2 Pro"));
    EXPECT_EQ(fresh.name, "xreal_air_2_pro");
    // The exact text fixes the order of the keys and the float form as well: whole values are
    // written with ".0". The 6DoF sensitivity starts at 5, the others at 1.
    EXPECT_EQ(pretty(fresh),
              "{\n"
              "  \"name\": \"xreal_air_2_pro\",\n"
              "  \"pause_3dof\": false,\n"
              "  \"yaw_sensitivity\": 1.0,\n"
              "  \"invert_yaw\": false,\n"
              "  \"pitch_sensitivity\": 1.0,\n"
              "  \"invert_pitch\": false,\n"
              "  \"roll_sensitivity\": 1.0,\n"
              "  \"invert_roll\": false,\n"
              "  \"glasses_sensitivity\": 1.0,\n"
              "  \"six_dof_sensitivity\": 5.0,\n"
              "  \"pause_6dof\": false\n"
              "}");
}

// A state as it might be in use: each tracking field differs from its default, while the tuning
// stays as default_for made it. The glm::quat constructor takes w first, so quat below has y = 1
// and camera_base_rotation has x = 1. The rotations differ from each other, so a mix-up between
// them shows.
GlassState tracking() {
    GlassState state = GlassState::default_for("xreal_one");
    state.glasses_reference = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
    state.position_reference = glm::vec3(1.0f, 2.0f, 3.0f);
    state.last_scaled_position = glm::vec3(0.25f, 0.0f, -1.0f);
    state.reference_world_position = glm::vec3(0.0f, 1.5f, 0.0f);
    state.camera_base_rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    state.quat = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);
    state.is_calibrated = true;
    state.is_calibrating = true;
    state.calibration_progress = 0.5f;
    return state;
}

TEST(GlassState, TrackingFieldsAreNeverWrittenNorRead) {
    GlassState tuned = tracking();
    // Assigned directly, so the axes do not follow: pitch and roll stay at 1.0 in the line below.
    // set_glasses_sensitivity would change them too.
    tuned.glasses_sensitivity = 2.0f;
    tuned.yaw_sensitivity = 2.0f;
    tuned.pause_6dof = true;
    const std::string line = compact(tuned);
    EXPECT_EQ(line, R"({"name":"xreal_one","pause_3dof":false,"yaw_sensitivity":2.0,"invert_yaw":false,)"
                    R"("pitch_sensitivity":1.0,"invert_pitch":false,"roll_sensitivity":1.0,"invert_roll":false,)"
                    R"("glasses_sensitivity":2.0,"six_dof_sensitivity":5.0,"pause_6dof":true})");

    // Reading gives the tuning with every tracking field at its default, even when the
    // file names tracking fields.
    GlassState expected = GlassState::default_for("xreal_one");
    // Built from the defaults and not from tracking(), because the values set there must not come
    // back from the file.
    expected.glasses_sensitivity = 2.0f;
    expected.yaw_sensitivity = 2.0f;
    expected.pause_6dof = true;
    // Cuts off the closing brace, then adds two tracking keys and a new brace. The reader has to
    // accept these names and ignore their values.
    const std::string with_quat = line.substr(0, line.size() - 1) + R"(,"quat":[1,2,3,4],"is_calibrated":true})";
    for (const std::string& text : {line, with_quat, pretty(tuned)}) {
        auto back = corvell::json::from_json<GlassState>(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.value(), expected) << text;
    }
}

TEST(GlassState, TheFileKeepsItsOwnName) {
    // The file is found by the key alone; the name inside is kept as written.
    auto back = corvell::json::from_json<GlassState>(R"(["My glasses",true,1,false,1,false,1,false,1,5,false])");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().name, "My glasses");
    EXPECT_TRUE(back.value().pause_3dof);
}

TEST(GlassState, ReadingRules) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // Reading stops at the first problem, so the null for pause_3dof is reported though later keys
    // are missing too. Columns count from 1: the ten-value array is reported at its closing
    // bracket, column 39, and a twelfth value where it begins, column 46. A repeated key is
    // reported at the end of the key, column 18, before its value is read.
    const Case cases[] = {
        // All eleven keys are required; the tracking fields do not count.
        {R"({"name":"x","pause_3dof":false,"yaw_sensitivity":1,"invert_yaw":false,"pitch_sensitivity":1,)"
         R"("invert_pitch":false,"roll_sensitivity":1,"invert_roll":false,"glasses_sensitivity":1,"six_dof_sensitivity":5})",
         "missing field `pause_6dof` at line 1 column 202"},
        {R"({"name":"x","name":"y"})", "duplicate field `name` at line 1 column 18"},
        {R"({"name":"x","pause_3dof":null})", "invalid type: null, expected a boolean at line 1 column 29"},
        {R"({"name":"x","pause_3dof":false,"yaw_sensitivity":null})",
         "invalid type: null, expected f32 at line 1 column 53"},
        // The array form has the eleven persisted values only.
        {R"(["x",false,1,false,1,false,1,false,1,5])",
         "invalid length 10, expected struct GlassState with 11 elements at line 1 column 39"},
        {R"(["x",false,1,false,1,false,1,false,1,5,false,[0,0,0,1]])", "trailing characters at line 1 column 46"},
        {"[]", "invalid length 0, expected struct GlassState with 11 elements at line 1 column 2"},
        {"1.5", "invalid type: floating point `1.5`, expected struct GlassState at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<GlassState>(c.text), c.outcome) << c.text;
}

TEST(GlassState, NonFiniteTuningNeverReachesTheFile) {
    GlassState state = GlassState::default_for("x");
    // JSON has no way to write NaN as a number.
    state.six_dof_sensitivity = std::numeric_limits<float>::quiet_NaN();
    // The error is the whole result, with no part of the record in front of it.
    EXPECT_EQ(pretty(state), "error: float must be finite to be stored, got NaN");
}

TEST(GlassState, DebugTextShowsAllTwentyFields) {
    // The two optional fields, last_scaled_position and calibration_progress, show None while they
    // are empty and Some(...) once they are set, as the second half of this test shows.
    EXPECT_EQ(corvell::json::to_debug(GlassState::default_for("xreal_air_2_pro")),
              "GlassState { name: \"xreal_air_2_pro\", pause_3dof: false, yaw_sensitivity: 1.0, invert_yaw: false, "
              "pitch_sensitivity: 1.0, invert_pitch: false, roll_sensitivity: 1.0, invert_roll: false, "
              "glasses_sensitivity: 1.0, six_dof_sensitivity: 5.0, pause_6dof: false, "
              "glasses_reference: Quat(0.0, 0.0, 0.0, 1.0), position_reference: Vec3(0.0, 0.0, 0.0), "
              "last_scaled_position: None, reference_world_position: Vec3(0.0, 0.0, 0.0), "
              "camera_base_rotation: Quat(0.0, 0.0, 0.0, 1.0), quat: Quat(0.0, 0.0, 0.0, 1.0), "
              "is_calibrated: false, is_calibrating: false, calibration_progress: None }");

    GlassState state = tracking();
    // These two values sit where the notation changes, so the text must show 1e16 and 1e-5 and not
    // long rows of zeros.
    state.yaw_sensitivity = 1e16f;
    state.pitch_sensitivity = 0.00001f;
    const std::string text = corvell::json::to_debug(state);
    struct Part {
        const char* shown;
    };
    // The separators after the values belong to the search text; without them "1e16" would also be
    // found at the start of a longer number. As an example of the order, camera_base_rotation is
    // built as (0, 1, 0, 0) with w first, so x is 1 and it prints as Quat(1.0, 0.0, 0.0, 0.0).
    const Part parts[] = {
        // Floats switch to exponent notation at 1e16 and below 1e-4.
        {"yaw_sensitivity: 1e16, "},
        {"pitch_sensitivity: 1e-5, "},
        // Quaternions list x, y, z, w whatever order glm keeps them in.
        {"glasses_reference: Quat(0.5, 0.5, 0.5, 0.5), "},
        {"camera_base_rotation: Quat(1.0, 0.0, 0.0, 0.0), "},
        {"quat: Quat(0.0, 1.0, 0.0, 0.0), "},
        {"position_reference: Vec3(1.0, 2.0, 3.0), "},
        {"last_scaled_position: Some(Vec3(0.25, 0.0, -1.0)), "},
        {"reference_world_position: Vec3(0.0, 1.5, 0.0), "},
        {"is_calibrated: true, is_calibrating: true, calibration_progress: Some(0.5) }"},
    };
    for (const auto& p : parts) EXPECT_NE(text.find(p.shown), std::string::npos) << p.shown << " not in " << text;
}

TEST(GlassState, EngineVectorsAsJson) {
    // The tracking fields are never stored, but their types keep the stored array form.
    EXPECT_EQ(compact(glm::vec3(1.0f, 2.0f, 3.0f)), "[1.0,2.0,3.0]");
    // The constructor has w first and the JSON has it last, so the leading 1 ends up at the end of
    // the array.
    EXPECT_EQ(compact(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), "[0.0,0.0,0.0,1.0]");
    // The third number is z, which is the last argument of the constructor below.
    auto q = corvell::json::from_json<glm::quat>("[0, 0, 2, 0]");
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q.value(), glm::quat(0.0f, 0.0f, 0.0f, 2.0f));  // taken as read, not normalised
    // Too few values are reported at the closing bracket, column 5; too many, in the next check,
    // at the first surplus value, column 8.
    EXPECT_EQ(read_error<glm::vec3>("[1,2]"),
              "invalid length 2, expected a sequence of 3 f32 values at line 1 column 5");
    EXPECT_EQ(read_error<glm::vec3>("[1,2,3,4]"), "trailing characters at line 1 column 8");
    // The object form is refused before any of it is read, hence column 0.
    EXPECT_EQ(read_error<glm::quat>(R"({"x":0})"),
              "invalid type: map, expected a sequence of 4 f32 values at line 1 column 0");
}

TEST(GlassState, CommonSensitivitySetsEveryAxis) {
    GlassState state = GlassState::default_for("x");
    // One call changes four fields: the common value and the yaw, pitch and roll sensitivities.
    state.set_glasses_sensitivity(2.0f);
    const std::string line = compact(state);
    // Looked up in the JSON, so the new values are shown to reach the stored form too.
    for (const char* key : {"\"glasses_sensitivity\":2.0", "\"yaw_sensitivity\":2.0", "\"pitch_sensitivity\":2.0",
                            "\"roll_sensitivity\":2.0"}) {
        EXPECT_NE(line.find(key), std::string::npos) << key << " not in " << line;
    }
    // Movement has a sensitivity of its own, which keeps its default of 5.
    EXPECT_EQ(state.six_dof_sensitivity, 5.0f);
}

TEST(GlassState, RecenteringAndMouseTurnsMoveTheReferences) {
    // Both camera values differ from everything in tracking(), so finding them in a reference
    // later proves that they were copied there.
    const glm::quat camera_rotation(0.0f, 0.0f, 0.0f, 1.0f);
    const glm::vec3 camera_position(4.0f, 5.0f, 6.0f);

    GlassState state = tracking();
    // Recentering sets four references: the two rotations from the live quat and the given camera
    // rotation, the two positions from the last sample and the given camera position.
    state.recenter(camera_rotation, camera_position);
    EXPECT_EQ(state.glasses_reference, state.quat);
    EXPECT_EQ(state.camera_base_rotation, camera_rotation);
    // This is last_scaled_position from tracking().
    EXPECT_EQ(state.position_reference, glm::vec3(0.25f, 0.0f, -1.0f));
    EXPECT_EQ(state.reference_world_position, camera_position);

    // Without a position sample yet the position reference goes back to zero.
    state = tracking();
    state.last_scaled_position.reset();
    state.recenter(camera_rotation, camera_position);
    // tracking() starts this field at (1, 2, 3), so zero has to be written; keeping the old
    // reference would fail here.
    EXPECT_EQ(state.position_reference, glm::vec3(0.0f));

    // A mouse turn moves only the rotations.
    state = tracking();
    // Takes no camera position, unlike recenter.
    state.camera_turned(camera_rotation);
    EXPECT_EQ(state.glasses_reference, state.quat);
    EXPECT_EQ(state.camera_base_rotation, camera_rotation);
    // Compared with a fresh tracking(), which holds the values from before the call.
    EXPECT_EQ(state.position_reference, tracking().position_reference);
    EXPECT_EQ(state.reference_world_position, tracking().reference_world_position);
}

}  // namespace
