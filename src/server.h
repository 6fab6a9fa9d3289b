// The request loop: every connection non-blocking with a state of its own, one poll over them all.
#pragma once

#include "platform.h"

// Serves the listener until the process is stopped.
[[noreturn]] void serve(sock_t listener);
