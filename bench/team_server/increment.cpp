// What a phone's cycle costs on the wire with 20,000 published records, the
// way phones read before (the whole snapshot every 4 s) against the way they
// read now (their checkpoint: 304 when current, the changes since otherwise),
// measured in the same run on the same server. Five phones, one change every
// 5 s from one of them, the principal pulling and publishing every 2 s:
// SECONDS of that are simulated cycle by cycle (the server's clock is moved,
// nothing sleeps), every answer read whole over a real socket of 127.0.0.1.
//   increment SNAPSHOT.json [SECONDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "team_server/server.h"
#include "tests/test_support.h"

namespace {

using korvel::team::Json;

using korvel::testing::raw_exchange;

// The match starts at the line break before the name, so text inside another header's value is not
// taken for it. The 4 added to the name's length skips that line break (2) and the colon and space
// (2). The name must be spelled exactly as the server writes it; a header that is absent gives an
// empty string.
std::string header(const std::string& answer, const std::string& name) {
  const auto at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

// Cuts at the first blank line and returns the bytes behind it as they came over the socket, or
// nothing when the head never ended.
std::string body(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

struct Phone {
  std::string token;
  std::string tag;  // checkpoint, quotes included
  std::uint64_t bytes_before = 0, bytes_before_gzip = 0, bytes_now = 0;
};

// Takes its own copy to sort, so the caller's measurements keep their order. The index is p ×
// count rounded down: 4 values at 0.5 give index 2, the third smallest. The clamp keeps p = 1
// inside the vector, and no values at all give 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: increment SNAPSHOT.json [SECONDS]\n";
    return 2;
  }
  const int seconds = argc > 2 ? std::stoi(argv[2]) : 600;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string snapshot_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json principal = Json::parse(snapshot_text);
  auto clock = std::make_shared<korvel::platform::ManualClock>(1772874303042);
  korvel::team::TeamServer server(clock);
  auto started = server.start(65535, snapshot_text);
  if (auto* failure = std::get_if<korvel::commands::Failure>(&started)) {
    std::cerr << failure->message << "\n";
    return 1;
  }
  const auto port = std::get<Json>(started)["port"].get<std::uint16_t>();
  std::vector<Phone> phones(5);
  {
    auto& core = server.core();
    std::lock_guard guard(core.lock);
    // One account per phone: an account keeps three live sessions at most.
    const Json first = core.state.comptes[0];
    for (std::size_t i = 0; i < phones.size(); ++i) {
      Json account = first;
      account["id"] = first.value("id", std::string()) + "-banc" + std::to_string(i);
      account["identifiant"] = first.value("identifiant", std::string()) + "-banc" + std::to_string(i);
      core.state.comptes.push_back(account);
    }
    for (std::size_t i = 0; i < phones.size(); ++i) {
      phones[i].token = core.tokens.make(core.now());
      korvel::team::open_session(core.state, core.state.comptes[core.state.comptes.size() - phones.size() + i], "banc",
                                 phones[i].token, core.now());
    }
  }
  const auto get = [&](const Phone& phone, const std::string& extra, const std::string& query = "") {
    return raw_exchange(port, "GET /api/wifi/snapshot" + query +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + phone.token + "\r\n" +
                                  extra + "\r\n");
  };
  const auto read_now = [&](Phone& phone) {
    const std::string since = phone.tag.size() > 2 ? "?depuis=" + phone.tag.substr(1, phone.tag.size() - 2) : "";
    const std::string answer =
        get(phone, phone.tag.empty() ? "" : "If-None-Match: " + phone.tag + "\r\nAccept-Encoding: gzip\r\n", since);
    phone.tag = header(answer, "ETag");
    return answer;
  };
  for (auto& phone : phones) read_now(phone);  // the first read: whole, once

  auto& records = principal["tables"]["contrats_nettoyage"];
  std::uint64_t idle_before = 0, idle_now = 0, idle_cycles = 0;
  std::uint64_t edit_before = 0, edit_before_gzip = 0, edit_now = 0, edit_reads = 0;
  std::vector<double> publish_whole_ms, publish_changes_ms, seen_delay_s;
  std::vector<std::pair<std::string, int>> pending;  // changes not yet published: id and the second made
  bool changed_since_phone_read = false;
  int change_number = 0;
  int publications = 0;
  // Then a quiet minute: nobody changes anything.
  const int quiet_from = seconds * 10;
  for (int tenth = 0; tenth < quiet_from + 600; ++tenth) {
    clock->advance(100);
    const int second = tenth / 10;
    if (tenth % 50 == 0 && tenth < quiet_from) {  // every 5 s a change from phone 0
      Json record = records[static_cast<std::size_t>(change_number % 20000)];
      record["client"] = "Modifié " + std::to_string(change_number++);
      const std::string body_text = Json{
          {"op_uuid", "banc-" + std::to_string(change_number)},
          {"type", "upsert"},
          {"table", "contrats_nettoyage"},
          {"record", record}}.dump();
      raw_exchange(port, "POST /api/wifi/mutate HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                             phones[0].token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body_text.size()) + "\r\n\r\n" + body_text);
      pending.emplace_back(record["id"].get<std::string>(), second);
    }
    if (tenth % 20 == 10) {  // the principal's cycle every 2 s
      const Json pulled = server.pull();
      if (!pulled["mutations"].empty()) {
        Json changes = {{"tables", {{"contrats_nettoyage", Json::array()}}}};
        for (const auto& m : pulled["mutations"]) {
          for (auto& r : records) {
            if (r["id"] == m["record"]["id"]) {
              r = m["record"];
              r["version_enregistrement"] = r["version_enregistrement"].get<int>() + 1;
              changes["tables"]["contrats_nettoyage"].push_back(r);
            }
          }
        }
        // Before: the whole snapshot serialised and published; now: the
        // changes. One or the other at each cycle, so neither pays for the
        // other's freed memory.
        const auto start = std::chrono::steady_clock::now();
        if (publications++ % 2 == 0) {
          server.publish(principal.dump());
          publish_whole_ms.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        } else {
          server.publish_changes(changes.dump());
          publish_changes_ms.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        changed_since_phone_read = true;
      }
    }
    if (tenth % 40 == 20) {  // the phones' cycle every 4 s
      const bool edited = changed_since_phone_read;
      const bool quiet = tenth >= quiet_from + 100;
      for (std::size_t i = 1; i < phones.size(); ++i) {
        Phone& phone = phones[i];
        const std::uint64_t before = get(phone, "").size();
        const std::uint64_t before_gzip = get(phone, "Accept-Encoding: gzip\r\n").size();
        const std::string answer = read_now(phone);
        const std::uint64_t now = answer.size();
        if (edited) {
          edit_before += before, edit_before_gzip += before_gzip, edit_now += now, ++edit_reads;
          const std::string text = body(answer);
          for (const auto& [id, made] : pending) {
            if (text.find(id) != std::string::npos) {
              seen_delay_s.push_back(static_cast<double>(second - made));
            }
          }
        } else if (quiet) {
          idle_before += before, idle_now += now, ++idle_cycles;
        }
      }
      if (edited) pending.clear();
      changed_since_phone_read = false;
    }
  }
  server.stop();
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  const double idle_b = static_cast<double>(idle_before) / std::max<std::uint64_t>(idle_cycles, 1);
  const double idle_n = static_cast<double>(idle_now) / std::max<std::uint64_t>(idle_cycles, 1);
  const double edit_b = static_cast<double>(edit_before) / std::max<std::uint64_t>(edit_reads, 1);
  const double edit_g = static_cast<double>(edit_before_gzip) / std::max<std::uint64_t>(edit_reads, 1);
  const double edit_n = static_cast<double>(edit_now) / std::max<std::uint64_t>(edit_reads, 1);
  std::printf("%d s simulés, 5 téléphones, 1 modification / 5 s, puis une minute sans modification, 20 000 fiches\n",
              seconds);
  std::printf("cycle inactif, octets par téléphone : avant %.0f, maintenant %.0f, rapport %.6f\n", idle_b, idle_n,
              ratio(idle_n, idle_b));
  std::printf("lecture après une modification, octets : avant %.0f (gzip seul %.0f), maintenant %.0f, rapport %.6f\n",
              edit_b, edit_g, edit_n, ratio(edit_n, edit_b));
  std::printf("publication côté hôte, ms p50 : entière %.2f, changements %.3f, rapport %.4f\n",
              percentile(publish_whole_ms, 0.5), percentile(publish_changes_ms, 0.5),
              ratio(percentile(publish_changes_ms, 0.5), percentile(publish_whole_ms, 0.5)));
  std::printf("modification vue par un autre téléphone, s (cycles 2 s + 4 s) : p50 %.0f, p99 %.0f\n",
              percentile(seen_delay_s, 0.5), percentile(seen_delay_s, 0.99));
  return 0;
}
