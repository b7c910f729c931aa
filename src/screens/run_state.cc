/*
 * Keeps the screens' shared state in one file-local object.
 */
#include "screens/run_state.hh"

namespace okq {
namespace {

RunState state;

}  // namespace

RunState& runState() { return state; }

// Assigns in place, so references from runState() stay valid.
void resetRunState() { state = RunState{}; }

}  // namespace okq
