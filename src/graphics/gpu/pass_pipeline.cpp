/*
 * Turns the declared resource bindings of a pass into set layouts, filled descriptor buffers, a
 * pipeline layout and a compute pipeline, and binds the descriptors while commands are recorded.
 * The steps build on each other: set layouts come before the pipeline layout, and the pipeline
 * needs that layout and the shader stages, whose modules are destroyed once it exists. Each bind
 * first compares the material count and the acceleration structure addresses with those last
 * written, and rewrites the descriptors that fell behind. Set numbers key the shared maps, whose
 * ascending order also fixes positions in the arrays given to Vulkan.
 */
#include "graphics/gpu/pass_pipeline.hpp"

#include <algorithm>
#include <stdexcept>

#include "foundation/material.hpp"
#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/gpu/shader_module.hpp"
#include "foundation/vk_check.hpp"

namespace velmora::graphics {

using foundation::vk_check;

using foundation::DescriptorBufferInstance;
using foundation::ResourceBinding;

namespace {

// Gives debug names such as "Shadow Set 1 Descriptor Buffer" for pass "Shadow", set 1.
std::string set_object_name(std::string_view pass, uint32_t set, std::string_view what) {
  return std::string(pass) + " Set " + std::to_string(set) + " " + std::string(what);
}

// The layout in which the barrier rules leave an image read through this binding.
VkImageLayout descriptor_image_layout(const ResourceBinding& binding, const foundation::ImageInstance& image) {
  // Tested first, so a depth image bound as a storage image gets GENERAL too.
  if (binding.descriptor_type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) return VK_IMAGE_LAYOUT_GENERAL;
  // The stage flags are compared for equality, not tested for a bit: a depth image read by the
  // fragment stage alone gets the depth layout, while one read by fragment and compute falls
  // through to SHADER_READ_ONLY_OPTIMAL. This has to stay in step with the barriers, since a
  // descriptor must name the layout the image is in when it is read.
  if (image.image_template.texture_type == foundation::TextureType::Depth &&
      binding.stage_flags == VK_SHADER_STAGE_FRAGMENT_BIT) {
    return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
  }
  return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// MAX_ENUM is no real descriptor type; here it marks a record that names an attachment, which must
// not reach a set layout or a descriptor write.
bool is_attachment(const ResourceBinding& binding) { return binding.descriptor_type == VK_DESCRIPTOR_TYPE_MAX_ENUM; }

}  // namespace

void add_layout_bindings(LayoutBindings& layout, std::span<const ResourceBinding> bindings) {
  for (const ResourceBinding& binding : bindings) {
    if (is_attachment(binding)) continue;
    // Indexing creates the set's entry on demand. A set holding nothing but attachments therefore
    // gets no entry, and later no set layout and no descriptor buffer.
    layout[binding.set][binding.binding] = VkDescriptorSetLayoutBinding{
        binding.binding, binding.descriptor_type, binding.descriptor_count, binding.stage_flags, nullptr};
  }
}

// The name is kept as a view, so its characters must outlive this object; the debug names are
// built from it later.
PassPipeline::PassPipeline(foundation::IGpu* gpu, std::string_view name) : gpu_(gpu), name_(name) {}

void PassPipeline::add_shader(const std::string& file_name, VkShaderStageFlagBits stage) {
  const auto path = std::filesystem::current_path() / "../shaders/" / file_name;
  const VkShaderModule module = load_shader_module(path, gpu_->getDevice());
  if (!shader_modules_.emplace(stage, module).second) {
    // The stage keeps its first module; the one just made is nobody's.
    vkDestroyShaderModule(gpu_->getDevice(), module, nullptr);
    return;
  }
  gpu_->setDebugName(file_name, VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(module));

  VkPipelineShaderStageCreateInfo stage_info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stage_info.stage = stage;
  stage_info.module = module;
  // A string literal lives for the whole program, so the copy of this struct kept in the map stays
  // valid.
  stage_info.pName = "main";
  shader_stages_.emplace(stage, stage_info);
}

// Works in two passes: all four lists are merged into one layout first, because a set may mix
// kinds of resources and its buffer needs the finished set layout. Then each set's buffer is made
// and filled by scanning the lists for records of that set.
void PassPipeline::create_descriptor_buffers(std::span<const ResourceBinding> image_bindings,
                                             std::span<const ResourceBinding> buffer_bindings,
                                             std::span<const ResourceBinding> image_array_bindings,
                                             std::span<const ResourceBinding> acceleration_structure_bindings) {
  LayoutBindings layout;
  add_layout_bindings(layout, image_bindings);
  add_layout_bindings(layout, buffer_bindings);
  add_layout_bindings(layout, image_array_bindings);
  add_layout_bindings(layout, acceleration_structure_bindings);
  create_descriptor_set_layouts(std::move(layout));

  // Reads the member, not the local, which was moved from just above.
  for (const auto& [set, bindings] : layout_bindings_) {
    std::vector<VkDescriptorSetLayoutBinding> set_bindings;
    for (const auto& [number, binding] : bindings) set_bindings.push_back(binding);
    auto buffer = std::make_shared<DescriptorBufferInstance>(
        gpu_, set_object_name(name_, set, "Descriptor Buffer"), descriptor_set_layouts_.at(set), set_bindings);

    for (const ResourceBinding& binding : image_bindings) {
      if (binding.set != set || is_attachment(binding)) continue;
      // The cast is unchecked: a descriptor record in this list must hold an ImageInstance, and
      // the other lists must likewise hold the type they are cast to.
      const auto& image = static_cast<const foundation::ImageInstance&>(*binding.resource);
      // A record without a sampler passes a null handle, which suits types such as storage images
      // that use none.
      const VkDescriptorImageInfo info{binding.sampler.value_or(VK_NULL_HANDLE), image.image.image_view,
                                       descriptor_image_layout(binding, image)};
      buffer->write_descriptors(binding.binding, binding.descriptor_type, {info});
    }
    for (const ResourceBinding& binding : image_array_bindings) {
      if (binding.set != set) continue;
      write_material_images(*buffer, binding);
      // Remembered so that bind_descriptors can rewrite the array when the material count changes.
      image_array_binding_ = binding;
    }
    for (const ResourceBinding& binding : buffer_bindings) {
      if (binding.set != set) continue;
      const auto& instance = static_cast<const foundation::BufferInstance&>(*binding.resource);
      // The descriptor covers the whole buffer, from its base address to the size in its template.
      buffer->write_buffer(binding.binding, binding.descriptor_type, instance.buffer.address,
                           instance.buffer_template.size);
    }
    for (const ResourceBinding& binding : acceleration_structure_bindings) {
      if (binding.set != set) continue;
      // The record starts at address 0, so a structure that already exists is written now and one
      // built later is picked up at a bind. The reference is used only during this call, so later
      // growth of the vector does not matter.
      write_acceleration_structure(*buffer,
                                   acceleration_structures_.emplace_back(WrittenAccelerationStructure{binding, 0}));
    }
    buffer->update();
    descriptor_buffers_[set] = std::move(buffer);
  }
}

// Flattens the materials into one array, five textures each in the fixed order below: material m
// puts its albedo at element 5m and its normal map at 5m + 2. Shaders index by this order, so
// changing it means changing them. Each slot must have an image, as the pointer is followed
// without a check.
void PassPipeline::write_material_images(DescriptorBufferInstance& buffer, const ResourceBinding& binding) {
  const auto& array = static_cast<const foundation::ImageArrayInstance&>(*binding.resource);
  const std::vector<foundation::Material> materials = array.material_source();

  // Never write past the array: elements beyond its capacity belong to no descriptor.
  const size_t capacity = std::min<uint64_t>(array.max_count, binding.descriptor_count);
  std::vector<VkDescriptorImageInfo> infos;
  infos.reserve(std::min<size_t>(capacity, materials.size() * foundation::kTexturesPerMaterial));
  for (const foundation::Material& material : materials) {
    const foundation::MaterialConfig& config = material.config;
    for (const foundation::MaterialTexture* slot :
         {&config.albedo_texture, &config.metal_rough_texture, &config.normal_texture, &config.emissive_texture,
          &config.occlusion_texture}) {
      // Leaves only the inner loop; later materials then stop at once. With a capacity of 12, two
      // materials fill 10 elements and the third adds just its albedo and metal-rough textures.
      if (infos.size() == capacity) break;
      infos.push_back({slot->sampler, slot->image->image.image_view, VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL});
    }
  }
  buffer.write_descriptors(binding.binding, binding.descriptor_type, infos);
}

namespace {

// Returns 0 when no structure has been built, which the callers use as the "nothing to write"
// value.
VkDeviceAddress current_structure_address(const ResourceBinding& binding) {
  const auto& instance = static_cast<const foundation::AccelerationStructureInstance&>(*binding.resource);
  return instance.acceleration_structure ? instance.acceleration_structure->address : 0;
}

}  // namespace

void PassPipeline::write_acceleration_structure(DescriptorBufferInstance& buffer,
                                                WrittenAccelerationStructure& written) {
  // With no structure built yet nothing is written: a structure that does not
  // exist has no address to name, and the shader must not reach the binding.
  const VkDeviceAddress address = current_structure_address(written.binding);
  if (address != 0 && address != written.address) {
    buffer.write_acceleration_structure(written.binding.binding, address);
  }
  // Stored even when it is 0, so that a structure appearing afterwards counts as a change and is
  // written.
  written.address = address;
}

void PassPipeline::refresh_acceleration_structures() {
  for (auto& written : acceleration_structures_) {
    // Unchanged bindings are skipped, so a bind with no rebuilt structure writes and updates
    // nothing here.
    if (current_structure_address(written.binding) == written.address) continue;
    DescriptorBufferInstance& buffer = *descriptor_buffers_.at(written.binding.set);
    write_acceleration_structure(buffer, written);
    buffer.update();
  }
}

void PassPipeline::create_descriptor_set_layouts(LayoutBindings&& layout_bindings) {
  layout_bindings_ = std::move(layout_bindings);
  for (const auto& [set, bindings] : layout_bindings_) {
    std::vector<VkDescriptorSetLayoutBinding> list;
    for (const auto& [number, binding] : bindings) list.push_back(binding);

    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Required for sets whose descriptors live in descriptor buffers; the compute pipeline is
    // created with the matching flag.
    info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
    info.bindingCount = static_cast<uint32_t>(list.size());
    info.pBindings = list.data();
    VkDescriptorSetLayout descriptor_set_layout = VK_NULL_HANDLE;
    vk_check(vkCreateDescriptorSetLayout(gpu_->getDevice(), &info, nullptr, &descriptor_set_layout),
             "vkCreateDescriptorSetLayout(gpu_->getDevice(), &info, nullptr, &descriptor_set_layout)");
    gpu_->setDebugName(set_object_name(name_, set, "Descriptor Set Layout"), VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT,
                       reinterpret_cast<uint64_t>(descriptor_set_layout));
    descriptor_set_layouts_[set] = descriptor_set_layout;
  }
}

void PassPipeline::create_pipeline_layout(const VkPushConstantRange& range) {
  std::vector<VkDescriptorSetLayout> layouts;
  // The position in this list is the set number Vulkan assigns. With sets 0 and 1 the two agree;
  // with sets 0 and 2, set 2 would land at position 1.
  for (const auto& [set, layout] : descriptor_set_layouts_) layouts.push_back(layout);

  VkPipelineLayoutCreateInfo pipeline_layout_create_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pipeline_layout_create_info.setLayoutCount = static_cast<uint32_t>(layouts.size());
  pipeline_layout_create_info.pSetLayouts = layouts.data();
  // Vulkan does not allow a push constant range of size 0, so an empty one is left out entirely.
  if (range.size != 0) {
    pipeline_layout_create_info.pushConstantRangeCount = 1;
    pipeline_layout_create_info.pPushConstantRanges = &range;
  }
  vk_check(vkCreatePipelineLayout(gpu_->getDevice(), &pipeline_layout_create_info, nullptr, &pipeline_layout_),
           "vkCreatePipelineLayout(gpu_->getDevice(), &pipeline_layout_create_info, nullptr, &pipeline_layout_)");
  gpu_->setDebugName(std::string(name_) + " Pipeline Layout", VK_OBJECT_TYPE_PIPELINE_LAYOUT,
                     reinterpret_cast<uint64_t>(pipeline_layout_));
}

void PassPipeline::create_compute_pipeline() {
  // Checked before anything is created, so a missing compute shader throws with the object
  // unchanged.
  const auto stage = shader_stages_.find(VK_SHADER_STAGE_COMPUTE_BIT);
  if (stage == shader_stages_.end()) throw std::runtime_error("Missing shader stage");

  VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  pipeline_info.flags = VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  pipeline_info.stage = stage->second;
  // Must exist already: create_pipeline_layout has to run before this.
  pipeline_info.layout = pipeline_layout_;
  vk_check(vkCreateComputePipelines(gpu_->getDevice(), VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline_),
           "vkCreateComputePipelines(gpu_->getDevice(), VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline_)");
  gpu_->setDebugName(std::string(name_) + " - Compute Pipeline", VK_OBJECT_TYPE_PIPELINE,
                     reinterpret_cast<uint64_t>(pipeline_));
  // Vulkan needs the modules only while the pipeline is being created. The stage records still
  // hold the old handles, so no further pipeline can be built from them.
  destroy_shader_modules();
}

void PassPipeline::destroy_shader_modules() {
  // The maps keep the handles; nothing reads them again.
  for (auto& [stage, module] : shader_modules_) {
    if (module != VK_NULL_HANDLE) vkDestroyShaderModule(gpu_->getDevice(), module, nullptr);
    // Nulling the handle lets cleanup call this again after pipeline creation without destroying a
    // module twice.
    module = VK_NULL_HANDLE;
  }
}

// Descriptors are brought up to date first, then the buffers are bound, and last each set is
// pointed at its buffer, since the offsets refer to the buffers bound before them. The pipeline
// layout must exist by then.
void PassPipeline::bind_descriptors(VkCommandBuffer cmd, VkPipelineBindPoint bind_point) {
  if (image_array_binding_) {
    auto& array = static_cast<foundation::ImageArrayInstance&>(*image_array_binding_->resource);
    const size_t material_count = array.material_source().size();
    // Each pass holding the array keeps its own count: the array is shared,
    // and a count another pass has already caught up must not stop this
    // pass's descriptors from following the new materials.
    if (material_count != written_material_count_) {
      written_material_count_ = material_count;
      array.count = material_count;
      DescriptorBufferInstance& buffer = *descriptor_buffers_.at(image_array_binding_->set);
      write_material_images(buffer, *image_array_binding_);
      buffer.update();
    }
  }
  refresh_acceleration_structures();

  // Binding zero buffers is invalid: a pass without descriptor sets binds none.
  if (descriptor_buffers_.empty()) return;
  std::vector<VkDescriptorBufferBindingInfoEXT> infos;
  for (const auto& [set, buffer] : descriptor_buffers_) {
    VkDescriptorBufferBindingInfoEXT info{VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT};
    info.address = buffer->address();
    info.usage = buffer->usage();
    infos.push_back(info);
  }
  vkCmdBindDescriptorBuffersEXT(cmd, static_cast<uint32_t>(infos.size()), infos.data());
  for (const auto& [set, buffer] : descriptor_buffers_) {
    // The infos were pushed in ascending set order, so buffer 1 in the bound list is the one for
    // set 1.
    const uint32_t buffer_index = set;
    // Each buffer holds a single set, which starts at its beginning.
    const VkDeviceSize offset = 0;
    vkCmdSetDescriptorBufferOffsetsEXT(cmd, bind_point, pipeline_layout_, set, 1, &buffer_index, &offset);
  }
}

// Handles are nulled and the maps cleared at the end, so a second call finds none of these objects
// to destroy.
void PassPipeline::cleanup() {
  const VkDevice device = gpu_->getDevice();
  destroy_shader_modules();
  if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline_, nullptr);
  if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  for (auto& [set, layout] : descriptor_set_layouts_) vkDestroyDescriptorSetLayout(device, layout, nullptr);
  for (auto& [set, buffer] : descriptor_buffers_) buffer->cleanup();
  pipeline_ = VK_NULL_HANDLE;
  pipeline_layout_ = VK_NULL_HANDLE;
  descriptor_set_layouts_.clear();
  descriptor_buffers_.clear();
}

}  // namespace velmora::graphics
