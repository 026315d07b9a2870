#include "earlier_files.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "asset_generator.hpp"

namespace velmora::asset_generator {

namespace {

struct EarlierFile {
  std::string_view name;
  std::uint64_t hash;
};

// Every distinct file the versions before the record wrote. From the second
// on, their environment and irradiance maps were in cd/m², which the engine's
// upload now scales a second time. The files they share with this version are
// here too, so that those join the record instead of being kept as not the
// generator's. The track's bytes are those of LAME 3.100.
constexpr std::array kEarlierFiles = {
    EarlierFile{kRotationNoiseFile, 0x7e5dafdf10bbe989ull},
    EarlierFile{kBlueNoiseFile, 0xe032a7609a1d43c7ull},
    EarlierFile{kBrdfLutFile, 0x07f93cc6ea6a1c7eull},  // before the table followed the GGX lobe
    EarlierFile{kBrdfLutFile, 0x5d72a2acebcba7c8ull},
    EarlierFile{kEnvironmentFile, 0xa886c17be9131aabull},  // relative, with a sun disc
    EarlierFile{kEnvironmentFile, 0x46e441228d20ec1dull},  // cd/m²
    EarlierFile{kEnvironmentFile, 0x06f5625d69a90cbfull},  // cd/m², facing as panoramas do
    EarlierFile{kIrradianceFile, 0xe1f13d258cdf6b70ull},
    EarlierFile{kIrradianceFile, 0x9777ca29d9c94c64ull},
    EarlierFile{kIrradianceFile, 0x1418567dcddb4101ull},
    EarlierFile{kMusicFile, 0x9df6ace4d63ebd26ull},
};

}  // namespace

bool made_before_the_record(std::string_view file_name, std::uint64_t hash) {
  return std::any_of(kEarlierFiles.begin(), kEarlierFiles.end(),
                     [&](const EarlierFile& file) { return file.name == file_name && file.hash == hash; });
}

}  // namespace velmora::asset_generator
