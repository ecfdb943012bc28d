#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace korvel::commands {

using Json = nlohmann::json;

// What a command answers: a value, or a French sentence explaining the failure.
struct Failure {
  std::string message;
};
using Result = std::variant<Json, Failure>;

enum class ArgType { Text, Boolean, Port };

struct Parameter {
  std::string name;
  ArgType type;
};

using Handler = std::function<Result(const Json& args)>;

// The one table of host commands, shared by the desktop window and browser
// mode. Arguments are checked against the declared parameters before the
// handler runs; commands run one at a time, in the order they arrive.
class Registry {
 public:
  void add(std::string name, std::vector<Parameter> parameters, Handler handler);
  Result invoke(const std::string& name, const Json& args);
  bool has(const std::string& name) const;

 private:
  struct Entry {
    std::vector<Parameter> parameters;
    Handler handler;
  };
  std::map<std::string, Entry> entries_;
  std::mutex run_lock_;
};

// The reply every transport sends back: {"ok":true,"resultat":v} or
// {"ok":false,"erreur":"..."}.
Json to_reply(const Result& result);

// One message of the page, {commande, args}, as the window and browser mode
// both receive it: the reply to send back. A message that is not an object
// with a text `commande` is refused in French; absent `args` count as {}.
Json answer_message(Registry& registry, const Json& message);
bool is_command_message(const Json& message);

// The reply as compact text (invalid UTF-8 replaced).
std::string reply_text(const Json& reply);

}  // namespace korvel::commands
