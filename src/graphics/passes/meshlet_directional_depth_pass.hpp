#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

// Draws the scene's meshlets depth only into "Shadow Map", through the view
// and projection of the first directional light, in one indirect draw whose
// workgroup counts the shadow chain's task submission pass wrote.
class MeshletDirectionalDepthPass final : public RenderPass {
 public:
  // The seven geometry buffers are those of bindings 2.0 to 2.6, in binding order.
  MeshletDirectionalDepthPass(std::shared_ptr<foundation::BufferInstance> camera,
                              std::shared_ptr<foundation::BufferInstance> light_view_projections,
                              std::shared_ptr<foundation::BufferInstance> directional_lights,
                              std::shared_ptr<foundation::BufferInstance> point_lights,
                              std::shared_ptr<foundation::BufferInstance> positions,
                              std::shared_ptr<foundation::BufferInstance> vertex_data,
                              std::shared_ptr<foundation::BufferInstance> meshlets,
                              std::shared_ptr<foundation::BufferInstance> meshlet_vertices,
                              std::shared_ptr<foundation::BufferInstance> meshlet_triangles,
                              std::shared_ptr<foundation::BufferInstance> task_commands,
                              std::shared_ptr<foundation::BufferInstance> mesh_draws,
                              std::shared_ptr<foundation::BufferInstance> group_count,
                              std::shared_ptr<foundation::ImageInstance> shadow_map, foundation::IGpu* gpu);

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void execute(VkCommandBuffer cmd) override;
  void cleanup() override { pass_pipeline_.cleanup(); }

  const PassBindings& bindings() const { return bindings_; }
  PassPipeline& pass_pipeline() { return pass_pipeline_; }

 private:
  PassBindings bindings_;
  PassPipeline pass_pipeline_;
};

}  // namespace velmora::graphics
