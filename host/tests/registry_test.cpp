/*
 * Checks the command registry from declaration to reply. A command is added with its argument
 * names and types, and invoke tests the given JSON against them before the handler runs, returning
 * either the handler's JSON or a Failure with a French message. The tests also pin the JSON text
 * made from both outcomes, the rule that handlers do not overlap across threads, and the commands
 * present once the application is created.
 */
#include "commands/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app.h"

namespace korvel::commands {
namespace {

TEST(Registry, ChecksArgumentsBeforeRunningTheHandler) {
  Registry registry;
  int runs = 0;
  // The handler reads its arguments with no checks of its own: it relies on invoke having refused
  // missing or mistyped ones.
  registry.add("essai", {{"nom", ArgType::Text}, {"ouvrir", ArgType::Boolean}, {"port", ArgType::Port}},
               [&](const Json& args) -> Result {
                 ++runs;
                 return Json(args["nom"].get<std::string>() + ":" + std::to_string(args["port"].get<int>()));
               });
  struct Case {
    Json args;
    std::string error;  // empty: success
  };
  // The ports cover both sides of the range: 0 passes, while -1 and 65536 fall just outside it and
  // 1.5 is a number but not an integer.
  const Case cases[] = {
      {{{"nom", "a"}, {"ouvrir", true}, {"port", 47820}}, ""},
      {{{"nom", "a"}, {"ouvrir", true}, {"port", 0}}, ""},
      {{{"ouvrir", true}, {"port", 1}}, "Argument manquant pour la commande « essai » : « nom »"},
      {{{"nom", 5}, {"ouvrir", true}, {"port", 1}},
       "Argument invalide pour la commande « essai » : « nom » doit être un texte"},
      {{{"nom", "a"}, {"ouvrir", "oui"}, {"port", 1}},
       "Argument invalide pour la commande « essai » : « ouvrir » doit être un booléen (true ou false)"},
      {{{"nom", "a"}, {"ouvrir", true}, {"port", 65536}},
       "Argument invalide pour la commande « essai » : « port » doit être un nombre entier de 0 à 65535"},
      {{{"nom", "a"}, {"ouvrir", true}, {"port", -1}},
       "Argument invalide pour la commande « essai » : « port » doit être un nombre entier de 0 à 65535"},
      {{{"nom", "a"}, {"ouvrir", true}, {"port", 1.5}},
       "Argument invalide pour la commande « essai » : « port » doit être un nombre entier de 0 à 65535"},
      {Json::array(), "Arguments invalides pour la commande « essai » : un objet d'arguments nommés est attendu"},
  };
  // Counts the successes only, so the final comparison also proves that no refused call reached
  // the handler.
  int expected_runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto result = registry.invoke("essai", c.args);
    if (c.error.empty()) {
      ++expected_runs;
      EXPECT_TRUE(std::holds_alternative<Json>(result));
    } else {
      // Stops the test here on a wrong outcome, since std::get would throw on the next line.
      ASSERT_TRUE(std::holds_alternative<Failure>(result));
      EXPECT_EQ(std::get<Failure>(result).message, c.error);
    }
  }
  EXPECT_EQ(runs, expected_runs);
}

TEST(Registry, UnknownCommandIsNamed) {
  Registry registry;
  auto result = registry.invoke("lancer_fusee", Json::object());
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  EXPECT_EQ(std::get<Failure>(result).message, "Commande inconnue : « lancer_fusee »");
}

TEST(Registry, RepliesHaveTheTransportShape) {
  EXPECT_EQ(to_reply(Result{Json("/chemin")}).dump(), R"({"ok":true,"resultat":"/chemin"})");
  // The comparison is on the exact text, so the key order matters: "erreur" comes before "ok".
  EXPECT_EQ(to_reply(Result{Failure{"Non"}}).dump(), R"({"erreur":"Non","ok":false})");
}

TEST(Registry, CommandsRunOneAtATime) {
  Registry registry;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  registry.add("lent", {}, [&](const Json&) -> Result {
    int now = ++inside;
    int seen = most.load();
    // Raises the recorded maximum to this thread's count. A failed exchange reloads seen, so the
    // loop ends once another thread has stored a value at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holds the handler open long enough for the other threads to overlap it if invoke let them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    return Json(nullptr);
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) registry.invoke("lent", Json::object());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST(StartUp, RegistersEveryHostCommandWithTheTeamServerStopped) {
  auto app = create_app();
  EXPECT_FALSE(app->team.running());
  for (const char* name : {"enregistrer_fichier_local", "ouvrir_url_externe"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(app->registry.has(name));
  }
}

}  // namespace
}  // namespace korvel::commands
