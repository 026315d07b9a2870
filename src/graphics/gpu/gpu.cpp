/*
 * Brings up Vulkan from instance to memory allocator, tears it down again, and runs one-off
 * command buffers on the graphics queue. init() fills the handles in order of dependence, each
 * step using the ones before it, and throws when a step it checks fails. The ray tracing setting
 * is carried through features, extensions and property queries alike. cleanup() releases the
 * objects and clears their handles. immediateSubmit() reuses one fence and one command buffer made
 * at the end of init(), so its calls must not overlap.
 */
#include "graphics/gpu/gpu.hpp"

#include <fmt/core.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/engine_config.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/device_builder.hpp"
#include "graphics/gpu/instance_builder.hpp"
#include "graphics/gpu/memory_barrier.hpp"
#include "graphics/gpu/physical_device_selector.hpp"
#include "graphics/gpu/presentation_lost.hpp"

namespace velmora::graphics {

using foundation::vk_check;

namespace {

// Attaches a readable name to a Vulkan handle for debug messages and tools. An empty name throws,
// while the result of the Vulkan call is not checked, so a failed naming goes unreported. The
// device must already exist.
void name_object(VkDevice device, std::string_view name, VkObjectType type, uint64_t handle) {
  if (name.empty()) {
    throw std::runtime_error("Name cannot be empty!");
  }
  const std::string terminated(name);  // a view need not end in NUL
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = terminated.c_str();
  vkSetDebugUtilsObjectNameEXT(device, &info);
}

}  // namespace

// Vulkan recognises each output structure by its sType, so these are set once here. init() links
// the structures together when it knows whether ray tracing is wanted.
Gpu::Gpu() {
  physical_device_properties2_.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  descriptor_buffer_properties_.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_PROPERTIES_EXT;
  acceleration_structure_properties_.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR;
}

// The order matters throughout: the loader comes before the instance, the instance before the
// surface, and the surface before device selection, which takes it as an input. Handles are stored
// as soon as they exist, so cleanup() can release what was made if a later step throws.
void Gpu::init(foundation::IWindowSurface* window) {
  using foundation::EngineConfig;
  const EngineConfig& config = EngineConfig::get();
  // Read once, so that the features, extensions and property chain below all follow the same
  // choice.
  const bool ray_tracing = config.enableVulkanRayTracing;

  // volk supplies the Vulkan entry points as function pointers. This call finds the loader and the
  // few functions that work without an instance; the others are loaded in two more steps below.
  volkInitialize();

  bootstrap::InstanceBuilder instance_builder;
  instance_builder.set_app_name("Velmora Application")
      .request_validation_layers(config.useValidationLayers)
      .enable_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)
      .use_default_debug_messenger()
      .set_debug_callback_user_data_pointer(debug_message_sink_)
      .require_api_version(1, 3, 0);
  for (auto& extension : window->surface_instance_extensions()) {
    instance_builder.enable_extension(std::move(extension));
  }
  auto instance = instance_builder.build();
  if (!instance) {
    throw std::runtime_error(fmt::format("Could not create a Vulkan instance: {}", instance.message()));
  }
  instance_ = instance.value().instance;
  debug_messenger_ = instance.value().debug_messenger;
  // Loads the functions that need an instance, among them the ones used for physical devices and
  // surfaces.
  volkLoadInstance(instance_);

  surface_ = window->create_surface(instance_);

  VkPhysicalDeviceFeatures features{};
  features.fillModeNonSolid = VK_TRUE;
  features.samplerAnisotropy = VK_TRUE;
  features.shaderInt16 = VK_TRUE;

  VkPhysicalDeviceVulkan11Features features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  features11.storageBuffer16BitAccess = VK_TRUE;
  features11.uniformAndStorageBuffer16BitAccess = VK_TRUE;
  features11.multiview = VK_TRUE;
  features11.shaderDrawParameters = VK_TRUE;

  VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  features12.storageBuffer8BitAccess = VK_TRUE;
  features12.uniformAndStorageBuffer8BitAccess = VK_TRUE;
  features12.shaderFloat16 = VK_TRUE;
  features12.shaderInt8 = VK_TRUE;
  features12.descriptorIndexing = VK_TRUE;
  features12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
  features12.shaderStorageBufferArrayNonUniformIndexing = VK_TRUE;
  features12.descriptorBindingVariableDescriptorCount = VK_TRUE;
  features12.runtimeDescriptorArray = VK_TRUE;
  features12.timelineSemaphore = VK_TRUE;
  // The allocator is created with the buffer device address flag further down, which is valid only
  // with this feature enabled. Descriptor buffers and acceleration structures are also addressed
  // this way.
  features12.bufferDeviceAddress = VK_TRUE;

  VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // immediateSubmit() submits through vkQueueSubmit2, which needs this feature.
  features13.synchronization2 = VK_TRUE;
  features13.dynamicRendering = VK_TRUE;
  features13.maintenance4 = VK_TRUE;

  VkPhysicalDeviceDescriptorBufferFeaturesEXT descriptor_buffer_features{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT};
  descriptor_buffer_features.descriptorBuffer = VK_TRUE;

  VkPhysicalDeviceMeshShaderFeaturesEXT mesh_shader_features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
  mesh_shader_features.taskShader = VK_TRUE;
  mesh_shader_features.meshShader = VK_TRUE;

  // The two ray tracing structures are filled in either case but reach the selector only when ray
  // tracing is on.
  VkPhysicalDeviceRayQueryFeaturesKHR ray_query_features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
  ray_query_features.rayQuery = VK_TRUE;

  VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration_structure_features{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
  acceleration_structure_features.accelerationStructure = VK_TRUE;

  if (ray_tracing) {
    fmt::print("RayTracing features enabled.\n");
  }

  // Fragment shading rate and the two mesh-shader extras are enabled below only
  // where the selected device offers them; nothing depends on them.
  std::vector<const char*> extensions = {VK_EXT_MESH_SHADER_EXTENSION_NAME, VK_EXT_DESCRIPTOR_BUFFER_EXTENSION_NAME};
  if (ray_tracing) {
    // The acceleration structure extension depends on deferred host operations, so that one has to
    // be listed as well.
    extensions.insert(extensions.end(),
                      {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
                       VK_KHR_RAY_QUERY_EXTENSION_NAME, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME});
  }

  bootstrap::PhysicalDeviceSelector selector(instance.value());
  selector.set_minimum_version(1, 3)
      .set_required_features(features)
      .set_required_features_11(features11)
      .set_required_features_12(features12)
      .set_required_features_13(features13)
      .add_required_extension_features(descriptor_buffer_features)
      .add_required_extension_features(mesh_shader_features);
  if (ray_tracing) {
    selector.add_required_extension_features(ray_query_features)
        .add_required_extension_features(acceleration_structure_features);
  }
  selector.add_required_extensions(extensions).set_surface(surface_);

  auto devices = selector.select_devices();
  if (!devices) {
    throw std::runtime_error(fmt::format("Could not select a Vulkan device: {}", devices.message()));
  }
  fmt::print("Number of devices: {}\n", devices.value().size());
  for (size_t i = 0; i < devices.value().size(); ++i) {
    fmt::print("Device {}: {}\n", i, devices.value()[i].name);
  }
  // The index counts within the selector's result, not among all devices of the machine. With two
  // devices in the list, 0 and 1 pass and 2 throws.
  if (config.physicalDeviceIndex >= devices.value().size()) {
    throw std::runtime_error("Requested Device Index is out of range.");
  }
  // A copy, so the optional features and extensions added below change this record and not the
  // list.
  bootstrap::PhysicalDevice selected = devices.value()[config.physicalDeviceIndex];
  fmt::print("Selected device {}: {}\n", config.physicalDeviceIndex, selected.name);

  VkPhysicalDeviceFragmentShadingRateFeaturesKHR shading_rate_features{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR};
  shading_rate_features.primitiveFragmentShadingRate = VK_TRUE;
  // The features are asked for only if the device has the extension. The extension itself is then
  // enabled only if the features were accepted, so the two go together.
  const bool shading_rate = selected.has_extension(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME) &&
                            selected.enable_extension_features_if_present(shading_rate_features);
  if (shading_rate) {
    selected.enable_extension_if_present(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME);
  }
  VkPhysicalDeviceMeshShaderFeaturesEXT mesh_extras{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
  // Valid only together with the multiview feature, which features11 requires above.
  mesh_extras.multiviewMeshShader = VK_TRUE;
  selected.enable_extension_features_if_present(mesh_extras);
  if (shading_rate) {
    // Starting again from an empty structure drops multiviewMeshShader, so this request holds a
    // single field and its outcome does not hang on the multiview one. Mesh shaders may use the
    // primitive rate only when primitiveFragmentShadingRate is enabled too, hence the condition.
    mesh_extras = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
    mesh_extras.primitiveFragmentShadingRateMeshShader = VK_TRUE;
    selected.enable_extension_features_if_present(mesh_extras);
  }

  // The editor overlay draws through a UNORM view of an sRGB swapchain's images.
  selected.enable_extension_if_present(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);

  // The name is still needed for the debug label after selected has been moved into the builder.
  const std::string device_name = selected.name;
  bootstrap::DeviceBuilder device_builder(std::move(selected));
  auto device = device_builder.build();
  if (!device) {
    throw std::runtime_error(fmt::format("Could not create a Vulkan device: {}", device.message()));
  }
  device_ = device.value().device;
  // Replaces volk's global device functions with ones fetched for this device, which skips the
  // loader's dispatch. From here on those globals serve this device only.
  volkLoadDevice(device_);
  physical_device_ = device.value().physical_device;
  vkGetPhysicalDeviceProperties(physical_device_, &physical_device_properties_);

  // One query fills the whole chain. Without ray tracing the acceleration structure record is left
  // out, and its limits stay zero. The links point at members of this object, so a copy returned
  // by getPhysicalDeviceProperties2() still refers to them through pNext and must not be followed
  // after this Gpu is gone.
  physical_device_properties2_.pNext = &descriptor_buffer_properties_;
  descriptor_buffer_properties_.pNext = ray_tracing ? &acceleration_structure_properties_ : nullptr;
  acceleration_structure_properties_.pNext = nullptr;
  vkGetPhysicalDeviceProperties2(physical_device_, &physical_device_properties2_);

  setDebugName("Main Device", VK_OBJECT_TYPE_DEVICE, reinterpret_cast<uint64_t>(device_));
  setDebugName(device_name, VK_OBJECT_TYPE_PHYSICAL_DEVICE, reinterpret_cast<uint64_t>(physical_device_));

  auto queue = device.value().get_queue(bootstrap::QueueType::graphics);
  if (!queue) {
    throw std::runtime_error(fmt::format("Could not get a graphics queue: {}", queue.message()));
  }
  graphics_queue_ = queue.value();
  // value() needs no check here: get_queue() has just succeeded, and it goes through the same
  // family lookup.
  graphics_queue_family_ = device.value().get_queue_index(bootstrap::QueueType::graphics).value();
  setDebugName("Graphics Queue", VK_OBJECT_TYPE_QUEUE, reinterpret_cast<uint64_t>(graphics_queue_));

  MemoryAllocatorCreateInfo allocator_info;
  allocator_info.flags = MEMORY_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
  allocator_info.physical_device = physical_device_;
  allocator_info.device = device_;
  allocator_info.instance = instance_;
  allocator_ = std::make_unique<MemoryAllocator>(allocator_info);

  VkFenceCreateInfo fence_create_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // Starts signalled, the same state that a completed immediateSubmit() leaves behind.
  fence_create_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  vk_check(vkCreateFence(getDevice(), &fence_create_info, nullptr, &immediate_submit_fence_),
           "vkCreateFence(getDevice(), &fence_create_info, nullptr, &immediate_submit_fence_)");

  VkCommandPoolCreateInfo commandPoolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Without this flag the command buffer could not be reset on its own, as immediateSubmit() does
  // on each call.
  commandPoolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // Command buffers may be submitted only to queues of their pool's family, so this has to match
  // graphics_queue_.
  commandPoolInfo.queueFamilyIndex = graphics_queue_family_;
  vk_check(vkCreateCommandPool(getDevice(), &commandPoolInfo, nullptr, &immediate_submit_command_pool_),
           "vkCreateCommandPool(getDevice(), &commandPoolInfo, nullptr, &immediate_submit_command_pool_)");

  VkCommandBufferAllocateInfo cmdAllocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cmdAllocInfo.commandPool = immediate_submit_command_pool_;
  cmdAllocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmdAllocInfo.commandBufferCount = 1;
  vk_check(vkAllocateCommandBuffers(getDevice(), &cmdAllocInfo, &immediate_submit_command_buffer_),
           "vkAllocateCommandBuffers(getDevice(), &cmdAllocInfo, &immediate_submit_command_buffer_)");
}

// The allocator goes first because its memory belongs to the device, and the surface and messenger
// go before the instance that made them. Swapchains on the surface must already be destroyed. The
// null checks allow for an init() that stopped early, and clearing the handles makes a second call
// skip the destruction already done.
void Gpu::cleanup() {
  allocator_.reset();
  if (device_ != VK_NULL_HANDLE) {
    if (immediate_submit_command_pool_ != VK_NULL_HANDLE) {
      // Destroying the pool also frees the command buffer allocated from it, which is why that
      // handle is only cleared below.
      vkDestroyCommandPool(device_, immediate_submit_command_pool_, nullptr);
    }
    if (immediate_submit_fence_ != VK_NULL_HANDLE) {
      vkDestroyFence(device_, immediate_submit_fence_, nullptr);
    }
    vkDestroyDevice(device_, nullptr);
  }
  immediate_submit_command_pool_ = VK_NULL_HANDLE;
  immediate_submit_command_buffer_ = VK_NULL_HANDLE;
  immediate_submit_fence_ = VK_NULL_HANDLE;
  device_ = VK_NULL_HANDLE;
  if (instance_ != VK_NULL_HANDLE) {
    if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    bootstrap::destroy_debug_messenger(instance_, debug_messenger_);
    vkDestroyInstance(instance_, nullptr);
  }
  surface_ = VK_NULL_HANDLE;
  debug_messenger_ = VK_NULL_HANDLE;
  instance_ = VK_NULL_HANDLE;
}

void Gpu::setDebugName(std::string_view name, VkObjectType type, uint64_t handle) {
  name_object(device_, name, type, handle);
}

// Records the commands that function adds, submits them and blocks until the device has finished,
// so resources used only by them can be released on return. The callback must neither begin nor
// end the buffer, nor call immediateSubmit() itself: the nested call would reset the buffer still
// being recorded.
void Gpu::immediateSubmit(std::function<void(VkCommandBuffer)> function) {
  // A fence must be unsignalled when it is submitted, and the previous call left it signalled.
  vk_check(vkResetFences(getDevice(), 1, &immediate_submit_fence_),
           "vkResetFences(getDevice(), 1, &immediate_submit_fence_)");
  // The buffer is no longer pending at this point, since the previous call waited for its fence.
  // Resetting a pending buffer is not allowed.
  vk_check(vkResetCommandBuffer(immediate_submit_command_buffer_, 0),
           "vkResetCommandBuffer(immediate_submit_command_buffer_, 0)");

  VkCommandBuffer cmd = immediate_submit_command_buffer_;
  VkCommandBufferBeginInfo cmdBeginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  cmdBeginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(cmd, &cmdBeginInfo), "vkBeginCommandBuffer(cmd, &cmdBeginInfo)");

  // A device may run submissions side by side: only a barrier orders this one
  // against the frame before it, which may still be reading what this one
  // rewrites (the camera record, geometry, acceleration structures); the host's
  // fence wait comes after the fact. So the work waits for everything earlier on
  // the queue, and its writes are made visible to everything later, whatever
  // barriers the frames around it record. The host waits for this submission
  // anyway: the device loses only the overlap with the frame's tail.
  record_full_barrier(cmd);
  // If this throws, nothing has been submitted, and the resets at the start of the next call
  // discard the partial recording.
  function(cmd);
  record_full_barrier(cmd);

  vk_check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer(cmd)");

  VkCommandBufferSubmitInfo command_buffer_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  command_buffer_info.commandBuffer = cmd;
  // Zero stands for every device of the group, which is the one device here.
  command_buffer_info.deviceMask = 0;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &command_buffer_info;
  // The scene systems submit from inside the main loop: a lost device ends it, not the program.
  check_presentation_result(vkQueueSubmit2(getGraphicsQueue(), 1, &submit, immediate_submit_fence_),
                            "vkQueueSubmit2(getGraphicsQueue(), 1, &submit, immediate_submit_fence_)");
  // The longest possible timeout, so in practice the wait ends with the work done or with an
  // error.
  check_presentation_result(vkWaitForFences(getDevice(), 1, &immediate_submit_fence_, VK_TRUE, UINT64_MAX),
                            "vkWaitForFences(getDevice(), 1, &immediate_submit_fence_, VK_TRUE, UINT64_MAX)");
}

}  // namespace velmora::graphics
