#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/resource_instance.hpp"

namespace velmora::graphics {

// Keeps every resource of the frame graph alive, keyed by its handle.
class ResourceRegistry {
 public:
  // Gives the instance its handle (its own address) and stores it; an
  // instance already present stays as it is. Returns the stored pointer.
  std::shared_ptr<foundation::ResourceInstance> add_resource(
      const std::shared_ptr<foundation::ResourceInstance>& instance);

  size_t size() const { return resources_.size(); }

 private:
  std::unordered_map<uint64_t, std::shared_ptr<foundation::ResourceInstance>> resources_;
};

}  // namespace velmora::graphics
