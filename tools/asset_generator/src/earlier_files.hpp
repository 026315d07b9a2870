#pragma once

// The files that the versions of the generator from before its record wrote,
// known by the hashes of their bytes (content_hash). Their output was
// deterministic, so a file with one of these hashes under its name was made by
// one of them: it is made again, as a file the record says an older version
// made is, while a file with other bytes and no record (a user's own) is kept.

#include <cstdint>
#include <string_view>

namespace velmora::asset_generator {

bool made_before_the_record(std::string_view file_name, std::uint64_t hash);

}  // namespace velmora::asset_generator
