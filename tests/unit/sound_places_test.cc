// Where a sound output may be: a scratch directory stands in for /dev/snd,
// /var/run and $XDG_RUNTIME_DIR, and the environment is read as it is set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "headless_fixture.hh"
#include "sound/sound_places.hh"
#include "temp_dir.hh"

namespace okq {
namespace {

using testkit::ScopedEnv;

// Each test starts with three empty directories in a scratch tree, and places points into that
// tree, so the answers don't depend on the machine's own devices or servers.
class SoundPlacesTest : public ::testing::Test {
 protected:
  SoundPlacesTest() {
    std::filesystem::create_directories(root / "snd");
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(root / "user");
    places.deviceDir = root / "snd";
    places.systemPulse = root / "run" / "pulse" / "native";
    places.runtimeDir = root / "user";
  }

  // A plain file with one newline stands in for a device node or a socket, so the cases hold only
  // while soundMayExist goes by names and existence, not by file type.
  void create(const std::string& path) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path).put('\n');
  }

  const testkit::TempDir root{"okquill-sound-places"};
  SoundPlaces places;
};

TEST_F(SoundPlacesTest, SoundMayExistOnlyWhereADeviceOrServerShows) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool expected;
  };
  // A playback name needs digits after both C and D and must end at the p: pcmCD0p has no card
  // number, pcmC0Dp no device number, and pcmC0D0px runs on, while pcmC1D12p passes with a
  // two-digit device.
  const Case cases[] = {
      {"nothing at all", {}, false},
      {"a card that only records", {"snd/controlC0", "snd/pcmC0D0c", "snd/timer"}, false},
      {"names that only look like playback", {"snd/pcmCD0p", "snd/pcmC0Dp", "snd/pcmC0D0px"}, false},
      {"a playback device", {"snd/controlC1", "snd/pcmC1D12p"}, true},
      {"a PulseAudio server of the user", {"user/pulse/native"}, true},
      {"a PipeWire server of the user", {"user/pipewire-0"}, true},
      {"a system-wide PulseAudio server", {"run/pulse/native"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : c.files) create(file);
    EXPECT_EQ(soundMayExist(places), c.expected);
    // Only the files go: emptied directories such as user/pulse stay for the later cases and must
    // not count as a server.
    for (const std::string& file : c.files) std::filesystem::remove(root / file);
  }

  // A server socket under a runtime directory that is not the user's counts for nothing.
  create("user/pulse/native");
  places.runtimeDir.clear();
  EXPECT_FALSE(soundMayExist(places));
  places.driverNamed = true;  // SDL_AUDIODRIVER decides on its own
  EXPECT_TRUE(soundMayExist(places));

  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4321");
  // A variable set to the empty string counts as no driver named, just like an unset one.
  for (const auto& [driver, named] : {std::pair<const char*, bool>{"dummy", true}, {"", false}, {nullptr, false}}) {
    ScopedEnv env("SDL_AUDIODRIVER", driver);
    const SoundPlaces here = SoundPlaces::ofThisMachine();
    EXPECT_EQ(here.driverNamed, named) << (driver ? driver : "unset");
    EXPECT_EQ(here.runtimeDir, "/run/user/4321");
  }
}

}  // namespace
}  // namespace okq
