#pragma once

#include <array>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat2x2.hpp>
#include <glm/mat4x4.hpp>
#include <memory>
#include <vector>

#include "application/scene/material_system.hpp"
#include "application/scene/mesh_system.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/render/frame_graph.hpp"
#include "graphics/render/pass_providers.hpp"
#include "support/scene_gpu_fixture.hpp"

namespace velmora::testing {

// How a square's texture coordinates follow its mesh-space x and y:
// uv = origin + uv_from_xy * (x, y).
struct SquareMapping {
  glm::mat2 uv_from_xy{glm::vec2(0.5f, 0.0f), glm::vec2(0.0f, -0.5f)};  // columns: u with x, v against y
  glm::vec2 origin{0.5f, 0.5f};
  bool tangents = true;  // TANGENT as glTF defines it (along +u), or none
  bool normals = true;   // the normal +z, or a zero one, as a file may hold
};

// A scene on the device for the meshlet passes: prepared material and mesh
// systems, quads built through the mesh and meshlet builders, a camera and a
// directional light written by hand, and the task commands and group counts
// that culling and task submission would write, so that the passes can be
// drawn on their own through a frame graph.
class MeshletSceneFixture : public SceneGpuFixture {
 protected:
  static constexpr uint32_t kSize = 64;  // width and height of every render target

  void SetUp() override;
  void release_systems() override;

  // A square of side 2 in the z = 0 plane of mesh space, facing +z, split into
  // `cells` by `cells` quads, its texture coordinates as `mapping` says. One surface.
  uint64_t add_square_mesh(uint32_t cells, uint64_t material, const SquareMapping& mapping = SquareMapping());
  foundation::Entity add_node(uint64_t mesh, glm::vec3 position, glm::quat rotation, float scale);
  // Appends a material to the store (written at the next prepare_frame).
  uint64_t add_material(const foundation::MaterialConfig& config);
  // A texture of the default sampler's slot kind, RGBA8 rows top to bottom;
  // R8G8B8A8_SRGB for colour slots, as the import makes them.
  foundation::MaterialTexture add_texture(uint32_t width, uint32_t height, const std::vector<unsigned char>& rgba,
                                          VkFormat format = VK_FORMAT_R8G8B8A8_UNORM);

  // Camera at `eye` looking at the origin, 60 degrees, y flipped for Vulkan;
  // culling through `cull_view` (the view itself when not given).
  void set_camera(glm::vec3 eye, const glm::mat4* cull_view = nullptr);
  // The depth order of the camera last set, for the passes that record with it.
  graphics::DepthOrderProvider camera_depth_order() const {
    return [this] { return foundation::camera_depth_order(proj_); };
  }
  // The first directional light draws through this view and projection.
  void set_light_view_projection(const glm::mat4& view, const glm::mat4& proj);

  // What a frame needs before the passes record: materials written, geometry
  // uploaded, draws rebuilt, task commands (runs of 64 meshlets per draw) and
  // group counts written, textures uploaded. With `no_tasks` the group count
  // launches nothing.
  void prepare_frame(bool no_tasks = false);
  // Records the frame graph once and waits for it.
  void draw();

  // The geometry buffers in the passes' argument order.
  std::vector<std::shared_ptr<foundation::BufferInstance>> geometry_buffers() const;

  // A render target of the frame graph.
  std::shared_ptr<foundation::ImageInstance> add_target(const char* name, bool depth, uint32_t size = kSize);
  // The four floats of every texel of an RGBA16F image.
  std::vector<glm::vec4> read_half4(const foundation::ImageInstance& image);
  // Depth images cannot be copied from (no transfer-source usage): a compute
  // pass after the pass under test samples every texel into a buffer, which
  // read_depth reads. Add it before the graph is compiled.
  std::shared_ptr<foundation::BufferInstance> add_depth_reader(const std::shared_ptr<foundation::ImageInstance>& depth);
  std::vector<float> read_depth(const foundation::BufferInstance& texels);

  // Where the ray through the centre of pixel (x, y) meets a square of a
  // node, for the view-projection it was drawn with.
  struct SquareHit {
    bool inside = false;     // safely inside: at least `margin` from every edge
    bool outside = false;    // safely outside, or misses the plane
    glm::vec2 local{0.0f};   // mesh-space x, y of the hit
    float depth = 1.0f;      // clip z / w of the hit
  };
  static SquareHit hit_square(const glm::mat4& view_proj, uint32_t x, uint32_t y, uint32_t size, glm::vec3 position,
                              glm::quat rotation, float scale, float margin);

  application::MaterialSystem materials_;
  application::MeshSystem meshes_;
  glm::mat4 view_{1.0f};
  glm::mat4 proj_{1.0f};
  std::shared_ptr<foundation::BufferInstance> camera_;
  std::shared_ptr<foundation::BufferInstance> view_projections_;
  std::shared_ptr<foundation::BufferInstance> directional_lights_;
  std::shared_ptr<foundation::BufferInstance> point_lights_;
  std::shared_ptr<foundation::ImageArrayInstance> pbr_textures_;
  std::unique_ptr<graphics::FrameGraph> graph_;
  std::vector<foundation::MeshletTaskCommand> task_commands_;

 private:
  bool systems_ready_ = false;
  std::unique_ptr<foundation::SamplerInstance> nearest_;
};

}  // namespace velmora::testing
