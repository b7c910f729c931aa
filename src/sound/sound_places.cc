/*
 * Looks for evidence of sound from the cheapest to the dearest, a named driver, then server
 * sockets, then a scan of the device directory, and stops at the first hit.
 */
#include "sound/sound_places.hh"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace okq {
namespace {

// ALSA's playback devices are /dev/snd/pcmC<card>D<device>p; the ones ending
// in c only record.
bool isPlaybackDevice(std::string_view name) {
  // Index just past the digits that begin at the given one, or npos if there are none: in
  // pcmC0D3p, 4 gives 5, then 6 gives 7, which leaves p.
  auto digitsFrom = [&name](std::size_t at) {
    std::size_t end = at;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    return end > at ? end : std::string_view::npos;
  };
  if (!name.starts_with("pcmC")) return false;
  const std::size_t card = digitsFrom(4);
  if (card == std::string_view::npos || card >= name.size() || name[card] != 'D') return false;
  const std::size_t device = digitsFrom(card + 1);
  return device != std::string_view::npos && name.substr(device) == "p";
}

bool isThere(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

}  // namespace

SoundPlaces SoundPlaces::ofThisMachine() {
  SoundPlaces places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) places.runtimeDir = runtime;
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  places.driverNamed = driver != nullptr && *driver != '\0';
  return places;
}

bool soundMayExist(const SoundPlaces& places) {
  if (places.driverNamed) return true;
  if (isThere(places.systemPulse)) return true;
  if (!places.runtimeDir.empty() &&
      (isThere(places.runtimeDir / "pulse" / "native") || isThere(places.runtimeDir / "pipewire-0"))) {
    return true;
  }
  // The explicit increment reports failure through the error code where ++ would throw; a
  // directory that is missing or cannot be read ends the loop, so the answer is no.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(places.deviceDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (isPlaybackDevice(entry->path().filename().native())) return true;
  }
  return false;
}

}  // namespace okq
