// What the kernel tells only a parent, read from /proc for a whole process
// group: whether one of its processes is stopped. The archiver usually runs
// as a grandchild under the command shell, and when it stops to ask on the
// terminal (SIGTTIN, SIGTTOU), waitpid says nothing of it.
#pragma once

#include <sys/types.h>

namespace okq {

// Whether a process of the group (the one that `leader` started, among the
// leader and its descendants) is stopped. Where /proc lists no children,
// every process of /proc is looked at.
bool groupHasStoppedProcess(pid_t leader);

}  // namespace okq
