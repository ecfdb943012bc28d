#pragma once

namespace korvel::platform {

// Winsock counts its users; one start for the life of the process is enough.
// Safe to call from any thread, any number of times.
void start_winsock();

}  // namespace korvel::platform
