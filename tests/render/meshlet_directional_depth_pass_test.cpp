/*
 * Renders square casters into a depth-only shadow map and compares each checked texel with a depth
 * worked out on the CPU by hit_square. One group of tests drives the depth pass alone from a
 * prepared frame; the other puts it behind the culling and task submission passes and checks which
 * casters reach which pipeline. In both, the passes are built and compiled before the frame's data
 * is updated, then the frame is drawn and the map read back through shadow_texels_. PipelineLog
 * stands between the engine and the device's entry points and keeps its records in statics, which
 * the second fixture empties before each test.
 */
#include "graphics/passes/meshlet_directional_depth_pass.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/geometry_chain_fixture.hpp"
#include "support/meshlet_scene_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using namespace foundation;

class MeshletDirectionalDepthPassTest : public testing::MeshletSceneFixture {
 protected:
  // Leaves the graph compiled, with pass_ and output_ filled in. It takes no scene data itself: a
  // test still has to call prepare_frame and then draw before shadow_texels_ holds a frame.
  void make_pass() {
    shadow_map_ = add_target("Shadow Map", true);
    shadow_texels_ = add_depth_reader(shadow_map_);
    const auto geometry = geometry_buffers();
    for (const auto& buffer : geometry) graph_->add_resource(buffer);
    const auto materials = repository_.material_buffers->constant_buffer;
    for (const auto& buffer : {camera_, view_projections_, directional_lights_, point_lights_, materials}) {
      graph_->add_resource(buffer);
    }
    graph_->add_resource(pbr_textures_);
    ::testing::internal::CaptureStdout();
    // Standard output is already being captured here, so output_ holds what adding the pass prints
    // as well as what compiling the graph prints.
    pass_ = graph_->add_pass<graphics::MeshletDirectionalDepthPass>(
        camera_, view_projections_, directional_lights_, point_lights_, materials, pbr_textures_, geometry[0],
        geometry[1], geometry[2], geometry[3], geometry[4], geometry[5], geometry[6], geometry[7], shadow_map_, &gpu_);
    graph_->compile();
    output_ = ::testing::internal::GetCapturedStdout();
  }

  // The light looks down -z from (0, 0, 5) with a 4 by 4 orthographic box,
  // as the light system fits it: depth 0 to 1, no y flip.
  void light_from_above() {
    light_view_ = glm::lookAt(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // Depth is linear in the distance from the light: 1 gives 0 and 9 gives 1. A point at world z
    // = 0 is 5 away and so gets (5 - 1) / 8 = 0.5.
    light_proj_ = glm::orthoRH_ZO(-2.0f, 2.0f, -2.0f, 2.0f, 1.0f, 9.0f);
    set_light_view_projection(light_view_, light_proj_);
  }

  std::shared_ptr<ImageInstance> shadow_map_;
  std::shared_ptr<BufferInstance> shadow_texels_;
  std::shared_ptr<graphics::MeshletDirectionalDepthPass> pass_;
  std::string output_;
  // Kept beside the copy handed to the scene, so that the expected depths come from the same
  // matrices the pass draws with.
  glm::mat4 light_view_{1.0f};
  glm::mat4 light_proj_{1.0f};
};

TEST_F(MeshletDirectionalDepthPassTest, DeclaresTheLightBuffersGeometryAndDepthAttachment) {
  make_pass();
  EXPECT_NE(output_.find("Compiling Render Pass: Meshlet Directional Depth Pass\n"), std::string::npos) << output_;
  const auto reads = pass_->get_resources(ResourceUsage::Read);
  // Fatal, because the loop below indexes the 13 entries of expected by the number of reads.
  ASSERT_EQ(reads.size(), 13u);
  // The material buffer at the G-buffer pass's number, for the alpha cut-off.
  const std::pair<uint32_t, uint32_t> expected[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 4}, {2, 0}, {2, 1},
                                                    {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 8}};
  // Order matters as well as content: reads[i] must sit at the i-th pair. The numbers have gaps
  // (set 1 has no binding 3, set 2 no binding 7), so a binding cannot be derived from its
  // position.
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].set, expected[i].first) << i;
    EXPECT_EQ(reads[i].binding, expected[i].second) << i;
  }
  // The loop has tied positions to bindings, so reads[1] is set 1 binding 0, reads[3] is set 1
  // binding 2 and reads[4] is set 1 binding 4.
  EXPECT_EQ(reads[1].resource, view_projections_);
  EXPECT_EQ(reads[1].stage_flags, VK_SHADER_STAGE_MESH_BIT_EXT);
  EXPECT_EQ(reads[3].resource, point_lights_);
  EXPECT_EQ(reads[4].resource, repository_.material_buffers->constant_buffer);
  EXPECT_EQ(reads[4].stage_flags, VkShaderStageFlags(VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT));
  const auto writes = pass_->get_resources(ResourceUsage::Write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].resource, shadow_map_);
  EXPECT_EQ(pass_->pass_pipeline().color_attachment_count(), 0u);
  EXPECT_EQ(pass_->pass_pipeline().depth_attachment_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(pass_->bindings().push_constant_range.size, 16u);
  EXPECT_EQ(pass_->get_descriptor_buffers().size(), 3u);
}

TEST_F(MeshletDirectionalDepthPassTest, ShadowMapHoldsTheDepthOfTheSquareInTheLightsView) {
  const glm::quat tilt = glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(1.0f, 0.2f, 0.0f)));
  const glm::vec3 position(0.3f, -0.2f, 0.5f);
  add_node(add_square_mesh(1, 0), position, tilt, 1.2f);
  light_from_above();
  // The camera's culling view looks away: the shadow map still gets every caster.
  const glm::mat4 away = glm::lookAt(glm::vec3(0.0f, 0.0f, 3.0f), glm::vec3(0.0f, 0.0f, 6.0f), glm::vec3(0, 1, 0));
  // This view looks from z = 3 towards z = 6, which puts the square at z = 0.5 behind it. Were the
  // casters culled by this view, the map would stay at 1 and the depth check below would fail.
  set_camera(glm::vec3(0.0f, 0.0f, 3.0f), &away);
  make_pass();
  prepare_frame();
  draw();

  const auto depth = read_depth(*shadow_texels_);
  int covered = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // A texel can be neither inside nor outside. Such texels near the square's edge are left
      // unchecked, so the result does not hang on how the rasteriser treats partly covered texels.
      const auto hit = hit_square(light_proj_ * light_view_, x, y, kSize, position, tilt, 1.2f, 0.06f);
      const float d = depth[y * kSize + x];
      if (hit.outside) {
        ASSERT_EQ(d, 1.0f) << x << ", " << y;
      } else if (hit.inside) {
        ASSERT_NEAR(d, hit.depth, 1e-5f) << x << ", " << y;
        ++covered;
      }
    }
  }
  // Without a minimum the loop would also pass if no texel had counted as inside.
  EXPECT_GT(covered, 600);
}

TEST_F(MeshletDirectionalDepthPassTest, NoTaskCommandsLeaveTheShadowMapCleared) {
  add_node(add_square_mesh(1, 0), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  light_from_above();
  make_pass();
  prepare_frame();
  draw();
  // The centre texel, row kSize / 2 and column kSize / 2, must hold the square first. This shows
  // that the scene does draw, and leaves depths in the map that the next frame has to clear.
  ASSERT_LT(read_depth(*shadow_texels_)[kSize / 2 * kSize + kSize / 2], 1.0f);

  prepare_frame(/*no_tasks=*/true);
  draw();
  for (const float d : read_depth(*shadow_texels_)) ASSERT_EQ(d, 1.0f);
}

// What the pipelines were made of and what the pass records with them, seen
// at the device's entry points.
struct PipelineLog {
  // Static, since a Vulkan entry point has no parameter through which a hook could reach an
  // object. The value is the union of the pipeline's shader stages.
  static inline std::map<VkPipeline, VkShaderStageFlags> stages;
  static inline std::vector<std::pair<VkPipeline, VkDeviceSize>> draws;  // bound pipeline, indirect offset
  // One variable for all command buffers, so draws are matched to the right pipeline only while
  // command buffers are recorded one after another.
  static inline VkPipeline bound = VK_NULL_HANDLE;
  // The hooks call these without a check, so each must be set before the engine reaches the hooked
  // function: make_chain sets the first, draw_logged the other two.
  static inline PFN_vkCreateGraphicsPipelines create_original = nullptr;
  static inline PFN_vkCmdBindPipeline bind_original = nullptr;
  static inline PFN_vkCmdDrawMeshTasksIndirectEXT draw_original = nullptr;

  // Calls the real function first, because the handles that serve as keys exist only once it has
  // returned. When creation fails nothing is logged and the result is passed on unchanged.
  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, VkPipelineCache cache, uint32_t count,
                                               const VkGraphicsPipelineCreateInfo* infos,
                                               const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    const VkResult result = create_original(device, cache, count, infos, allocator, pipelines);
    for (uint32_t i = 0; result == VK_SUCCESS && i < count; ++i) {
      VkShaderStageFlags flags = 0;
      for (uint32_t s = 0; s < infos[i].stageCount; ++s) flags |= infos[i].pStages[s].stage;
      stages[pipelines[i]] = flags;
    }
    return result;
  }
  static VKAPI_ATTR void VKAPI_CALL bind(VkCommandBuffer cmd, VkPipelineBindPoint point, VkPipeline pipeline) {
    // Vulkan keeps a separate binding for each bind point, so binding a compute pipeline must not
    // replace the graphics pipeline that the next mesh draw will use.
    if (point == VK_PIPELINE_BIND_POINT_GRAPHICS) bound = pipeline;
    bind_original(cmd, point, pipeline);
  }
  static VKAPI_ATTR void VKAPI_CALL draw(VkCommandBuffer cmd, VkBuffer buffer, VkDeviceSize offset, uint32_t count,
                                         uint32_t stride) {
    // The offset tells which list's command is drawn, and bound tells with which pipeline;
    // together they are what the test compares.
    draws.emplace_back(bound, offset);
    draw_original(cmd, buffer, offset, count, stride);
  }
};

// The whole shadow chain on the device: culling sets the masked casters
// apart, task submission launches each list, the depth pass draws them.
class ShadowCasterListsTest : public testing::GeometryChainFixture {
 protected:
  void SetUp() override {
    GeometryChainFixture::SetUp();
    // The statics outlive a test, and a later device may hand out the same handle values again, so
    // old entries could be taken for new pipelines.
    PipelineLog::stages.clear();
    PipelineLog::draws.clear();
  }

  // A masked material whose texture is transparent where u < 0.5 (the
  // square's -x half) and opaque elsewhere.
  uint64_t add_half_cut_out_material() {
    std::vector<unsigned char> texels;
    for (int y = 0; y < 16; ++y) {
      // Columns 0 to 7 of the 16 get alpha 0 and columns 8 to 15 get 255. The colour is white
      // throughout, so alpha alone separates the halves.
      for (int x = 0; x < 16; ++x) texels.insert(texels.end(), {255, 255, 255, uint8_t(x < 8 ? 0 : 255)});
    }
    MaterialConfig config;
    config.constants.flags = 1;
    config.constants.albedo_tex = 0;  // as the import marks a present texture
    config.albedo_texture = add_texture(16, 16, texels, VK_FORMAT_R8G8B8A8_SRGB);
    // Lies between the two alphas, 0 and 1, so away from the seam each texel falls clearly on one
    // side of the cut-off.
    config.constants.alpha_cutoff = 0.5f;
    const auto& defaults = repository_.default_material;
    config.metal_rough_texture = {defaults.metal_rough.image, defaults.metal_rough.sampler->sampler_};
    config.normal_texture = {defaults.normal.image, defaults.normal.sampler->sampler_};
    config.emissive_texture = {defaults.emissive.image, defaults.emissive.sampler->sampler_};
    config.occlusion_texture = {defaults.occlusion.image, defaults.occlusion.sampler->sampler_};
    return add_material(config);
  }

  // The passes are added in the order the data flows: culling, task submission, depth. The hook is
  // in place before the first of them and lasts until compile returns, so pipelines made at either
  // step are logged.
  void make_chain() {
    testing::ScopedVulkanHook<PFN_vkCreateGraphicsPipelines> hook(vkCreateGraphicsPipelines, &PipelineLog::create);
    PipelineLog::create_original = hook.original();
    add_shadow_cull();
    add_shadow_task_submit();
    pass_ = add_shadow_meshlets();
    compile();
  }

  // Hooks binding and drawing for this one draw only; both are released on return. The originals
  // are stored before draw, which is the first call to need them.
  void draw_logged() {
    testing::ScopedVulkanHook<PFN_vkCmdBindPipeline> bind(vkCmdBindPipeline, &PipelineLog::bind);
    testing::ScopedVulkanHook<PFN_vkCmdDrawMeshTasksIndirectEXT> draw_hook(vkCmdDrawMeshTasksIndirectEXT,
                                                                          &PipelineLog::draw);
    PipelineLog::bind_original = bind.original();
    PipelineLog::draw_original = draw_hook.original();
    draw();
  }

  std::shared_ptr<graphics::MeshletDirectionalDepthPass> pass_;
};

// The casters without cut-outs, nearly all of them, write depth with no
// fragment shader; only the masked list runs one. Each list is drawn once,
// by its own indirect command, through its own pipeline.
TEST_F(ShadowCasterListsTest, OnlyTheMaskedListsPipelineHasAFragmentShader) {
  make_chain();
  const VkPipeline main_pipeline = pass_->pass_pipeline().pipeline();
  const VkPipeline masked_pipeline = pass_->masked_pipeline();
  // Checked before the lookups below, since operator[] on a missing key would insert an entry with
  // no stages and hide that the pipeline was never logged.
  ASSERT_TRUE(PipelineLog::stages.contains(main_pipeline));
  ASSERT_TRUE(PipelineLog::stages.contains(masked_pipeline));
  constexpr VkShaderStageFlags kTaskMesh = VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
  // Equality, not a test of single bits, so any additional stage fails too.
  EXPECT_EQ(PipelineLog::stages[main_pipeline], kTaskMesh);
  EXPECT_EQ(PipelineLog::stages[masked_pipeline], kTaskMesh | VK_SHADER_STAGE_FRAGMENT_BIT);

  update_scene();
  draw_logged();
  const std::vector<std::pair<VkPipeline, VkDeviceSize>> expected = {
      {main_pipeline, kMainList * sizeof(MeshTaskGroupCount)},
      {masked_pipeline, kMaskedList * sizeof(MeshTaskGroupCount)}};
  // Comparing whole vectors also fixes the order, main list first, and rules out a repeated or
  // additional draw.
  EXPECT_EQ(PipelineLog::draws, expected);
}

// An opaque square and a half cut-out one side by side under the light: the
// shadow map holds all of the first, the opaque half of the second and
// nothing where the second is cut out, each at the depth of its plane.
TEST_F(ShadowCasterListsTest, OpaqueAndMaskedCastersAreBothInTheShadowMap) {
  const glm::mat4 light_view =
      glm::lookAt(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  // With this range the centre of the opaque square, at z = 0.3, gets depth (4.7 - 1) / 8 = 0.4625
  // and that of the cut-out one, at z = -0.4, gets (5.4 - 1) / 8 = 0.55.
  const glm::mat4 light_proj = glm::orthoRH_ZO(-2.0f, 2.0f, -2.0f, 2.0f, 1.0f, 9.0f);
  set_light_view_projection(light_view, light_proj);
  set_camera(glm::vec3(0.0f, 0.0f, 3.0f));
  struct Square {
    glm::vec3 position;
    glm::quat rotation;
    bool cut_out;
  };
  // Tilted apart so that each has depths of its own.
  const Square squares[] = {
      {{-1.0f, 0.0f, 0.3f}, glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 1, 0)), false},
      {{1.0f, 0.0f, -0.4f}, glm::angleAxis(glm::radians(-25.0f), glm::vec3(1, 0, 0)), true},
  };
  constexpr float kScale = 0.85f;
  const uint64_t cut_out = add_half_cut_out_material();
  for (const Square& square : squares) {
    add_node(add_square_mesh(4, square.cut_out ? cut_out : 0), square.position, square.rotation, kScale);
  }
  make_chain();
  update_scene();
  draw();
  const DrawCommandCounts counts = command_counts();
  // One command in each list shows that culling has set the two casters apart, so a wrong depth
  // further down is not simply a caster in the wrong list.
  ASSERT_EQ(counts.commands[kMainList], 1u);
  ASSERT_EQ(counts.commands[kMaskedList], 1u);

  const auto depth = read_depth(*shadow_texels_);
  int opaque_texels = 0, kept_half = 0, cut_half = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const float d = depth[y * kSize + x];
      const std::string where = std::to_string(x) + ", " + std::to_string(y);
      bool outside_all = true;
      for (const Square& square : squares) {
        const auto hit =
            hit_square(light_proj * light_view, x, y, kSize, square.position, square.rotation, kScale, 0.08f);
        // Becomes false as soon as one square is not clearly outside, so the check for empty
        // texels after the loop skips edge texels and both halves of the cut-out square.
        outside_all = outside_all && hit.outside;
        if (!hit.inside) continue;
        // Texels near the square's seam between its halves are left out.
        if (square.cut_out && std::abs(hit.local.x) < 0.08f) continue;
        // hit.local is in the square's own space, so its sign picks the half whatever the tilt: at
        // -0.3 the texture is transparent and the map must keep its cleared 1, at +0.3 it must
        // hold the plane's depth.
        if (square.cut_out && hit.local.x < 0.0f) {
          ASSERT_EQ(d, 1.0f) << "cut out, yet in the map at " << where;
          ++cut_half;
        } else {
          ASSERT_NEAR(d, hit.depth, 1e-5f) << where;
          // The conditional yields the counter itself, so the increment lands on kept_half or
          // opaque_texels.
          ++(square.cut_out ? kept_half : opaque_texels);
        }
      }
      if (outside_all) {
        ASSERT_EQ(d, 1.0f) << where;
      }
    }
  }
  // Each of the three regions must really have been sampled; otherwise a region without inside
  // texels would pass unnoticed.
  EXPECT_GT(opaque_texels, 200);
  EXPECT_GT(kept_half, 100);
  EXPECT_GT(cut_half, 100);
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
