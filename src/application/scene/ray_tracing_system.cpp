// Building the bottom-level and top-level acceleration structures.
#include "application/scene/ray_tracing_system.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "application/scene/geometry_capacity.hpp"
#include "application/scene/scoped_buffer.hpp"
#include "application/scene/transform_system.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/repository.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {
namespace {

using foundation::AccelerationStructure;
using foundation::BufferTemplate;
using foundation::MemoryUsage;

// Keeps Vulkan acceleration structures in step with the scene, when ray tracing is enabled. A
// change in the mesh count rebuilds the bottom levels, one per buildable surface, and stores in
// each surface the index of its structure. The scene graph is then flattened into instance records
// that point at those structures by device address, so the bottom levels must exist before the
// instances are collected. The instance list is kept between updates, and comparing it with the
// new one decides whether the top level is left alone, built again in place or created anew.
constexpr VkDeviceSize kStructureAlignment = 256;

// Rounds up to the next multiple by integer division; a value already on a multiple is unchanged.
// With an alignment of 256, 300 becomes 555 / 256 = 2, times 256 = 512, while 256 stays 256.
// Vulkan requires structure offsets within a buffer to be multiples of 256.
VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

BufferTemplate buffer_template(const char* name, VkDeviceSize size, VkBufferUsageFlags usage, MemoryUsage memory) {
  return BufferTemplate(name, size, usage, memory, 0, 0, 0);
}

// The first three rows of translation × rotation × uniform scale.
VkTransformMatrixKHR instance_transform(const foundation::TransformComponent& world) {
  // The order matters: a point is scaled first, then rotated, then moved.
  const glm::mat4 model = glm::translate(glm::mat4(1.0f), world.position) * glm::toMat4(world.rotation) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(world.scale));
  VkTransformMatrixKHR transform{};
  for (int row = 0; row < 3; ++row) {
    // The indices are swapped because glm stores columns first and Vulkan's matrix stores rows
    // first. A translation of 5 along x sits in model[3][0] and ends up in matrix[0][3].
    for (int column = 0; column < 4; ++column) transform.matrix[row][column] = model[column][row];
  }
  return transform;
}

// Compares raw bytes, which works because collect_instances zero-initialises each record before
// filling it. Order counts as well: the same instances in another sequence are reported as
// different, which costs a build but gives no wrong result. The size test comes first so that
// memcmp never reads past the shorter list.
bool same_instances(const std::vector<VkAccelerationStructureInstanceKHR>& a,
                    const std::vector<VkAccelerationStructureInstanceKHR>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(VkAccelerationStructureInstanceKHR)) == 0);
}

// The top level's one geometry: the instance records, as an array of records.
VkAccelerationStructureGeometryKHR instance_geometry(VkDeviceAddress instances) {
  VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
  geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
  geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
  geometry.geometry.instances.arrayOfPointers = VK_FALSE;
  geometry.geometry.instances.data.deviceAddress = instances;
  return geometry;
}

// Used both to query sizes and to build, so that the flags and the geometry layout agree between
// the two; sizes queried with other settings would not be valid for the build. The result keeps a
// pointer to the geometry, which must outlive it. The destination and scratch addresses are left
// for build_tlas to fill in.
VkAccelerationStructureBuildGeometryInfoKHR top_level_build(const VkAccelerationStructureGeometryKHR& geometry) {
  VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
  info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
  info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
  info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
  info.geometryCount = 1;
  info.pGeometries = &geometry;
  return info;
}

VkDeviceAddress structure_address(VkDevice device, VkAccelerationStructureKHR structure) {
  VkAccelerationStructureDeviceAddressInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
  info.accelerationStructure = structure;
  return vkGetAccelerationStructureDeviceAddressKHR(device, &info);
}

}  // namespace

void RayTracingSystem::prepare() {
  if (!foundation::EngineConfig::get().enableVulkanRayTracing) return;
  // Written by the host at every build; the lighting pass binds it once, so it never moves.
  repository_->ray_tracing_buffers->traced_surface_buffer = resource_allocator_->create_buffer(
      BufferTemplate("Traced Surface Storage Buffer", foundation::kMaxTracedSurfaces * sizeof(foundation::TracedSurface),
                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::Auto,
                     foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
}

// Goes from cheap to costly: bottom levels if the mesh count changed, then the instance list, then
// the top level. An update in which nothing moved ends at the comparison, before any top-level GPU
// work.
void RayTracingSystem::update(float, const foundation::UserInput&, float) {
  if (!foundation::EngineConfig::get().enableVulkanRayTracing) return;
  // The camera system's immediate submission earlier in this update has drained
  // the queue, so the previous structures are no longer in use.
  const uint64_t mesh_count = repository_->meshes.size();
  // Taken before mesh_count_ is overwritten, since the decisions about the top level further down
  // still need to know.
  const bool geometry_changed = mesh_count != mesh_count_;
  if (geometry_changed) {
    build_blas();
    mesh_count_ = mesh_count;
  }

  // The scene graph is walked every update, as the mesh system walks it for
  // its draws: the transform system has cleared the dirty flags by now, camera
  // controllers move nodes without one, and the instances are cheap to compare
  // next to what a build costs.
  std::vector<VkAccelerationStructureInstanceKHR> instances = collect_scene_instances();
  if (!geometry_changed && same_instances(instances, instances_)) return;
  // New bottom levels or another instance count need a new structure; moves,
  // visibility swaps and material switches build again into the one there is.
  const bool in_place = repository_->tlas && !geometry_changed && instances.size() == instances_.size();
  instances_ = std::move(instances);
  if (!in_place) {
    // Runs even when the new list is empty, so a scene that has lost its last instance does not
    // keep a structure showing the old ones.
    destroy_tlas();
    if (instances_.empty()) return;  // nothing visible: no structure rather than a zero-size buffer
    create_tlas();
  }
  // Reached on both paths: a newly created structure has storage but no content until this build.
  build_tlas();
}

// Structures are destroyed before the buffer that holds their storage. The list is cleared and the
// pointer reset, so a second call finds nothing to do. The GPU must have finished with the
// structures by then.
void RayTracingSystem::destroy_blas() {
  auto& buffers = *repository_->ray_tracing_buffers;
  for (const auto& structure : buffers.blas) {
    if (structure->handle != VK_NULL_HANDLE) {
      vkDestroyAccelerationStructureKHR(gpu_->getDevice(), structure->handle, nullptr);
    }
  }
  buffers.blas.clear();
  if (buffers.blas_buffer) {
    resource_allocator_->destroy_buffer(buffers.blas_buffer);
    buffers.blas_buffer.reset();
  }
}

// Also releases the staging and scratch buffers, because they are sized for the same instance
// count as the structure. The null checks allow a call when there is no top level yet, as on the
// first build.
void RayTracingSystem::destroy_tlas() {
  if (repository_->tlas && repository_->tlas->handle != VK_NULL_HANDLE) {
    vkDestroyAccelerationStructureKHR(gpu_->getDevice(), repository_->tlas->handle, nullptr);
  }
  repository_->tlas.reset();
  for (auto* buffer : {&repository_->tlas_instance_buffer, &repository_->tlas_storage_buffer, &tlas_staging_buffer_,
                       &tlas_scratch_buffer_}) {
    if (*buffer) {
      resource_allocator_->destroy_buffer(*buffer);
      buffer->reset();
    }
  }
}

// Works in stages, because each needs the result of the one before: describe a geometry per
// surface, query the sizes, allocate one storage and one scratch buffer for the sum, create the
// structures at their offsets, and record all builds in one submission. The old structures are
// dropped first, so an early return leaves an empty list.
void RayTracingSystem::build_blas() {
  destroy_blas();
  auto& meshes = repository_->meshes;
  auto& mesh_buffers = *repository_->mesh_buffers;
  const VkDevice device = gpu_->getDevice();

  // One triangle geometry per surface, all reading the shared position and index buffers.
  struct SurfaceBuild {
    std::string name;
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    VkAccelerationStructureBuildRangeInfoKHR range{};
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
  };
  std::vector<SurfaceBuild> builds;
  std::vector<foundation::TracedSurface> traced_surfaces;
  // Only what the buffers hold is built: a surface past the cut of an array
  // that outgrew its buffer gets no structure, and no geometry reaches past
  // the last position in the buffer.
  const GeometryCapacity capacity = GeometryCapacity::of(mesh_buffers);
  const uint64_t positions = std::min<uint64_t>(repository_->vertex_positions.size(), capacity.vertex_positions);
  // Vulkan wants the highest index, not the count: 100 positions give 99. The zero case is kept
  // apart because the subtraction would wrap around.
  const uint32_t max_vertex = positions == 0 ? 0 : static_cast<uint32_t>(positions - 1);
  uint64_t surfaces = 0;
  for (auto& mesh : meshes) {
    for (size_t s = 0; s < mesh.surfaces.size(); ++s) {
      auto& surface = mesh.surfaces[s];
      ++surfaces;
      if (!is_buildable(surface, capacity)) {
        // This value is never below the size of the structure list, so the range test in
        // collect_instances skips the surface.
        surface.blas_index = UINT64_MAX;
        continue;
      }
      // Indices count buildable surfaces, not all surfaces, and match positions in the structure
      // list later on. If the second of three surfaces is cut, the indices are 0, UINT64_MAX and
      // 1.
      surface.blas_index = builds.size();
      SurfaceBuild& build = builds.emplace_back();
      build.name = fmt::format("{} (Surface {}) Bottom-Level AS", mesh.name, s);
      build.geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
      auto& triangles = build.geometry.geometry.triangles;
      triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
      triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
      triangles.vertexStride = sizeof(foundation::GpuVertexPosition);
      // Surface indices already address the shared position buffer from its start.
      triangles.maxVertex = max_vertex;
      triangles.indexType = VK_INDEX_TYPE_UINT32;
      // The range counts triangles while the surface counts indices: 36 indices make 12
      // primitives.
      build.range.primitiveCount = surface.index_count / 3;
      // The offset into the index buffer is in bytes: a first index of 300 gives 1200. The range's
      // first vertex stays 0, since the indices need no base added.
      build.range.primitiveOffset = surface.first_index * static_cast<uint32_t>(sizeof(uint32_t));
      // Opaque here; the instances of alpha-masked surfaces clear it, so that
      // a material switched in the editor needs no new bottom level.
      if (surface.blas_index < foundation::kMaxTracedSurfaces) {
        traced_surfaces.push_back({surface.first_index, static_cast<uint32_t>(surface.material)});
      }
      build.geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    }
  }
  const bool geometry_on_gpu = mesh_buffers.vertex_position_buffer && mesh_buffers.index_buffer;
  if (geometry_on_gpu && builds.size() != surfaces) {
    fmt::print("{} of {} surfaces lie past the geometry buffers and get no acceleration structure\n",
               surfaces - builds.size(), surfaces);
  }
  // Meshes without primitives, or no geometry on the GPU: nothing to build.
  if (builds.empty() || !geometry_on_gpu) {
    for (auto& mesh : meshes) {
      // Takes back the indices given out above, since no structure will stand behind them.
      for (auto& surface : mesh.surfaces) surface.blas_index = UINT64_MAX;
    }
    return;
  }

  for (auto& build : builds) {
    // Filled in here and not in the first loop, because only now is it certain that both buffers
    // exist.
    build.geometry.geometry.triangles.vertexData.deviceAddress = mesh_buffers.vertex_position_buffer->buffer.address;
    build.geometry.geometry.triangles.indexData.deviceAddress = mesh_buffers.index_buffer->buffer.address;
  }

  auto& rt_buffers = *repository_->ray_tracing_buffers;
  // The counts differ once there are more structures than kMaxTracedSurfaces; the surplus ones are
  // still built.
  if (builds.size() > traced_surfaces.size()) {
    fmt::print("{} of {} surface structures lie past the traced-surface records and are traced opaque\n",
               builds.size() - traced_surfaces.size(), builds.size());
  }
  if (rt_buffers.traced_surface_buffer) {
    rt_buffers.traced_surface_buffer->copy_to_mapped(gpu_->getAllocator(), traced_surfaces.data(),
                                                     traced_surfaces.size() * sizeof(foundation::TracedSurface));
  }

  // Sized once, and builds no longer grows from here on, so the pointers to its geometries and
  // ranges stay valid up to the submission.
  std::vector<VkAccelerationStructureBuildGeometryInfoKHR> infos(builds.size());
  VkDeviceSize storage_total = 0;  // 64-bit: large scenes exceed 2 GiB of structures
  VkDeviceSize scratch_total = 0;
  std::vector<VkDeviceSize> storage_offsets(builds.size());
  std::vector<VkDeviceSize> scratch_offsets(builds.size());
  for (size_t b = 0; b < builds.size(); ++b) {
    // One record per build, in the same order, is what makes blas_index a valid position in this
    // list.
    rt_buffers.blas.push_back(std::make_shared<AccelerationStructure>());
    auto& info = infos[b];
    info.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = 1;
    info.pGeometries = &builds[b].geometry;
    vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                            &builds[b].range.primitiveCount, &builds[b].sizes);
    // Each structure starts where the rounded size of the one before ends. Sizes of 1000 and 300
    // round up to 1024 and 512, which gives offsets 0 and 1024 and a total of 1536. Scratch space
    // is laid out the same way, since builds in one command may run at the same time and must not
    // share it.
    storage_offsets[b] = storage_total;
    storage_total += align_up(builds[b].sizes.accelerationStructureSize, kStructureAlignment);
    scratch_offsets[b] = scratch_total;
    scratch_total += align_up(builds[b].sizes.buildScratchSize, kStructureAlignment);
  }

  rt_buffers.blas_buffer = resource_allocator_->create_buffer(buffer_template(
      "BLAS Buffer", storage_total,
      VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
      MemoryUsage::Auto));
  // Held by scope, so it lasts through the submission at the end of the function. It is not kept
  // afterwards, because scratch memory has no use once the builds are done.
  const ScopedBuffer scratch(
      *resource_allocator_,
      buffer_template("BLAS Scratch Buffer", scratch_total,
                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, MemoryUsage::Auto));

  std::vector<const VkAccelerationStructureBuildRangeInfoKHR*> ranges;
  for (size_t b = 0; b < builds.size(); ++b) {
    auto& record = *rt_buffers.blas[b];
    VkAccelerationStructureCreateInfoKHR create_info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create_info.buffer = rt_buffers.blas_buffer->buffer.buffer_handle;
    create_info.offset = storage_offsets[b];
    // The unrounded size is passed; the padding only serves the offset of the next structure.
    create_info.size = builds[b].sizes.accelerationStructureSize;
    create_info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    foundation::vk_check(vkCreateAccelerationStructureKHR(device, &create_info, nullptr, &record.handle),
                         "vkCreateAccelerationStructureKHR(device, &create_info, nullptr, &record.handle)");
    gpu_->setDebugName(builds[b].name, VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR,
                       reinterpret_cast<uint64_t>(record.handle));
    // The address can be asked for only after creation. It is stored because instance records
    // refer to a bottom level by address, not by handle.
    record.address = structure_address(device, record.handle);
    infos[b].dstAccelerationStructure = record.handle;
    infos[b].scratchData.deviceAddress = scratch->buffer.address + scratch_offsets[b];
    ranges.push_back(&builds[b].range);
  }

  // A single command covers all the builds. They need no barriers between them, as their storage
  // and scratch ranges do not overlap and no build reads another's result.
  gpu_->immediateSubmit([&](VkCommandBuffer cmd) {
    vkCmdBuildAccelerationStructuresKHR(cmd, static_cast<uint32_t>(infos.size()), infos.data(), ranges.data());
  });
}

// Visits nodes in the same depth-first order on each update, which keeps the lists comparable byte
// for byte when nothing has changed. A hidden node drops its whole subtree. The children must not
// form a cycle, as nothing here would end the recursion.
void RayTracingSystem::collect_instances(foundation::Entity entity, const foundation::TransformComponent& parent_world,
                                         std::vector<VkAccelerationStructureInstanceKHR>& instances) {
  using foundation::Repository;
  const auto& node = Repository::get_component(repository_->node_components, entity);
  if (!node.visible) return;
  const auto world =
      TransformSystem::compose(parent_world, Repository::get_component(repository_->transform_components, entity));

  if (const auto* mesh_component = repository_->mesh_components.find(entity);
      mesh_component != nullptr && mesh_component->mesh < repository_->meshes.size()) {
    const auto& blas = repository_->ray_tracing_buffers->blas;
    for (const auto& surface : repository_->meshes[mesh_component->mesh].surfaces) {
      if (surface.blas_index >= blas.size()) continue;  // no structure for this surface
      VkAccelerationStructureInstanceKHR instance{};
      instance.transform = instance_transform(world);
      // The structure's record in "Traced Surface Storage Buffer" (one past
      // them for a structure without one: built opaque, never tested).
      instance.instanceCustomIndex =
          static_cast<uint32_t>(std::min<uint64_t>(surface.blas_index, foundation::kMaxTracedSurfaces));
      // All bits are set, so any ray with a nonzero cull mask can hit the instance.
      instance.mask = 0xFF;
      instance.instanceShaderBindingTableRecordOffset = 0;
      // Only the surfaces whose alpha a ray must test are non-opaque: every
      // other hit ends the ray without the shader's help. A structure past
      // the records has nothing to test by.
      const bool tested = surface.blas_index < foundation::kMaxTracedSurfaces && is_masked(surface);
      // Turning off facing culling lets rays hit triangles from both sides. The no-opaque flag
      // overrides the opaque bit the geometry was built with, so masking can change per instance
      // without a new bottom level.
      instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR |
                       (tested ? VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR : 0);
      instance.accelerationStructureReference = blas[surface.blas_index]->address;
      instances.push_back(instance);
    }
  }
  for (const foundation::Entity child : node.children) collect_instances(child, world, instances);
}

std::vector<VkAccelerationStructureInstanceKHR> RayTracingSystem::collect_scene_instances() {
  foundation::TransformComponent identity;
  identity.position = glm::vec3(0.0f);
  identity.rotation = glm::identity<glm::quat>();
  identity.scale = 1.0f;
  std::vector<VkAccelerationStructureInstanceKHR> instances;
  // Without a node 0 the list stays empty, and update then removes the top level.
  if (repository_->node_components.find(0) != nullptr) collect_instances(0, identity, instances);
  return instances;
}

// Allocates everything the top level needs for the current number of instances but builds nothing.
// It expects instances_ to be non-empty and the earlier structure to be destroyed already, since
// it overwrites the pointers to the old buffers.
void RayTracingSystem::create_tlas() {
  const VkDevice device = gpu_->getDevice();
  const auto count = static_cast<uint32_t>(instances_.size());
  const VkDeviceSize instance_bytes = sizeof(VkAccelerationStructureInstanceKHR) * instances_.size();
  repository_->tlas = std::make_shared<AccelerationStructure>();

  // Instances travel through two buffers: the host writes this one, and a copy command moves them
  // to the GPU-only buffer that the build reads. Both are kept for later builds in place.
  tlas_staging_buffer_ = resource_allocator_->create_buffer(buffer_template(
      "TLAS Instances Scratch Buffer", instance_bytes,
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, MemoryUsage::CpuToGpu));
  repository_->tlas_instance_buffer = resource_allocator_->create_buffer(buffer_template(
      "TLAS Instance Buffer", instance_bytes,
      VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
          VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR,
      MemoryUsage::GpuOnly));

  const VkAccelerationStructureGeometryKHR geometry =
      instance_geometry(repository_->tlas_instance_buffer->buffer.address);
  const VkAccelerationStructureBuildGeometryInfoKHR info = top_level_build(geometry);
  VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
  // The instance count is the maximum primitive count for the query, so the sizes hold for builds
  // of up to that many instances. That is why update makes a new structure when the count changes.
  vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, &count,
                                          &sizes);

  repository_->tlas_storage_buffer = resource_allocator_->create_buffer(buffer_template(
      "TLAS Storage Buffer", sizes.accelerationStructureSize,
      VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
      MemoryUsage::GpuOnly));
  VkAccelerationStructureCreateInfoKHR create_info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
  create_info.buffer = repository_->tlas_storage_buffer->buffer.buffer_handle;
  create_info.size = sizes.accelerationStructureSize;
  create_info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
  foundation::vk_check(vkCreateAccelerationStructureKHR(device, &create_info, nullptr, &repository_->tlas->handle),
                       "vkCreateAccelerationStructureKHR(device, &create_info, nullptr, &tlas->handle)");
  gpu_->setDebugName("TLAS", VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR,
                     reinterpret_cast<uint64_t>(repository_->tlas->handle));
  repository_->tlas->address = structure_address(device, repository_->tlas->handle);

  // Kept as a member and not released after the build, so that repeated builds in place need no
  // new allocation.
  tlas_scratch_buffer_ = resource_allocator_->create_buffer(
      buffer_template("TLAS Scratch Buffer", sizes.buildScratchSize,
                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, MemoryUsage::Auto));
}

// Writes the instance list into the existing buffers and builds the structure from scratch over
// its old content. The buffers must have been created for exactly this many instances; update
// makes sure of that by calling create_tlas first whenever the count differs.
void RayTracingSystem::build_tlas() {
  const VkDeviceSize instance_bytes = sizeof(VkAccelerationStructureInstanceKHR) * instances_.size();
  void* tlasInstanceStagingMapped = nullptr;
  const foundation::Allocation allocation = tlas_staging_buffer_->get_allocation();
  foundation::vk_check(gpu_->getAllocator()->map_memory(allocation, &tlasInstanceStagingMapped),
                       "vmaMapMemory(gpu_->getAllocator(), allocation, &tlasInstanceStagingMapped)");
  // The mapping is needed just for this copy, and it has to be complete before the submission
  // below reads the staging buffer.
  std::memcpy(tlasInstanceStagingMapped, instances_.data(), instance_bytes);
  gpu_->getAllocator()->unmap_memory(allocation);

  const VkAccelerationStructureGeometryKHR geometry =
      instance_geometry(repository_->tlas_instance_buffer->buffer.address);
  VkAccelerationStructureBuildGeometryInfoKHR info = top_level_build(geometry);
  info.dstAccelerationStructure = repository_->tlas->handle;
  info.scratchData.deviceAddress = tlas_scratch_buffer_->buffer.address;
  VkAccelerationStructureBuildRangeInfoKHR range{};
  // For a top level a primitive is an instance, so the count is the length of the list.
  range.primitiveCount = static_cast<uint32_t>(instances_.size());
  const VkAccelerationStructureBuildRangeInfoKHR* range_pointer = &range;

  const VkBuffer source = tlas_staging_buffer_->buffer.buffer_handle;
  const VkBuffer destination = repository_->tlas_instance_buffer->buffer.buffer_handle;
  gpu_->immediateSubmit([&](VkCommandBuffer cmd) {
    const VkBufferCopy copy{0, 0, instance_bytes};
    vkCmdCopyBuffer(cmd, source, destination, 1, &copy);
    // Makes the build wait for the copy and see its result. Without it the build could read old or
    // partly written instance records, as both commands are in the same command buffer and may
    // overlap. Shader read access is included because that is how Vulkan classes a build's reads
    // of its input buffers.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    barrier.dstAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_SHADER_READ_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
    vkCmdBuildAccelerationStructuresKHR(cmd, 1, &info, &range_pointer);
  });
}

// A material index outside the array counts as not masked, so the surface is traced as opaque. So
// does a cutoff of 0; a cutoff of 0.5 makes the surface masked.
bool RayTracingSystem::is_masked(const foundation::MeshSurface& surface) const {
  const auto& materials = repository_->materials;
  return surface.material < materials.size() && materials[surface.material].config.constants.alpha_cutoff > 0.0f;
}

void RayTracingSystem::cleanup() {
  if (!foundation::EngineConfig::get().enableVulkanRayTracing) return;
  // The structures go with their buffers, so that nothing outlives the device.
  destroy_tlas();
  // Comes after the top level, whose instances refer to these structures by address.
  destroy_blas();
  auto& traced_surfaces = repository_->ray_tracing_buffers->traced_surface_buffer;
  if (traced_surfaces) {
    resource_allocator_->destroy_buffer(traced_surfaces);
    // Resetting the pointer lets the null check above skip the buffer if cleanup runs again.
    traced_surfaces.reset();
  }
}

}  // namespace velmora::application
