/*
 * Stores shared resources under their own address and rejects an empty pointer.
 */
#include "graphics/render/resource_registry.hpp"

#include <stdexcept>

namespace velmora::graphics {

std::shared_ptr<foundation::ResourceInstance> ResourceRegistry::add_resource(
    const std::shared_ptr<foundation::ResourceInstance>& instance) {
  if (!instance) throw std::runtime_error("Resource instance cannot be null!");
  instance->handle = reinterpret_cast<uint64_t>(instance.get());
  // Holding the pointer keeps the instance alive, so its address cannot be reused as another
  // resource's key.
  resources_.try_emplace(instance->handle, instance);
  const auto stored = resources_.find(instance->handle);
  if (stored == resources_.end()) throw std::runtime_error("Failed to insert resource into registry!");
  return stored->second;
}

}  // namespace velmora::graphics
