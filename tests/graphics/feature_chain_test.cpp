/*
 * Checks how a chain of Vulkan feature records counts, compares and merges its fields, using plain
 * structures and no device. Most tests build one chain for what a device supports and one for what
 * is wanted, then ask whether the second is a subset of the first. A record is treated as a header
 * followed by a row of VkBool32 fields, so some tests dirty the bytes behind the last field to
 * show that they do not count as a request. The merge test also walks the linked records through
 * pNext to check their order.
 */
#include "graphics/gpu/feature_chain.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace velmora::graphics::bootstrap {
namespace {

// A record whose bytes are all 0xFF before its fields are set, as a copy made
// without zero-filling may leave the padding behind the last field.
// Filled in place: a copy of the whole structure need not carry its padding.
template <typename T>
void fill_dirty(T& record, VkStructureType type) {
  // Leftover 0xFF bytes read as a nonzero VkBool32, so a comparison that ran into the padding
  // would see an enabled feature. The header is written after the fill because the fill wipes it
  // too.
  std::memset(&record, 0xFF, sizeof(record));
  record.sType = type;
  record.pNext = nullptr;
}

void add_only_synchronization2(FeatureChain& chain, bool dirty_padding) {
  VkPhysicalDeviceVulkan13Features record{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // The type is passed by value, so it is read before the fill overwrites the record it comes
  // from.
  if (dirty_padding) fill_dirty(record, record.sType);
  auto* fields = reinterpret_cast<VkBool32*>(reinterpret_cast<std::byte*>(&record) + sizeof(VkBaseOutStructure));
  // Clears field by field, since assigning a fresh structure could also overwrite the padding that
  // was just dirtied.
  for (size_t i = 0; i < feature_fields::count<VkPhysicalDeviceVulkan13Features>(); ++i) fields[i] = VK_FALSE;
  record.synchronization2 = VK_TRUE;
  chain.add(record);
}

TEST(FeatureChain, CountsTheFieldsUpToTheLastMemberNotThePadding) {
  // Each count from the header's own last member, independently of the structure's size.
  auto fields_through = [](size_t last_offset) {
    // The last member's offset plus its own size is where the fields end. On a 64-bit build the
    // header takes 16 bytes and maintenance4 starts at byte 72, so (72 + 4 - 16) / 4 gives 15.
    return (last_offset + sizeof(VkBool32) - sizeof(VkBaseOutStructure)) / sizeof(VkBool32);
  };
  EXPECT_EQ(feature_fields::count<VkPhysicalDeviceVulkan13Features>(),
            fields_through(offsetof(VkPhysicalDeviceVulkan13Features, maintenance4)));
  EXPECT_EQ(feature_fields::count<VkPhysicalDeviceVulkan11Features>(),
            fields_through(offsetof(VkPhysicalDeviceVulkan11Features, shaderDrawParameters)));
  EXPECT_EQ(feature_fields::count<VkPhysicalDeviceMeshShaderFeaturesEXT>(),
            fields_through(offsetof(VkPhysicalDeviceMeshShaderFeaturesEXT, meshShaderQueries)));
  EXPECT_EQ(feature_fields::count<VkPhysicalDeviceRayQueryFeaturesKHR>(),
            fields_through(offsetof(VkPhysicalDeviceRayQueryFeaturesKHR, rayQuery)));
  EXPECT_EQ(feature_fields::count<VkPhysicalDeviceFeatures2>(),
            fields_through(offsetof(VkPhysicalDeviceFeatures2, features.inheritedQueries)));
  // The ones with an odd count end in padding that a size-based count took for a field.
  EXPECT_GT(sizeof(VkPhysicalDeviceVulkan13Features),
            sizeof(VkBaseOutStructure) + feature_fields::count<VkPhysicalDeviceVulkan13Features>() * sizeof(VkBool32));
  // On a 64-bit build the 55 fields end at byte 236, while the pointer in the header rounds the
  // structure up to 240.
  EXPECT_GT(sizeof(VkPhysicalDeviceFeatures2),
            sizeof(VkBaseOutStructure) + feature_fields::count<VkPhysicalDeviceFeatures2>() * sizeof(VkBool32));
}

TEST(FeatureChain, PaddingBehindTheLastFieldIsNoFeature) {
  FeatureChain supported;
  add_only_synchronization2(supported, /*dirty_padding=*/false);
  FeatureChain wanted;
  add_only_synchronization2(wanted, /*dirty_padding=*/true);
  EXPECT_TRUE(wanted.is_subset_of(supported));

  // Nor is a padded VkPhysicalDeviceFeatures2 asking for more than its fields.
  VkPhysicalDeviceFeatures2 padded;
  fill_dirty(padded, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  // Assigns just the nested member, which leaves the 0xFF bytes behind it in place.
  padded.features = VkPhysicalDeviceFeatures{};
  padded.features.samplerAnisotropy = VK_TRUE;
  VkPhysicalDeviceFeatures2 clean{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  clean.features.samplerAnisotropy = VK_TRUE;
  FeatureChain with_padding;
  with_padding.add(padded);
  FeatureChain device;
  device.add(clean);
  EXPECT_TRUE(with_padding.is_subset_of(device));
}

TEST(FeatureChain, AFieldOrARecordTheDeviceLacksIsNoSubset) {
  FeatureChain supported;
  add_only_synchronization2(supported, false);

  VkPhysicalDeviceVulkan13Features more{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  more.synchronization2 = VK_TRUE;
  // The last field of the record is the unsupported one, so a count that stopped one short would
  // miss it.
  more.maintenance4 = VK_TRUE;
  FeatureChain wanted;
  wanted.add(more);
  EXPECT_FALSE(wanted.is_subset_of(supported));

  VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
  ray_query.rayQuery = VK_TRUE;
  FeatureChain other_record;
  other_record.add(ray_query);
  EXPECT_FALSE(other_record.is_subset_of(supported));
  // A record of only false fields asks for nothing, present or not.
  FeatureChain nothing_asked;
  nothing_asked.add(VkPhysicalDeviceRayQueryFeaturesKHR{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR});
  EXPECT_TRUE(nothing_asked.is_subset_of(supported));
}

TEST(FeatureChain, MergeUnitesTheFieldsOfARecordTypeAndKeepsTheOrder) {
  FeatureChain chain;
  add_only_synchronization2(chain, false);
  VkPhysicalDeviceVulkan13Features other{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  other.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceRayQueryFeaturesKHR ray_query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
  ray_query.rayQuery = VK_TRUE;
  FeatureChain more;
  more.add(other);
  more.add(ray_query);
  // Both chains hold a Vulkan 1.3 record with a different field set, so the two must become one
  // record with both fields, while the ray query record is new and goes behind it.
  chain.merge(more);

  const auto* merged = chain.find<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(merged->synchronization2);
  EXPECT_TRUE(merged->dynamicRendering);
  EXPECT_FALSE(merged->maintenance4);

  auto* head = static_cast<VkBaseOutStructure*>(chain.link());
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  ASSERT_NE(head->pNext, nullptr);
  EXPECT_EQ(head->pNext->sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
  EXPECT_EQ(head->pNext->pNext, nullptr);

  // The copy has no true field left, so it fits even an empty chain, while the original still asks
  // for features that the copy lacks.
  const FeatureChain zeroed = chain.zeroed_copy();
  EXPECT_FALSE(chain.is_subset_of(zeroed));
  EXPECT_TRUE(zeroed.is_subset_of(FeatureChain{}));
}

}  // namespace
}  // namespace velmora::graphics::bootstrap
