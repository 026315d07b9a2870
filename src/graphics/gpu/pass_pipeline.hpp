#pragma once

#include <volk.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/descriptor_buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/resource_binding.hpp"

namespace velmora::graphics {

// Declared descriptor layout of a pass: set -> binding -> layout binding, both ascending.
using LayoutBindings = std::map<uint32_t, std::map<uint32_t, VkDescriptorSetLayoutBinding>>;

// Adds the descriptor records of `bindings` to `layout`; attachment records
// take no layout binding, and a later record replaces an earlier one at the
// same set and binding.
void add_layout_bindings(LayoutBindings& layout, std::span<const foundation::ResourceBinding> bindings);

// The Vulkan objects of one render pass: shader stages, one set layout and one
// descriptor buffer per descriptor set, the pipeline layout and the pipeline.
// Sets are numbered 0, 1, 2... without gaps: the set number is also the index
// of the set's descriptor buffer among those bound.
class PassPipeline {
 public:
  PassPipeline(foundation::IGpu* gpu, std::string_view name);

  // Loads "../shaders/<file_name>" (relative to the working directory) for one
  // stage. A stage keeps its first shader: a later one is loaded and released.
  void add_shader(const std::string& file_name, VkShaderStageFlagBits stage);

  // Builds the set layouts and descriptor buffers of the declared bindings and
  // writes every descriptor once.
  void create_descriptor_buffers(std::span<const foundation::ResourceBinding> image_bindings,
                                 std::span<const foundation::ResourceBinding> buffer_bindings,
                                 std::span<const foundation::ResourceBinding> image_array_bindings,
                                 std::span<const foundation::ResourceBinding> acceleration_structure_bindings);
  void create_descriptor_set_layouts(LayoutBindings&& layout_bindings);
  // A range of size 0 gives a layout without push constants.
  void create_pipeline_layout(const VkPushConstantRange& range);
  void create_compute_pipeline();

  // Graphics passes: `info` comes from GraphicsPipelineBuilder::build_create_info.
  void create_graphics_pipeline(VkGraphicsPipelineCreateInfo& info,
                                const std::vector<VkShaderStageFlagBits>& required_stages);
  // Takes the rendering formats from the VkPipelineRenderingCreateInfo in the chain of `info`.
  void copy_rendering_formats(const VkGraphicsPipelineCreateInfo& info);
  // Starts dynamic rendering on the attachments in their tracked layouts and
  // sets viewport and scissor to their extent. Records nothing when it throws.
  void begin_rendering(VkCommandBuffer cmd,
                       const std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>>& color_attachments,
                       const std::shared_ptr<foundation::ImageInstance>& depth_attachment,
                       const std::optional<VkClearValue>& color_clear_value,
                       const std::optional<VkClearDepthStencilValue>& depth_clear_value);

  // Binds the descriptor buffers, after rewriting the material image array if
  // the number of materials has changed.
  void bind_descriptors(VkCommandBuffer cmd, VkPipelineBindPoint bind_point);

  // Destroys every Vulkan object this pipeline made; the device must be idle.
  void cleanup();

  VkPipeline pipeline() const { return pipeline_; }
  VkPipelineLayout pipeline_layout() const { return pipeline_layout_; }
  VkPipelineBindPoint bind_point() const { return bind_point_; }
  void set_bind_point(VkPipelineBindPoint bind_point) { bind_point_ = bind_point; }
  const std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>>& descriptor_buffers() const {
    return descriptor_buffers_;
  }
  const std::map<uint32_t, VkDescriptorSetLayout>& descriptor_set_layouts() const { return descriptor_set_layouts_; }
  const LayoutBindings& layout_bindings() const { return layout_bindings_; }
  uint32_t color_attachment_count() const { return color_attachment_count_; }
  VkFormat depth_attachment_format() const { return depth_attachment_format_; }
  VkFormat stencil_attachment_format() const { return stencil_attachment_format_; }

 private:
  // The structure address last written for an acceleration-structure binding,
  // so that a rebuilt structure is written again.
  struct WrittenAccelerationStructure {
    foundation::ResourceBinding binding;
    VkDeviceAddress address = 0;
  };

  void write_material_images(foundation::DescriptorBufferInstance& buffer, const foundation::ResourceBinding& binding);
  void write_acceleration_structure(foundation::DescriptorBufferInstance& buffer,
                                    WrittenAccelerationStructure& written);
  void refresh_acceleration_structures();
  void destroy_shader_modules();

  foundation::IGpu* gpu_;
  std::string_view name_;
  LayoutBindings layout_bindings_;
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> descriptor_buffers_;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  std::map<uint32_t, VkDescriptorSetLayout> descriptor_set_layouts_;
  std::unordered_map<VkShaderStageFlagBits, VkPipelineShaderStageCreateInfo> shader_stages_;
  std::unordered_map<VkShaderStageFlagBits, VkShaderModule> shader_modules_;
  std::optional<foundation::ResourceBinding> image_array_binding_;
  size_t written_material_count_ = 0;  // materials whose images this pass last wrote at a bind
  VkPipelineBindPoint bind_point_ = VK_PIPELINE_BIND_POINT_COMPUTE;
  uint32_t color_attachment_count_ = 0;
  VkFormat depth_attachment_format_ = VK_FORMAT_UNDEFINED;
  VkFormat stencil_attachment_format_ = VK_FORMAT_UNDEFINED;
  std::vector<WrittenAccelerationStructure> acceleration_structures_;
};

}  // namespace velmora::graphics
