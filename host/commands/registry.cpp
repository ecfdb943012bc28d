/*
 * Turns a JSON message into a handler call and the outcome back into JSON. answer_message checks
 * the message's shape, invoke looks up the command, checks its arguments and runs it, and to_reply
 * wraps the value or failure. The table is read outside the lock, so registration must be finished
 * before commands arrive from several threads.
 */
#include "commands/registry.h"

#include <exception>
#include <utility>

namespace korvel::commands {

namespace {

std::string type_phrase(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "un texte";
    case ArgType::Boolean:
      return "un booléen (true ou false)";
    case ArgType::Port:
      return "un nombre entier de 0 à 65535";
  }
  return "une valeur";
}

bool matches(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
      return value.is_string();
    case ArgType::Boolean:
      return value.is_boolean();
    // Parsed non-negative integers are stored unsigned; the signed test covers negatives and
    // values built from signed C++ integers. 8080 passes, while -1, 65536 and 8080.0 are refused.
    case ArgType::Port:
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 65535;
      return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
  }
  return false;
}

}  // namespace

void Registry::add(std::string name, std::vector<Parameter> parameters, Handler handler) {
  // Registering a name again replaces its earlier entry.
  entries_[std::move(name)] = Entry{std::move(parameters), std::move(handler)};
}

bool Registry::has(const std::string& name) const { return entries_.count(name) != 0; }

Result Registry::invoke(const std::string& name, const Json& args) {
  auto found = entries_.find(name);
  if (found == entries_.end()) return Failure{"Commande inconnue : « " + name + " »"};
  const Entry& entry = found->second;
  if (!args.is_object()) {
    return Failure{"Arguments invalides pour la commande « " + name + " » : un objet d'arguments nommés est attendu"};
  }
  // The first fault in declaration order is reported; undeclared extra arguments reach the handler
  // unchecked.
  for (const auto& parameter : entry.parameters) {
    auto value = args.find(parameter.name);
    if (value == args.end()) {
      return Failure{"Argument manquant pour la commande « " + name + " » : « " + parameter.name + " »"};
    }
    if (!matches(*value, parameter.type)) {
      return Failure{"Argument invalide pour la commande « " + name + " » : « " + parameter.name + " » doit être " +
                     type_phrase(parameter.type)};
    }
  }
  // Held until the handler returns or throws. The mutex is not recursive, so a handler must not
  // call invoke on the same registry.
  std::lock_guard<std::mutex> one_at_a_time(run_lock_);
  try {
    return entry.handler(args);
  } catch (const std::exception& e) {
    return Failure{"Erreur interne de la commande « " + name + " » : " + e.what()};
  }
}

Json to_reply(const Result& result) {
  if (const auto* failure = std::get_if<Failure>(&result)) {
    return Json{{"ok", false}, {"erreur", failure->message}};
  }
  return Json{{"ok", true}, {"resultat", std::get<Json>(result)}};
}

bool is_command_message(const Json& message) {
  // The order matters: indexing a const object by a missing key is undefined behaviour.
  return message.is_object() && message.contains("commande") && message["commande"].is_string();
}

Json answer_message(Registry& registry, const Json& message) {
  if (!is_command_message(message)) {
    return Json{{"ok", false}, {"erreur", "Requête invalide : « commande » (texte) est attendue."}};
  }
  // An explicit null is not replaced by {}, so invoke refuses it for a known command.
  const Json args = message.contains("args") ? message["args"] : Json::object();
  return to_reply(registry.invoke(message["commande"].get<std::string>(), args));
}

// The default strict mode would throw on bad UTF-8, outside invoke's catch.
std::string reply_text(const Json& reply) { return reply.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace korvel::commands
