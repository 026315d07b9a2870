#pragma once

#include <volk.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace velmora::graphics::bootstrap {

namespace feature_fields {

// Converts to any member type; only named in unevaluated aggregate initialisation.
struct AnyMember {
  template <typename U>
  operator U() const;
};

// The number of members of the aggregate T: the longest brace list it accepts.
template <typename T, typename... Members>
constexpr size_t member_count() {
  if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
    return member_count<T, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

// The VkBool32 fields behind the sType/pNext header. The structure's size
// cannot tell them: alignment to pNext pads an odd count with four bytes that
// are no field and hold whatever the caller's copy left there.
template <typename T>
constexpr size_t count() {
  if constexpr (std::is_same_v<T, VkPhysicalDeviceFeatures2>) {
    return sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32);  // one nested record of VkBool32s only
  } else {
    return member_count<T>() - 2;
  }
}

}  // namespace feature_fields

// An ordered set of Vulkan feature records (VkPhysicalDeviceFeatures2 and the
// structures chained behind it). Each record is kept as its bytes with its
// field count: after the sType/pNext header every such structure is a run of
// VkBool32 fields, which is all that comparing, merging and linking need.
class FeatureChain {
 public:
  template <typename T>
  void add(const T& record) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_aggregate_v<T> &&
                  sizeof(T) >= sizeof(VkBaseOutStructure));
    constexpr size_t fields = feature_fields::count<T>();
    static_assert(sizeof(VkBaseOutStructure) + fields * sizeof(VkBool32) <= sizeof(T));
    std::vector<std::byte> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    add_bytes(Record{std::move(bytes), fields});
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
    const Record* record = find_record(type);
    return record ? reinterpret_cast<const T*>(record->bytes.data()) : nullptr;
  }

  bool empty() const { return records_.empty(); }

 private:
  struct Record {
    std::vector<std::byte> bytes;
    size_t field_count = 0;  // the VkBool32s after the header; the padding behind them is ignored
  };

  void add_bytes(Record record);
  const Record* find_record(VkStructureType type) const;

  std::vector<Record> records_;
};

}  // namespace velmora::graphics::bootstrap
