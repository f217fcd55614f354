// The socket side of the test agents and relays that listen on a loopback
// address at UDP port 161: binding the port, and waking and ending the
// thread that serves it.
#pragma once

#include <string>
#include <thread>

namespace testing_support {

// Opens a UDP socket bound to address:161 (an IPv4 address such as
// "127.0.0.12") and an eventfd through which the thread serving the socket
// is told to end. Returns false, sets *error and leaves nothing open when
// the address is not IPv4 or cannot be bound.
bool BindUdp161(const std::string& address, int* socket_fd, int* wake_fd, std::string* error);

// Wakes the serving thread through wake_fd, joins it and closes both
// descriptors.
void StopServing(std::thread& thread, int socket_fd, int wake_fd);

}  // namespace testing_support
