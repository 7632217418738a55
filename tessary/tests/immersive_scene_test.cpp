// The immersive scene file (asset name to transform) and the conversion of stored transforms
// to and from the engine's.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "corvell/json.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/stored_transform.hpp"

namespace {

using corvell::StoredTransform;
using corvell::json::from_json;
using tessary::data::default_asset_transform;
using tessary::data::ImmersiveScenePersistent;
using tessary::data::ImmersiveSceneTransforms;

std::string pretty(const ImmersiveSceneTransforms& scene) {
    auto r = corvell::json::to_json(scene, corvell::json::settings_file);
    return r ? r.value() : "error: " + r.error().to_string();
}

std::string read_error(const std::string& text) {
    auto r = from_json<ImmersiveSceneTransforms>(text);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(ImmersiveScene, FileIsTheBareMap) {
    EXPECT_EQ(ImmersiveScenePersistent::persistent_name, "immersive_scene");
    EXPECT_EQ(pretty(ImmersiveSceneTransforms{}), "{}");
    ImmersiveSceneTransforms scene;
    scene["room"] = default_asset_transform();
    EXPECT_EQ(pretty(scene),
              "{\n"
              "  \"room\": {\n"
              "    \"translation\": [\n"
              "      0.0,\n"
              "      0.0,\n"
              "      0.0\n"
              "    ],\n"
              "    \"rotation\": [\n"
              "      0.0,\n"
              "      0.0,\n"
              "      0.0,\n"
              "      1.0\n"
              "    ],\n"
              "    \"scale\": [\n"
              "      10.0,\n"
              "      10.0,\n"
              "      10.0\n"
              "    ]\n"
              "  }\n"
              "}");
}

TEST(ImmersiveScene, RoundTrip) {
    ImmersiveSceneTransforms scene;
    scene["room"] = default_asset_transform();
    scene["desk \"oak\""] = StoredTransform{{-1.25f, 0.02f, 1e13f}, {0.0f, 0.0f, 0.0f, 2.0f}, {1, 1, 1}};
    auto text = corvell::json::to_json(scene, corvell::json::settings_file);
    ASSERT_TRUE(text);
    auto back = from_json<ImmersiveSceneTransforms>(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, scene);
}

TEST(ImmersiveScene, ReadRules) {
    const std::string t1 = R"({"translation":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]})";
    const std::string t2 = R"({"translation":[4,5,6],"rotation":[0,0,0,1],"scale":[1,1,1]})";
    // A name given twice keeps its later transform, without an error.
    auto twice = from_json<ImmersiveSceneTransforms>("{\"room\":" + t1 + ",\"room\":" + t2 + "}");
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->size(), 1u);
    EXPECT_EQ(twice->at("room").translation, (corvell::StoredVec3{4, 5, 6}));

    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"{}", "ok"},
        // The map is an object, never an array.
        {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
        // Nor wrapped in a record: the wrapper's key would be read as an asset name.
        {R"({"transforms":{}})", "missing field `translation` at line 1 column 16"},
        {"null", "invalid type: null, expected a map at line 1 column 4"},
        // One bad entry fails the whole file.
        {R"({"room":{"translation":[1,2,3],"rotation":[0,0,0,1]}})", "missing field `scale` at line 1 column 52"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error(c.text), c.expected) << c.text;
    }
}

TEST(ImmersiveScene, NonFiniteTransformIsNotStored) {
    // Writing null would cost every stored placement at the next start; the write is refused.
    ImmersiveSceneTransforms scene;
    scene["room"] = default_asset_transform();
    scene["room"].scale.y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(pretty(scene), "error: float must be finite to be stored, got inf");
}

TEST(StoredTransform, ToAndFromEngineTransform) {
    const StoredTransform stored{{1.0f, -2.0f, 3.5f}, {0.1f, 0.2f, 0.3f, 0.9f}, {10.0f, 10.0f, 10.0f}};
    const ostrel::Transform engine = tessary::data::to_engine_transform(stored);
    EXPECT_EQ(engine.translation, glm::vec3(1.0f, -2.0f, 3.5f));
    // The scalar part moves from last to glm's w, the vector part stays in place.
    EXPECT_EQ(engine.rotation.w, 0.9f);
    EXPECT_EQ(engine.rotation.x, 0.1f);
    EXPECT_EQ(engine.rotation.y, 0.2f);
    EXPECT_EQ(engine.rotation.z, 0.3f);
    EXPECT_EQ(engine.scale, glm::vec3(10.0f));
    EXPECT_EQ(tessary::data::to_stored_transform(engine), stored);
    // An unnormalised rotation is kept as it is.
    const StoredTransform doubled{{}, {0.0f, 0.0f, 0.0f, 2.0f}, {1, 1, 1}};
    EXPECT_EQ(tessary::data::to_engine_transform(doubled).rotation.w, 2.0f);
    // The engine's identity is the stored identity.
    EXPECT_EQ(tessary::data::to_stored_transform(ostrel::Transform{}), StoredTransform{});
}

}  // namespace
