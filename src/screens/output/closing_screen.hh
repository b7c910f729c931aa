// The closing screen: the help bar blanked, the thank-you line, the message
// typed out at ten characters a second, and a short wait before the run ends.
#pragma once

namespace okq {

// Draws the screen on rows 11 to 25, types the message on row 18 and waits
// 4 seconds or until a key is pressed, leaving the key unread.
void showClosingScreen();

// The pause after a typed character: until the clock's count of tenths of a
// second since midnight has gone up by one, or about a tenth of a second
// where the count never takes that value (midnight, a clock that is set).
void typingDelay();

}  // namespace okq
