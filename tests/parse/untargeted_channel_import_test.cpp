// A file's animation channel without a target node is ignored, as glTF says.
#include <gtest/gtest.h>

#include <cstdint>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "application/scene/animation_system.hpp"
#include "foundation/user_input.hpp"
#include "parse/asset_loader_fixture.hpp"

namespace velmora {
namespace {

// Node 0 moves from (0, 0, 0) to (4, 0, 0) in 1 s by its own channel, and
// a later channel, whose target names no node (an extension's), holds keys
// from (0, 9, 0) to (0, 9, 8): after 0.5 s of play node 0 is at (2, 0, 0),
// whatever the parser keeps of such a channel.
TEST_F(AssetLoaderTest, AChannelWithoutATargetNodeLeavesNodeZeroToItsOwnKeys) {
  std::vector<std::uint8_t> bytes;
  append<float>(bytes, {0, 1});
  append<float>(bytes, {0, 0, 0, 4, 0, 0});
  append<float>(bytes, {0, 9, 0, 0, 9, 8});
  const Json document = {
      {"nodes", {{{"name", "moved"}}, {{"name", "other"}}}},
      {"scenes", {{{"nodes", {0, 1}}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}, {"min", {0}}, {"max", {1}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 8}},
        {{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 24}},
        {{"buffer", 0}, {"byteOffset", 32}, {"byteLength", 24}}}},
      {"animations",
       {{{"samplers", {{{"input", 0}, {"output", 1}}, {{"input", 0}, {"output", 2}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
           {{"sampler", 1},
            {"target", {{"path", "translation"}, {"extensions", {{"EXT_elsewhere", {{"what", 3}}}}}}}}}}}}}};
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(document, bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  application::AnimationSystem system;
  system.init(nullptr, nullptr, &repository_, nullptr);
  for (int i = 0; i < 4; ++i) system.update(0.25f, foundation::UserInput{}, 1.0f);  // the first two do nothing
  const glm::vec3 position = Repository::get_component(repository_.transform_components, entity_offset).position;
  EXPECT_LT(glm::length(position - glm::vec3(2, 0, 0)), 1e-5f)
      << "node 0 at " << position.x << ", " << position.y << ", " << position.z;
  EXPECT_EQ(Repository::get_component(repository_.transform_components, entity_offset + 1).position, glm::vec3(0));
}

}  // namespace
}  // namespace velmora
