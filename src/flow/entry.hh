// What the entry points (the terminal's, the Windows console's and the page's) share
// once each has made its host, its device and its tone output.
#pragma once

#include <exception>

#include "console/device.hh"
#include "console/host.hh"
#include "console/tone_channel.hh"
#include "flow/sequence.hh"

namespace okq {

// Puts a console on the host and the device, with the tones going to the output, runs the
// program on it and brings the display up to date with what it printed last,
// which is what stays on the screen.
RunOutcome runOn(Host& host, Device& device, ToneSink& tones);

// The exit status of a run whose device or sound could not be set up.
int cannotStart(const std::exception& error);

}  // namespace okq
