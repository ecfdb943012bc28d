// Starts the team server on a port with a snapshot read from a file, opens one
// session for the benchmark, prints "PORT TOKEN PID", then serves until stdin
// closes.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "team_server/server.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: driver PORT SNAPSHOT.json\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string snapshot((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  korvel::team::TeamServer server;
  auto started = server.start(static_cast<std::uint16_t>(std::stoi(argv[1])), snapshot);
  if (auto* failure = std::get_if<korvel::commands::Failure>(&started)) {
    std::cerr << failure->message << "\n";
    return 1;
  }
  std::string token;
  {
    auto& core = server.core();
    std::lock_guard guard(core.lock);
    token = core.tokens.make(core.now());
    korvel::team::open_session(core.state, core.state.comptes[0], "banc", token, core.now());
  }
  std::cout << std::get<korvel::team::Json>(started)["port"] << " " << token << " " << ::getpid() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
