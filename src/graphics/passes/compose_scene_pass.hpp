#pragma once

#include <volk.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"

namespace velmora::graphics {

// Lays the sky over the lit scene: "Scene Composed" takes the sky where it was
// drawn (its alpha is the coverage) and the lit scene everywhere else.
class ComposeScenePass final : public PipelinePass {
 public:
  ComposeScenePass(std::shared_ptr<foundation::ImageInstance> scene_lit,
                   std::shared_ptr<foundation::ImageInstance> scene_skybox,
                   std::shared_ptr<foundation::ImageInstance> scene_composed, foundation::IGpu* gpu);

  void execute(VkCommandBuffer cmd) override;
};

}  // namespace velmora::graphics
