#pragma once

#include <volk.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace velmora::graphics::bootstrap {

// An ordered set of Vulkan feature records (VkPhysicalDeviceFeatures2 and the
// structures chained behind it). Each record is kept as its bytes: after the
// sType/pNext header every such structure is a run of VkBool32 fields, which is
// all that comparing, merging and linking need.
class FeatureChain {
 public:
  template <typename T>
  void add(const T& record) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= sizeof(VkBaseOutStructure));
    std::vector<std::byte> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    add_bytes(std::move(bytes));
  }

  // True when every field set in this chain is also set in `supported`.
  bool is_subset_of(const FeatureChain& supported) const;

  // Sets in this chain every field that `other` sets, appending records of new types.
  void merge(const FeatureChain& other);

  // A chain of the same record types with every field false.
  FeatureChain zeroed_copy() const;

  // Links the records through their pNext fields in order and returns the head,
  // or null for an empty chain. The pointers stay valid until the chain changes.
  void* link();

  // Returns the record of the given type, or null.
  template <typename T>
  const T* find(VkStructureType type) const {
    const std::byte* bytes = find_bytes(type);
    return bytes ? reinterpret_cast<const T*>(bytes) : nullptr;
  }

  bool empty() const { return records_.empty(); }

 private:
  void add_bytes(std::vector<std::byte> bytes);
  const std::byte* find_bytes(VkStructureType type) const;

  std::vector<std::vector<std::byte>> records_;
};

}  // namespace velmora::graphics::bootstrap
