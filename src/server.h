// The request loop: one request per connection, answered one at a time.
#pragma once

#include "platform.h"

// Sends len bytes from data, stopping at the first send that fails or sends nothing.
void send_all(sock_t conn, const void* data, std::size_t len);
// Sends an answer: its header (or whole 404 or redirect), then its body.
void reply(sock_t conn, const Answer& answer);

// Serves the listener until the process is stopped.
[[noreturn]] void serve(sock_t listener);
