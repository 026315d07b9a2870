/*
 * Turns the resource bindings of a render pass into Vulkan barriers. For each binding the visitor
 * takes the source half of a barrier from the stage, access and layout recorded on the resource,
 * derives the destination half from the coming use, and writes that back as the new record. The
 * record therefore follows recording order, and passes have to be synchronised in the order in
 * which their commands will execute. The barriers of one pass are gathered first and then issued
 * in a single command.
 */
#include "graphics/render/synchronization_manager.hpp"

#include <stdexcept>

namespace velmora::graphics {

using foundation::ResourceUsage;
using Visitor = SynchronizationManager::SynchronizationVisitor;

namespace {

// Translates shader stages into the matching pipeline stages, one table row at a time. VERTEX |
// FRAGMENT gives the vertex and the fragment shader stage together. The ray tracing shader kinds
// share one row, since Vulkan has a single pipeline stage for them.
VkPipelineStageFlags2 buffer_destination_stage(VkShaderStageFlags stages) {
  struct StageMapping {
    VkShaderStageFlags shader;
    VkPipelineStageFlags2 pipeline;
  };
  static constexpr StageMapping kMappings[] = {
      {VK_SHADER_STAGE_VERTEX_BIT, VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT},
      {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_PIPELINE_STAGE_2_TESSELLATION_CONTROL_SHADER_BIT},
      {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, VK_PIPELINE_STAGE_2_TESSELLATION_EVALUATION_SHADER_BIT},
      {VK_SHADER_STAGE_GEOMETRY_BIT, VK_PIPELINE_STAGE_2_GEOMETRY_SHADER_BIT},
      {VK_SHADER_STAGE_FRAGMENT_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT},
      {VK_SHADER_STAGE_COMPUTE_BIT, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
      {VK_SHADER_STAGE_TASK_BIT_EXT, VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT},
      {VK_SHADER_STAGE_MESH_BIT_EXT, VK_PIPELINE_STAGE_2_MESH_SHADER_BIT_EXT},
      {VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
           VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR,
       VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR},
  };
  VkPipelineStageFlags2 result = 0;
  for (const StageMapping& mapping : kMappings) {
    if ((stages & mapping.shader) != 0) result |= mapping.pipeline;
  }
  // Stages that match no row, an empty mask included, wait at all commands, so the barrier does
  // not end up with an empty destination.
  return result != 0 ? result : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
}

struct ImageTarget {
  VkImageLayout layout;
  VkAccessFlags2 access;
};

// Chooses the layout and the access for the coming use. A binding in the fragment stage alone is
// treated as an attachment when written and as a sampled texture when read; a binding with other
// stages is treated as a storage image when written, and by its descriptor type when read. Texture
// types other than colour and depth throw.
ImageTarget image_target(foundation::TextureType texture_type, bool fragment_only, ResourceUsage usage,
                         VkDescriptorType type) {
  const bool write = usage == ResourceUsage::Write;
  if (texture_type != foundation::TextureType::Color && texture_type != foundation::TextureType::Depth) {
    throw std::runtime_error("Unsupported TextureType for image!");
  }
  // Only attachments are bound for writing in the fragment stage alone.
  if (fragment_only && texture_type == foundation::TextureType::Color) {
    return write ? ImageTarget{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT}
                 : ImageTarget{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT};
  }
  // Only depth textures get here, as other types have thrown and colour has returned above.
  if (fragment_only) {
    // Depth testing reads the attachment as well as writing it, so both accesses are named.
    return write ? ImageTarget{VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                               VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                   VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT}
                 : ImageTarget{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT};
  }
  if (write) {
    return {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT};
  }
  // Storage images are accessed in the GENERAL layout even when only read; other descriptor types
  // are taken as sampled.
  if (type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) return {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_2_SHADER_STORAGE_READ_BIT};
  return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT};
}

VkPipelineStageFlags2 image_destination_stage(VkShaderStageFlags stages) {
  // Attachment writes happen in fixed-function stages outside the fragment shader, so the fragment
  // shader stage alone would not cover the access that image_target() gives for them.
  if (stages == VK_SHADER_STAGE_FRAGMENT_BIT) return VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT;
  if (stages == VK_SHADER_STAGE_COMPUTE_BIT) return VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  // Both tests above compare the whole mask, so a combination such as VERTEX | FRAGMENT ends here.
  return VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
}

}  // namespace

// Acceleration structures and the material image array take no barrier.
void Visitor::visit(foundation::AccelerationStructureInstance&, ResourceUsage, VkShaderStageFlags, VkDescriptorType) {}
void Visitor::visit(foundation::ImageArrayInstance&, ResourceUsage, VkShaderStageFlags, VkDescriptorType) {}

// Adds a barrier even when layout and access stay the same, so two equal reads in a row give two
// barriers.
void Visitor::visit(foundation::ImageInstance& image, ResourceUsage usage, VkShaderStageFlags stages,
                    VkDescriptorType type) {
  const ImageTarget target =
      image_target(image.image_template.texture_type, stages == VK_SHADER_STAGE_FRAGMENT_BIT, usage, type);
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = image.current_stage;
  barrier.srcAccessMask = image.current_access;
  barrier.dstStageMask = image_destination_stage(stages);
  barrier.dstAccessMask = target.access;
  barrier.oldLayout = image.current_layout;
  barrier.newLayout = target.layout;
  // Equal family indices mean that no queue family ownership transfer takes place.
  barrier.srcQueueFamilyIndex = 0;
  barrier.dstQueueFamilyIndex = 0;
  barrier.image = image.image.image_handle;
  // Covers all mip levels and array layers, which is why one tracked layout per image is enough.
  barrier.subresourceRange = {image.image_template.aspect_flags, 0, VK_REMAINING_MIP_LEVELS, 0,
                              VK_REMAINING_ARRAY_LAYERS};
  image_barriers.push_back(barrier);

  // From here on the record describes the image as it will be once the barrier has executed, and
  // the next visit takes its source half from it.
  image.current_layout = barrier.newLayout;
  image.current_access = barrier.dstAccessMask;
  image.current_stage = barrier.dstStageMask;
}

void Visitor::visit(foundation::BufferInstance& buffer, ResourceUsage usage, VkShaderStageFlags stages,
                    VkDescriptorType) {
  VkBufferMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  barrier.srcStageMask = buffer.current_stage;
  barrier.srcAccessMask = buffer.current_access;
  barrier.dstStageMask = buffer_destination_stage(stages);
  // The descriptor type is not consulted for buffers, so a read names both uniform and storage
  // access.
  barrier.dstAccessMask = usage == ResourceUsage::Write
                              ? VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT
                              : VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
  barrier.srcQueueFamilyIndex = 0;
  barrier.dstQueueFamilyIndex = 0;
  barrier.buffer = buffer.buffer.buffer_handle;
  barrier.offset = 0;
  // The barrier spans the whole buffer, matching the single state tracked for it.
  barrier.size = VK_WHOLE_SIZE;
  buffer_barriers.push_back(barrier);

  buffer.current_access = barrier.dstAccessMask;
  buffer.current_stage = barrier.dstStageMask;
}

// Call this before the pass records its own commands into `cmd`, since the barriers only guard
// what comes after them. The tracked states change during this call, not when the GPU executes it.
void SynchronizationManager::synchronize_resources(const std::shared_ptr<FrameGraphNode>& node, VkCommandBuffer cmd) {
  RenderPass& pass = *node->render_pass;
  const auto reads = pass.get_resources(ResourceUsage::Read);
  const auto writes = pass.get_resources(ResourceUsage::Write);

  SynchronizationVisitor visitor(cmd);
  // Reads are visited before writes, so a resource bound both ways is left recorded in its write
  // state.
  for (const auto& binding : reads) {
    binding.resource->accept(visitor, ResourceUsage::Read, binding.stage_flags, binding.descriptor_type);
  }
  for (const auto& binding : writes) {
    binding.resource->accept(visitor, ResourceUsage::Write, binding.stage_flags, binding.descriptor_type);
  }

  // Points into the visitor's vectors, so nothing may be added to them between here and the
  // command.
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.dependencyFlags = 0;
  dependency.bufferMemoryBarrierCount = static_cast<uint32_t>(visitor.buffer_barriers.size());
  dependency.pBufferMemoryBarriers = visitor.buffer_barriers.data();
  dependency.imageMemoryBarrierCount = static_cast<uint32_t>(visitor.image_barriers.size());
  dependency.pImageMemoryBarriers = visitor.image_barriers.data();
  vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace velmora::graphics
