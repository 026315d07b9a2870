// The light components turned into GPU light records.
#include "application/scene/light_system.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <variant>
#include <vector>

#include "application/scene/directional_light_fit.hpp"
#include "application/scene/node_world_transform.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {

using foundation::BufferInstance;
using foundation::BufferTemplate;
using foundation::EngineConfig;
using foundation::GpuDirectionalLight;
using foundation::GpuPointLight;
using foundation::GpuSpotLight;
using foundation::LightType;
using foundation::LightViewProj;
using foundation::Repository;

namespace {

constexpr float shadow_map_size = 8192.0f;
constexpr float shadow_depth_margin = 10.0f;

// Host-coherent memory needs no flush after a write. Sequential-write access means the mapping is
// meant to be filled front to back and not read, so contents are best put together elsewhere and
// copied in one go, as write_zero_padded does.
std::shared_ptr<BufferInstance> make_light_buffer(graphics::ResourceAllocator& allocator, std::string name,
                                                  uint64_t size) {
  return allocator.create_buffer(BufferTemplate(std::move(name), size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                                foundation::MemoryUsage::Auto,
                                                foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                    VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                0));
}

// The light's forward vector, (0, 0, -1) turned by its world rotation, normalised.
glm::vec3 light_forward(const foundation::TransformComponent& world) {
  // A quarter turn about +x takes (0, 0, -1) to (0, 1, 0). Normalising removes the scale that a
  // rotation of not quite unit length brings in.
  return glm::normalize(world.rotation * glm::vec3(0.0f, 0.0f, -1.0f));
}

// How many records of `record_size` bytes a buffer holds.
size_t buffer_capacity(const std::shared_ptr<BufferInstance>& buffer, size_t record_size) {
  // Rounds down, so a record that would fit only in part is not counted. The buffer must exist, as
  // the pointer is not tested.
  return static_cast<size_t>(buffer->buffer_template.size / record_size);
}

// Writes the live records and zeroes the rest of the buffer, so that a shader
// that is not told the count finds no stale light.
template <typename Record>
void write_zero_padded(const std::shared_ptr<BufferInstance>& buffer, const std::vector<Record>& records,
                       foundation::IMemoryAllocator* allocator) {
  // The byte vector starts out all zero and the records are laid over its front, so one copy both
  // writes and clears: two 32-byte records in a 128-byte buffer give 64 live bytes and 64 zeros.
  const size_t size = static_cast<size_t>(buffer->buffer_template.size);
  if (size == 0) return;
  std::vector<std::byte> bytes(size);
  // The minimum keeps the copy inside the staging bytes even for a list longer than the buffer.
  const size_t live = std::min(records.size() * sizeof(Record), size);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (live != 0) std::memcpy(bytes.data(), records.data(), live);
  buffer->copy_to_mapped(allocator, bytes.data(), bytes.size());
}

}  // namespace

void LightSystem::prepare() { create_buffers(); }

// The repository's LightBuffers must exist before this runs. The limits are widened to 64 bits
// before multiplying, so the byte sizes do not wrap. For the matrices, 4 directional and 10 point
// lights give 4 + 6 * 10 = 64 entries.
void LightSystem::create_buffers() {
  const EngineConfig& config = EngineConfig::get();
  foundation::LightBuffers& buffers = *repository_->light_buffers;
  buffers.dir_light_buffer = make_light_buffer(*resource_allocator_, "Directional Light Storage Buffer",
                                               uint64_t{config.max_directional_lights} * sizeof(GpuDirectionalLight));
  buffers.point_light_buffer = make_light_buffer(*resource_allocator_, "Point Light Storage Buffer",
                                                 uint64_t{config.max_point_lights} * sizeof(GpuPointLight));
  buffers.spot_light_buffer = make_light_buffer(*resource_allocator_, "Spot Light Storage Buffer",
                                                uint64_t{config.max_spot_lights} * sizeof(GpuSpotLight));
  // Room for six matrices per point light too; only directional lights fill theirs.
  buffers.view_proj_matrices = make_light_buffer(
      *resource_allocator_, "View Proj Light Storage Buffer",
      (uint64_t{config.max_directional_lights} + 6 * uint64_t{config.max_point_lights}) * sizeof(LightViewProj));
}

// The records are rebuilt before the write, which copies whatever the lists hold. The shadow
// matrices are fitted to the camera's frustum, so the per-frame data must already hold the camera
// matrix they should follow.
void LightSystem::update(float /*delta_time*/, const foundation::UserInput& /*input*/, float /*aspect_ratio*/) {
  rebuild_records();
  write_buffers();
}

// Goes through every light component, whether or not its dirty flag is set, because the
// directional matrices change with the camera even when no light does. The flag is only cleared
// here, never read.
void LightSystem::rebuild_records() {
  Repository& repo = *repository_;
  const foundation::LightBuffers& buffers = *repo.light_buffers;
  const EngineConfig& config = EngineConfig::get();
  // The configured limit is read again on each update while the buffers keep their size, so the
  // smaller of the two counts: a limit raised from 4 to 8 after buffers for 4 were made still
  // admits 4 lights.
  const size_t max_directional =
      std::min<size_t>(config.max_directional_lights, buffer_capacity(buffers.dir_light_buffer, sizeof(GpuDirectionalLight)));
  const size_t max_point =
      std::min<size_t>(config.max_point_lights, buffer_capacity(buffers.point_light_buffer, sizeof(GpuPointLight)));
  const size_t max_spot =
      std::min<size_t>(config.max_spot_lights, buffer_capacity(buffers.spot_light_buffer, sizeof(GpuSpotLight)));

  // The list sizes serve below both as the count against each limit and as the next matrix index,
  // so all four lists have to start empty.
  repo.light_view_projections.clear();
  repo.directional_lights.clear();
  repo.point_lights.clear();
  repo.spot_lights.clear();

  const glm::mat4 inv_view_proj = repo.per_frame_data_buffers->data.inv_viewProj;
  // A light under a moved or turned node shines from where the node chain puts
  // it (a glTF light hangs under its node's parents).
  const auto world_of = [&repo](foundation::Entity entity) {
    Repository::get_component(repo.transform_components, entity);  // "Component not found" without its own
    return node_world_transform(repo, entity);
  };
  // Lights past a limit are left out whole: they get no record and keep their dirty flag.
  for (auto& [entity, light] : repo.light_components) {
    // The type tag picks the variant member to read, so the two must agree: std::get throws
    // std::bad_variant_access when they differ.
    switch (light.type) {
      case LightType::Directional: {
        // Inside the switch, continue moves on to the next light and skips the line that clears
        // the flag, whereas break reaches it. Lights of the other types further on are still
        // taken.
        if (repo.directional_lights.size() >= max_directional) continue;
        const foundation::TransformComponent world = world_of(entity);
        auto& properties = std::get<foundation::DirectionalLight>(light.properties);
        // The record stores the direction towards the light, the reverse of its forward vector: a
        // light shining straight down, (0, -1, 0), is stored as (0, 1, 0).
        const glm::vec3 direction = -light_forward(world);
        // The index is taken before the push, so it names the entry this light is about to add.
        // Each directional light adds one matrix pair and one record, so its matrix index equals
        // its record's position. The copy kept in the component holds until the next rebuild,
        // which may number the lights differently.
        const auto index = static_cast<uint32_t>(repo.light_view_projections.size());
        properties.light_view_projection = index;
        const FrustumDepths depths = camera_frustum_depths(inv_view_proj);
        // The view comes first because the projection is computed from it. Both take the same
        // inverse camera matrix and depths, so they describe one frustum.
        const glm::mat4 view =
            compute_directional_light_view(direction, inv_view_proj, depths.near_depth, depths.far_depth);
        const glm::mat4 proj = compute_directional_light_projection(
            view, inv_view_proj, depths.near_depth, shadow_map_size, shadow_depth_margin, depths.far_depth);
        repo.light_view_projections.push_back(LightViewProj{view, proj});
        repo.directional_lights.push_back(GpuDirectionalLight{light.color, light.intensity, direction, index});
        break;
      }
      case LightType::Point: {
        if (repo.point_lights.size() >= max_point) continue;
        const foundation::TransformComponent world = world_of(entity);
        const auto& properties = std::get<foundation::PointLight>(light.properties);
        repo.point_lights.push_back(GpuPointLight{light.color, light.intensity, world.position, properties.range});
        break;
      }
      case LightType::Spot: {
        if (repo.spot_lights.size() >= max_spot) continue;
        const foundation::TransformComponent world = world_of(entity);
        const auto& properties = std::get<foundation::SpotLight>(light.properties);
        GpuSpotLight record;
        record.color = light.color;
        record.intensity = light.intensity;
        record.position = world.position;
        record.range = properties.range;
        // Unlike the directional record, this one keeps the forward vector's sign and points the
        // way the light shines.
        record.direction = light_forward(world);
        // The cone limits are already cosines and are copied as they are; a wider cone has a
        // smaller cosine.
        record.inner_cone_cos = properties.inner_cone_cos;
        record.outer_cone_cos = properties.outer_cone_cos;
        repo.spot_lights.push_back(record);
        break;
      }
      default:
        continue;  // an unknown kind keeps its flag
    }
    light.is_dirty = false;
  }
}

// Each buffer is written over its full size on every update, so a removed light disappears with
// the next write. Matrix entries past those of the directional lights stay zero.
void LightSystem::write_buffers() {
  const Repository& repo = *repository_;
  const foundation::LightBuffers& buffers = *repo.light_buffers;
  foundation::IMemoryAllocator* allocator = gpu_->getAllocator();
  write_zero_padded(buffers.dir_light_buffer, repo.directional_lights, allocator);
  write_zero_padded(buffers.point_light_buffer, repo.point_lights, allocator);
  write_zero_padded(buffers.spot_light_buffer, repo.spot_lights, allocator);
  write_zero_padded(buffers.view_proj_matrices, repo.light_view_projections, allocator);
}

// After this, update must not run until create_buffers has made new buffers, since it reads their
// sizes and writes into them.
void LightSystem::cleanup() {
  Repository& repo = *repository_;
  repo.directional_lights.clear();
  repo.point_lights.clear();
  repo.spot_lights.clear();
  repo.light_view_projections.clear();
  foundation::LightBuffers& buffers = *repo.light_buffers;
  resource_allocator_->destroy_buffer(buffers.dir_light_buffer);
  resource_allocator_->destroy_buffer(buffers.point_light_buffer);
  resource_allocator_->destroy_buffer(buffers.view_proj_matrices);
  resource_allocator_->destroy_buffer(buffers.spot_light_buffer);
}

}  // namespace velmora::application
