// A working day on the office Wi-Fi, compressed: a crowd of phones signed in
// to the team server poll the published data and send changes, while the
// principal takes the changes and republishes its data through the host
// commands, exactly as its interface does every two seconds. The team server
// and the principal run in a process of their own (forked at the start), as
// on the principal PC; the phones in this one.
//
//   phones SNAPSHOT.json [--seconds 60] [--phones 50] [--port 47820]
//          [--poll-ms 4000] [--change-ms 10000] [--principal-ms 2000]
//          [--checkpoints]
//
// With --checkpoints the phones read as the phone page does: each keeps a
// copy of the published records and the checkpoint (ETag) it stands at, and
// asks with If-None-Match and `?depuis=`: 304 changes nothing, a delta is laid
// over the copy, a whole answer replaces it. The principal then publishes only
// the records it applied (`publier_changements_wifi`). At the end every
// phone reads once more and its copy must equal the snapshot served whole.
//
// The phones use real sockets on 127.0.0.1 and close each connection after the
// answer. At the end the run checks that every accepted change came out of
// exactly one pull, reached the principal's data and is served to the phones,
// then prints the request counts, the errors and the latencies. The exit
// status is 0 only when there were no errors and no lost changes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "loopback.h"
#include "team_server/proof.h"
#include "team_server/server.h"

namespace commands = korvel::commands;
namespace team = korvel::team;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Table that the phones edit and that the final checks compare. The snapshot must hold it as an
// array with at least one record per phone, since main() gives phone i the record at position i.
constexpr const char* kTable = "contrats_nettoyage";
// Bounds one blocking connect, send or recv in round_trip(), not the whole exchange. The watchdog
// in main() builds its margin from the same constant, so raising this one also lengthens the time
// before a hung run is killed.
constexpr int kReceiveTimeoutSeconds = 20;

// Filled by parse_options(), which accepts only positive numbers. The zero default of linger_ms is
// therefore reached only by leaving the option out.
struct Options {
  std::string snapshot_path;
  int seconds = 60;
  int phones = 50;
  int port = 47820;
  int poll_ms = 4000;
  int change_ms = 10000;
  int principal_ms = 2000;
  // The server stays up this long after the checks (the watcher looks at the
  // connections strangers opened at the start, once their deadline is past).
  int linger_ms = 0;
  // Reads by checkpoint and publications of what changed (see above).
  bool checkpoints = false;
};

// Milliseconds with their fraction, on the steady clock, so a change of the system time during the
// run does not bend the latencies.
double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- One request over its own connection, read to the end.

struct Exchange {
  // Becomes true only at the very end of round_trip(), once the head is complete and the body has
  // the announced length. Callers test it before the status, because the status can already be set
  // when the body turns out truncated.
  bool transport_ok = false;
  std::string failure;  // what went wrong below HTTP
  int status = 0;
  std::string etag;
  std::string body;
  // Both times count from just before the socket is created, so they include connecting and
  // sending. They stay 0 when the exchange ends before the point where they are measured.
  double first_byte_ms = 0;
  double total_ms = 0;
};

using bench::send_all;

// Sends one request and reads until the server closes the connection. The request must therefore
// ask for "Connection: close": on a connection kept open, the loop would wait for the receive
// time-out and report a failure, although the whole answer had come.
Exchange round_trip(int port, const std::string& request) {
  Exchange result;
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.failure = "socket: " + std::string(std::strerror(errno));
    return result;
  }
  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    result.failure = "connect: " + std::string(std::strerror(errno));
    ::close(fd);
    return result;
  }
  // The socket is blocking, so send_all() returns only when the kernel has taken the whole
  // request, or when the connection or the send time-out fails.
  if (!send_all(fd, request)) {
    result.failure = "send: " + std::string(std::strerror(errno));
    ::close(fd);
    return result;
  }
  std::string raw;
  std::vector<char> buffer(256 * 1024);
  bool first = true;
  // The end of the answer is the end of the stream. Content-Length is not used to stop reading,
  // only afterwards to check that nothing is missing.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the wait is no transport failure, so the read is tried again. A
      // time-out comes back as another errno and ends the exchange.
      if (errno == EINTR) continue;
      result.failure = "recv: " + std::string(std::strerror(errno));
      ::close(fd);
      return result;
    }
    if (first) {
      result.first_byte_ms = since_ms(start);
      first = false;
    }
    raw.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  result.total_ms = since_ms(start);

  const auto head_end = raw.find("\r\n\r\n");
  // "HTTP/1.1 " takes 9 characters and the status 3 more, hence the minimum of 12 and the status
  // read at offset 9 below.
  if (head_end == std::string::npos || raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12) {
    result.failure = "answer without a complete head (" + std::to_string(raw.size()) + " bytes)";
    return result;
  }
  result.status = std::atoi(raw.c_str() + 9);
  // Empty means that no Content-Length was seen, which is not the same as a length of 0: only a
  // 304 may go without one.
  std::optional<std::size_t> length;
  // Starts after the status line. head_end is the CR LF that ends the last header, so the search
  // for `next` finds that one at the latest, and the following step puts `line` at head_end + 2,
  // which ends the loop. A head without headers starts there already and skips the loop.
  std::size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    const std::size_t next = raw.find("\r\n", line);
    // Header names are matched on a lower-case copy, because HTTP ignores their case. The ETag is
    // cut from the original line, because its value is compared exactly when it is sent back.
    const std::string original = raw.substr(line, next - line);
    std::string header = original;
    std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
    // The name with its colon is 15 characters long, and strtoull skips the blanks after it.
    if (header.rfind("content-length:", 0) == 0) length = std::strtoull(header.c_str() + 15, nullptr, 10);
    if (header.rfind("etag:", 0) == 0) {
      result.etag = original.substr(5);
      result.etag.erase(0, result.etag.find_first_not_of(' '));
    }
    line = next + 2;
  }
  result.body = raw.substr(head_end + 4);
  // A 304 has no body and names no length.
  if (result.status == 304 && !length) length = 0;
  // A body that is too short or too long counts as a transport failure, whatever the status. This
  // is how a connection closed in the middle of an answer is told from a complete one.
  if (!length || *length != result.body.size()) {
    result.failure = "body of " + std::to_string(result.body.size()) + " bytes for a Content-Length of " +
                     (length ? std::to_string(*length) : std::string("none"));
    return result;
  }
  result.transport_ok = true;
  return result;
}

// `extra`: more header lines, each ending in CR LF.
std::string get_request(int port, const std::string& target, const std::string& token = "",
                        const std::string& extra = "") {
  std::string raw = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAccept: application/json\r\nConnection: close\r\n";
  // An empty token leaves the header out, as for the salt request that precedes sign-in. `extra`
  // goes in before the blank line that ends the head, so it must not end with a blank line of its
  // own.
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  return raw + extra + "\r\n";
}

// Content-Length is the size in bytes, not in characters. The device label sent at sign-in holds
// accented letters of two bytes each in UTF-8, so the two differ.
std::string post_request(int port, const std::string& target, const std::string& body, const std::string& token = "") {
  std::string raw = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  return raw + "\r\n" + body;
}

// --- What the phones saw.

enum Kind { kLogin, kSnapshot, kChange, kKinds };
// Indexed by Kind, so the names must stay in the order of the enum. kKinds stands last there and
// gives the number of kinds, which also sizes the arrays of Tally.
const char* const kKindNames[kKinds] = {"connexion", "snapshot", "modification"};

// Each phone fills its own tally, under its own mutex while its timers run. main() merges them
// after the threads are joined, so the phones never contend for a shared counter.
struct Tally {
  std::vector<double> total_ms[kKinds];
  std::vector<double> first_byte_ms[kKinds];
  std::uint64_t errors[kKinds] = {};
  std::uint64_t bytes = 0;
  std::uint64_t late = 0;  // requests started a whole period after their slot
  std::vector<std::string> error_samples;
  // op_uuid -> the record as the server answered it
  std::map<std::string, Json> accepted;
  // op_uuids sent whose answer was not an applied change
  std::vector<std::string> refused;
  std::uint64_t max_revision_seen = 0;
  // Reads by checkpoint: answered 304, with a delta, whole; bytes of each kind.
  std::uint64_t not_modified = 0, deltas = 0, wholes = 0;
  std::uint64_t delta_bytes = 0, whole_bytes = 0;

  void error(Kind kind, const std::string& what) {
    ++errors[kind];
    // Every error is counted, but only the first five texts are kept, so a server that fails
    // throughout does not fill the memory with messages.
    if (error_samples.size() < 5) error_samples.push_back(std::string(kKindNames[kind]) + ": " + what);
  }
  // Called for failed exchanges too, so the number of timings is also the number of requests
  // attempted. A sign-in gives two under kLogin, the salt and the login.
  void timing(Kind kind, const Exchange& answer) {
    total_ms[kind].push_back(answer.total_ms);
    first_byte_ms[kind].push_back(answer.first_byte_ms);
  }
};

// Random UUID of version 4. The first mask clears bits 12 to 15 of the high half and sets them to
// 4. The second clears the top two bits of the low half and sets them to binary 10, so the fourth
// group runs from 8000 to bfff. The text is 36 characters and a terminating zero.
std::string new_uuid(std::mt19937_64& random) {
  const std::uint64_t high = (random() & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  const std::uint64_t low = (random() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  char text[37];
  std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
                static_cast<unsigned long long>((high >> 16) & 0xffff), static_cast<unsigned long long>(high & 0xffff),
                static_cast<unsigned long long>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

// Index 0 gives tel01 and index 99 gives tel100. main() creates the accounts with the same
// function, so sign-in finds them only while both sides use it.
std::string phone_name(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "tel%02d", index + 1);
  return name;
}

// --- One phone: signs in, then polls and sends changes on two timers.

class Phone {
 public:
  // `options` is kept by reference and must outlive the phone. The random generator is seeded with
  // index + 1, so the phones draw different identifiers, and each phone draws the same sequence in
  // every run.
  Phone(int index, const Options& options, Json own_record, Clock::time_point start)
      : index_(index), options_(options), own_record_(std::move(own_record)), start_(start), random_(index + 1) {}

  // Signs in with two requests: the first fetches a challenge, the second sends proofs computed
  // from that challenge and the account's two stored hashes. It runs before the phone's timers
  // exist, so it writes the tally without the mutex. On failure the token stays empty, and main()
  // then starts no timers for this phone.
  bool sign_in() {
    const std::string name = phone_name(index_);
    Exchange salt = round_trip(options_.port, get_request(options_.port, "/api/wifi/salt?identifiant=" + name));
    tally_.timing(kLogin, salt);
    if (!salt.transport_ok || salt.status != 200) {
      tally_.error(kLogin, "salt " + std::to_string(salt.status) + " " + salt.failure + salt.body.substr(0, 120));
      return false;
    }
    // Parsing without exceptions turns an unreadable body into a discarded value, for which
    // is_object() is false. The challenge is then empty, and the login that follows decides.
    const Json hint = Json::parse(salt.body, nullptr, false);
    const std::string challenge = hint.is_object() ? hint.value("defi", "") : "";
    const Json body = {
        {"identifiant", name},
        {"defi", challenge},
        {"preuve_pin", korvel::team::sign_in_proof("pin-" + name, "pin", challenge, name)},
        {"preuve_mot_de_passe", korvel::team::sign_in_proof("mdp-" + name, "mot_de_passe", challenge, name)},
        {"device_label", "Téléphone " + name}};
    Exchange login = round_trip(options_.port, post_request(options_.port, "/api/wifi/login", body.dump()));
    tally_.timing(kLogin, login);
    const Json answer = Json::parse(login.body, nullptr, false);
    if (!login.transport_ok || login.status != 200 || !answer.is_object() || !answer.value("ok", false) ||
        !answer["token"].is_string()) {
      tally_.error(kLogin, "login " + std::to_string(login.status) + " " + login.failure + login.body.substr(0, 120));
      return false;
    }
    token_ = answer["token"].get<std::string>();
    return true;
  }

  // Polls the published data every poll period until the end of the run.
  void poll_loop() {
    // Spreads the phones evenly over one period. With 50 phones and 4000 ms, phone 0 starts at 0
    // ms, phone 1 at 80 ms and phone 49 at 3920 ms, so they do not all ask at once.
    const auto offset = Millis(options_.poll_ms * index_ / options_.phones);
    every(offset, Millis(options_.poll_ms), [this] { read_snapshot(); });
  }

  // Sends one change every change period: edits of the phone's own contract
  // alternate with new contracts.
  void change_loop() {
    // Same spread, 500 ms later. With 50 phones and 10000 ms, phone 0 sends its first change at
    // 500 ms and phone 49 at 10300 ms. In a run of 60 s the first has 6 slots and the last has 5.
    const auto offset = Millis(500 + options_.change_ms * index_ / options_.phones);
    every(offset, Millis(options_.change_ms), [this] { send_change(); });
  }

  // Hands out the tally without the lock, so it may be read only when the phone's threads have
  // been joined.
  Tally& tally() { return tally_; }
  const std::string& token() const { return token_; }

  // Records by id, each as the fingerprint of its text.
  using Copy = std::unordered_map<std::string, std::size_t>;
  // Keeps a hash instead of the record, so that dozens of copies stay small. It works as a
  // comparison because the JSON library keeps object keys sorted: equal records give equal text,
  // whatever order their fields arrived in. The value has a meaning only within this process.
  static std::size_t fingerprint(const Json& record) { return std::hash<std::string>{}(record.dump()); }

 private:
  template <typename Action>
  void every(Millis offset, Millis period, Action action) {
    const auto end = start_ + std::chrono::seconds(options_.seconds);
    // Slots are counted from the common start, not from the end of the previous action. After a
    // slow answer sleep_until() returns at once, and the overdue slots run one after the other, so
    // the planned number of requests is kept. A request begun just before `end` may finish after
    // it.
    for (auto slot = start_ + offset; slot < end; slot += period) {
      std::this_thread::sleep_until(slot);
      {
        // Held for the counter alone. The action takes the same mutex, which is not recursive, so
        // the lock must be released before the call.
        std::lock_guard guard(mutex_);
        if (Clock::now() - slot > period) ++tally_.late;
      }
      action();
    }
  }

  void read_snapshot() {
    if (options_.checkpoints) return read_by_checkpoint();
    // The request is made before the mutex is taken, so a slow read does not hold up the phone's
    // other timer.
    Exchange answer = round_trip(options_.port, get_request(options_.port, "/api/wifi/snapshot", token_));
    std::lock_guard guard(mutex_);
    tally_.timing(kSnapshot, answer);
    tally_.bytes += answer.body.size();
    if (!answer.transport_ok || answer.status != 200) {
      tally_.error(kSnapshot, std::to_string(answer.status) + " " + answer.failure + answer.body.substr(0, 120));
      return;
    }
    // Checked without parsing the megabytes: the answer's head and its end.
    const std::string& body = answer.body;
    // Relies on the server's compact text, with "compte" first and "ok" and "revision" near the
    // front. The limit of 4096 makes sure that the marker belongs to the head of the answer and
    // not to some record. An empty body fails the first test, so back() is not reached for it.
    const auto marker = body.find(",\"ok\":true,\"revision\":");
    if (body.rfind("{\"compte\":", 0) != 0 || marker == std::string::npos || marker > 4096 || body.back() != '}' ||
        body.find("\"tables\":{") == std::string::npos) {
      tally_.error(kSnapshot, "unexpected body " + body.substr(0, 120));
      return;
    }
    // The marker is 22 characters long, so the digits of the revision start right after it.
    const std::uint64_t revision = std::strtoull(body.c_str() + marker + 22, nullptr, 10);
    // A phone reads one answer at a time, so revisions may repeat but not fall. The lower value is
    // still adopted, so one step back is reported once and not at each later read.
    if (revision < last_revision_) tally_.error(kSnapshot, "revision went back");
    last_revision_ = revision;
    tally_.max_revision_seen = std::max(tally_.max_revision_seen, revision);
  }

  void read_by_checkpoint() {
    std::string target = "/api/wifi/snapshot", extra;
    // The first read has no checkpoint and asks for the whole snapshot. Later ones name the
    // checkpoint twice: in the query as the base for a delta, and in quotes in If-None-Match, so
    // that the server can answer 304.
    if (!checkpoint_.empty()) {
      target += "?depuis=" + checkpoint_;
      extra = "If-None-Match: \"" + checkpoint_ + "\"\r\n";
    }
    const bool held = !checkpoint_.empty();
    Exchange answer = round_trip(options_.port, get_request(options_.port, target, token_, extra));
    // Parsed and laid over the copy outside the tally's lock: only this timer touches the copy.
    Json parsed;
    std::string fault;
    bool delta = false;
    if (answer.transport_ok && answer.status == 200) {
      parsed = Json::parse(answer.body, nullptr, false);
      delta = parsed.is_object() && parsed.value("delta", false);
      // Everything is checked before the copy is touched. An answer that fails leaves copy and
      // checkpoint as they were, and the next read asks from the same point. The ETag needs at
      // least 3 characters: two quotes and something between them.
      if (!parsed.is_object() || !parsed.value("ok", false) || !parsed["tables"].is_object() ||
          !parsed["revision"].is_number_unsigned() || answer.etag.size() < 3) {
        fault = "unexpected body " + answer.body.substr(0, 120);
      } else if (delta && !held) {
        fault = "a delta without a checkpoint";
      } else {
        // A whole answer starts from an empty copy, so records that have disappeared need no
        // mention. A delta keeps the copy, takes out the removed ids first and then lays the
        // records over it, so an id named in both lists ends up present.
        if (!delta) copy_.clear();
        const Json& removed = parsed["supprimes"][kTable];
        if (delta && removed.is_array())
          for (const auto& id : removed) copy_.erase(id.get<std::string>());
        // A delta that does not name the table yields null here, and the copy keeps its records.
        const Json& records = parsed["tables"][kTable];
        if (records.is_array())
          for (const auto& record : records) copy_[record.value("id", "")] = fingerprint(record);
        // Takes the quotes off: "abc" with its quotes has 5 characters, and the 3 from position 1
        // remain. The checkpoint moves only once the copy holds the answer, since the next delta
        // will be relative to it.
        checkpoint_ = answer.etag.substr(1, answer.etag.size() - 2);
      }
    }
    std::lock_guard guard(mutex_);
    tally_.timing(kSnapshot, answer);
    tally_.bytes += answer.body.size();
    if (!answer.transport_ok || (answer.status != 200 && answer.status != 304)) {
      tally_.error(kSnapshot, std::to_string(answer.status) + " " + answer.failure + answer.body.substr(0, 120));
      return;
    }
    // Copy and checkpoint stay as they are. A 304 to a request that named no checkpoint is an
    // error, because the phone then has nothing that could still be valid.
    if (answer.status == 304) {
      if (!held) tally_.error(kSnapshot, "304 without a checkpoint");
      ++tally_.not_modified;
      return;
    }
    if (!fault.empty()) {
      tally_.error(kSnapshot, fault);
      return;
    }
    // Deltas and whole answers are counted apart, so the report can set their mean sizes side by
    // side.
    ++(delta ? tally_.deltas : tally_.wholes);
    (delta ? tally_.delta_bytes : tally_.whole_bytes) += answer.body.size();
    const std::uint64_t revision = parsed["revision"].get<std::uint64_t>();
    if (revision < last_revision_) tally_.error(kSnapshot, "revision went back");
    last_revision_ = revision;
    tally_.max_revision_seen = std::max(tally_.max_revision_seen, revision);
  }

 public:
  // One more read, after the principal's last round.
  void read_last() { read_snapshot(); }
  const Copy& copy() const { return copy_; }

 private:
  void send_change() {
    const std::string op = new_uuid(random_);
    Json record;
    std::optional<std::uint64_t> base;
    // Even changes edit the phone's own contract, odd ones create a new one. Phone 3 at change 2
    // sends an amount of 300000 + 2000 + 3 = 302003 with the status "actif"; at changes 0 and 4
    // the status is "suspendu". Each edit thus differs from the one before.
    if (changes_ % 2 == 0) {
      record = own_record_;
      record["montant_mensuel"] = 300000 + changes_ * 1000 + index_;
      record["statut"] = changes_ % 4 == 0 ? "suspendu" : "actif";
      // Only an edit names the version it starts from. A new record has none, so `base` stays
      // empty and base_version is left out of the body.
      base = own_version_;
    } else {
      record = {{"id", new_uuid(random_)},
                {"client", "Nouveau client " + phone_name(index_) + " " + std::to_string(changes_)},
                {"adresse", "Rue des Jardins, lot " + std::to_string(changes_) + ", Cocody"},
                {"montant_mensuel", 180000 + index_},
                {"statut", "actif"},
                {"frequence", "Matin (lundi-samedi)"},
                {"est_exemple", false}};
    }
    // Advances whatever the answer will be, so a refused change is not sent again: the next slot
    // sends the other kind.
    ++changes_;
    Json body = {{"op_uuid", op}, {"type", "upsert"}, {"table", kTable}, {"record", record}};
    if (base) body["base_version"] = *base;
    Exchange answer = round_trip(options_.port, post_request(options_.port, "/api/wifi/mutate", body.dump(), token_));
    std::lock_guard guard(mutex_);
    tally_.timing(kChange, answer);
    const Json parsed = Json::parse(answer.body, nullptr, false);
    // Status 200 is not enough. The answer must return the stored record with this change's
    // op_uuid and the id that was sent, which ties the answer to this request and not to another
    // phone's.
    const bool applied = answer.transport_ok && answer.status == 200 && parsed.is_object() &&
                         parsed.value("ok", false) && parsed.contains("record") && parsed["record"].is_object() &&
                         parsed["record"].value("op_uuid", "") == op &&
                         parsed["record"].value("id", "") == record["id"];
    if (!applied) {
      tally_.refused.push_back(op);
      tally_.error(kChange, std::to_string(answer.status) + " " + answer.failure + answer.body.substr(0, 160));
      return;
    }
    const Json& stored = parsed["record"];
    // The next edit must name the version the server has just given the record, or it would start
    // from a stale one. If the answer has no version, the previous value stays.
    if (base) own_version_ = stored.value("version_enregistrement", own_version_);
    // The record is kept as the server returned it, with the fields it added, because the final
    // checks compare it whole with the principal's data and with the served snapshot.
    tally_.accepted.emplace(op, stored);
  }

  int index_;
  const Options& options_;
  Json own_record_;
  Clock::time_point start_;
  std::mt19937_64 random_;
  std::string token_;
  std::mutex mutex_;  // the two timers of the phone share its tally
  Tally tally_;
  // This field, the checkpoint and the copy belong to the reading side. The poll timer uses them,
  // and read_last() does so after that timer has been joined, so they need no lock.
  std::uint64_t last_revision_ = 0;
  std::string checkpoint_;
  Copy copy_;
  // This counter, the version below and the random generator are used by the change timer alone,
  // so they too go without the mutex.
  int changes_ = 0;
  std::uint64_t own_version_ = 1;
};

// --- The principal: pulls, applies to its own data, republishes.

struct Principal {
  Principal(commands::Registry& registry_in, Json data_in, bool changes_only_in)
      : registry(registry_in), data(std::move(data_in)), changes_only(changes_only_in) {}
  commands::Registry& registry;
  Json data;  // the principal's own copy of everything it publishes
  // Publishes only the records a cycle applied, not the whole data.
  bool changes_only;
  // Records applied since the last cycle, in order of arrival. cycle() empties it each time it has
  // read an answer, also when it publishes the whole data, so it does not grow over the run.
  Json applied = Json::array();
  // How many times each op_uuid came out of a pull. Counting instead of merely noting it lets
  // main() tell a change delivered twice from one delivered once.
  std::unordered_map<std::string, int> pulled;
  std::uint64_t foreign = 0;  // pulled changes of another table or type
  std::vector<double> pull_ms, build_ms, publish_ms;
  std::uint64_t failures = 0;
  std::string failure_sample;

  // Runs a host command and returns its JSON. A failure is counted and gives null, so callers need
  // only test is_object(). Some results may be JSON wrapped in a string: these are parsed, and
  // unreadable text gives a discarded value, which fails the same test.
  Json command(const std::string& name, const Json& args) {
    auto result = registry.invoke(name, args);
    if (auto* failure = std::get_if<commands::Failure>(&result)) {
      ++failures;
      failure_sample = name + ": " + failure->message;
      return nullptr;
    }
    const Json& value = std::get<Json>(result);
    return value.is_string() ? Json::parse(value.get<std::string>(), nullptr, false) : value;
  }

  void apply(const Json& mutation) {
    const std::string op = mutation.value("op_uuid", "");
    // Counted before the change is examined, so that a change which cannot be applied still shows
    // as pulled in the final comparison.
    ++pulled[op];
    Json& table = data["tables"][mutation.value("table", "")];
    if (mutation.value("type", "") != "upsert" || !table.is_array() || !mutation["record"].is_object()) {
      ++foreign;
      return;
    }
    const Json& record = mutation["record"];
    auto& records = table.get_ref<Json::array_t&>();
    // Looks the record up by id and replaces it whole; fields are not merged. An unknown id is a
    // new contract and goes to the end of the table.
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const Json& r) { return r.value("id", "") == record.value("id", ""); });
    if (found != records.end()) {
      *found = record;
    } else {
      records.push_back(record);
    }
    applied.push_back(record);
  }

  // One turn of the principal: pull, apply, publish. The pull comes first, so that what is
  // published already holds the changes just taken. Pull, building the text and publishing are
  // timed apart.
  void cycle() {
    auto start = Clock::now();
    const Json taken = command("tirer_mutations_wifi", Json::object());
    pull_ms.push_back(since_ms(start));
    if (taken.is_object() && taken["mutations"].is_array()) {
      for (const auto& mutation : taken["mutations"]) apply(mutation);
    } else {
      ++failures;
      failure_sample = "tirer_mutations_wifi: unexpected answer";
    }
    // Takes the list and leaves an empty one for the next turn. A record changed twice since the
    // last pull is in it twice, the later version last.
    Json changed = std::exchange(applied, Json::array());
    // Nothing applied: a principal publishing what changed has nothing to send.
    if (changes_only && changed.empty()) return;
    start = Clock::now();
    // Sends either the applied records under their table or the complete data. The duration of
    // this line is build_ms, the cost of serialising, kept apart from the cost of the command
    // itself.
    std::string text = changes_only ? Json{{"tables", {{kTable, std::move(changed)}}}}.dump() : data.dump();
    build_ms.push_back(since_ms(start));
    start = Clock::now();
    const char* name = changes_only ? "publier_changements_wifi" : "maj_snapshot_wifi";
    const Json published = command(name, {{changes_only ? "changementsJson" : "snapshotJson", std::move(text)}});
    publish_ms.push_back(since_ms(start));
    if (!published.is_object() || !published.value("ok", false)) {
      ++failures;
      failure_sample = std::string(name) + ": unexpected answer";
    }
  }
};

// --- Figures.

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void print_line(const char* label, const std::vector<double>& values) {
  std::printf("  %-28s n=%-6zu p50 %8.1f ms   p90 %8.1f ms   p99 %8.1f ms   max %8.1f ms\n", label, values.size(),
              percentile(values, 0.50), percentile(values, 0.90), percentile(values, 0.99),
              values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing the loop's own index. Text that is no number becomes
    // 0 through atoi and is refused like 0 itself. A period of 0 would keep every() on the same
    // slot for ever, and 0 phones would divide by zero in the offsets.
    auto number = [&](int& target) {
      if (i + 1 >= argc) return false;
      target = std::atoi(argv[++i]);
      return target > 0;
    };
    bool ok = true;
    if (arg == "--seconds") {
      ok = number(options.seconds);
    } else if (arg == "--phones") {
      ok = number(options.phones);
    } else if (arg == "--port") {
      ok = number(options.port);
    } else if (arg == "--poll-ms") {
      ok = number(options.poll_ms);
    } else if (arg == "--change-ms") {
      ok = number(options.change_ms);
    } else if (arg == "--principal-ms") {
      ok = number(options.principal_ms);
    } else if (arg == "--linger-ms") {
      ok = number(options.linger_ms);
    } else if (arg == "--checkpoints") {
      options.checkpoints = true;
    } else if (options.snapshot_path.empty() && arg.rfind("--", 0) != 0) {
      options.snapshot_path = arg;
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (options.snapshot_path.empty() || options.port > 65535) return std::nullopt;
  return options;
}

}  // namespace

// --- The server's process: the team server and the principal.

bool write_line(int fd, const Json& value) {
  // dump() without indentation escapes line breaks inside strings, so the newline added here is
  // the only one and marks the end of the message.
  const std::string text = value.dump() + "\n";
  std::size_t done = 0;
  // The figures carry a whole table and can exceed what a pipe holds. write() then takes them in
  // pieces and waits until the other process has read.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads byte by byte, so that nothing after the newline is taken from the next message. If the
// other process ends, the loop stops at the end of the pipe; what came so far is parsed, and an
// empty text gives a value that is no object.
Json read_line(int fd) {
  std::string text;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') text.push_back(c);
  return Json::parse(text, nullptr, false);
}

// Orders come one byte each on `orders`: the first (or the end of the pipe)
// asks for the last round and the principal's figures, the second for the
// end. Answers go as JSON lines on `answers`: the port, then the figures.
int serve(const Options& options, const Json& data, int orders, int answers) {
  // Writing to a pipe whose reader has gone then returns an error, which write_line() reports,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  team::TeamServer server;
  commands::Registry registry;
  team::register_team_commands(registry, server);
  Principal principal(registry, data, options.checkpoints);
  // Starts the server with the initial data in the same command, so the phones find a snapshot at
  // their first read.
  const Json status =
      principal.command("demarrer_serveur_wifi", {{"port", options.port}, {"snapshotJson", data.dump()}});
  if (!status.is_object() || !status.value("actif", false)) {
    write_line(answers, {{"erreur", principal.failure_sample}});
    return 1;
  }
  write_line(answers, {{"port", status["port"]}});
  // poll() is both the timer and the wait for an order. 0 means that the slot has come and a cycle
  // is due; an order or the closing of the pipe ends the loop. A late slot gives a negative wait,
  // which is raised to 0, because poll() would take a negative time-out as waiting without limit.
  for (auto slot = Clock::now() + Millis(options.principal_ms);; slot += Millis(options.principal_ms)) {
    const auto wait = std::chrono::duration_cast<Millis>(slot - Clock::now()).count();
    pollfd order{orders, POLLIN, 0};
    if (::poll(&order, 1, static_cast<int>(std::max<long long>(0, wait))) != 0) break;
    principal.cycle();
  }
  // The first order must be taken out of the pipe here, or the second read below would find it and
  // stop the server before the final checks.
  char order;
  (void)::read(orders, &order, 1);
  // The last round takes what arrived since the previous pull.
  principal.cycle();
  write_line(answers, {{"pulled", principal.pulled},
                       {"failures", principal.failures},
                       {"failure_sample", principal.failure_sample},
                       {"table", principal.data["tables"][kTable]},
                       {"pull_ms", principal.pull_ms},
                       {"build_ms", principal.build_ms},
                       {"publish_ms", principal.publish_ms}});
  (void)::read(orders, &order, 1);
  // Reached only after the second order or the end of the pipe. Until then the server goes on
  // answering, which the phones' last reads and the final whole read need.
  principal.command("arreter_serveur_wifi", Json::object());
  return 0;
}

int main(int argc, char** argv) {
  const auto parsed_options = parse_options(argc, argv);
  if (!parsed_options) {
    std::cerr << "usage: phones SNAPSHOT.json [--seconds 60] [--phones 50] [--port 47820] [--poll-ms 4000]"
                 " [--change-ms 10000] [--principal-ms 2000] [--checkpoints]\n";
    return 2;
  }
  const Options options = *parsed_options;

  std::ifstream in(options.snapshot_path, std::ios::binary);
  // A file that cannot be opened gives an empty stream and so a discarded value. The test below
  // therefore covers a missing file, bad JSON and too few records alike.
  Json data = Json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (!data.is_object() || !data["tables"][kTable].is_array() ||
      data["tables"][kTable].size() < static_cast<std::size_t>(options.phones)) {
    std::cerr << "the snapshot needs at least one " << kTable << " record per phone\n";
    return 2;
  }
  // One operator account per phone, next to the accounts already published.
  for (int i = 0; i < options.phones; ++i) {
    // The accounts are added before the fork, because the child starts the server from its own
    // copy of `data`. Anything added later would be seen by this process alone.
    const std::string name = phone_name(i);
    data["comptes"].push_back({{"id", "c-" + name},
                               {"identifiant", name},
                               {"nom_complet", "Agent " + name},
                               {"role", "operateur"},
                               {"actif", true},
                               {"premier_acces", false},
                               {"sel_hex", "5e1" + name},
                               {"pin_hash_hex", "pin-" + name},
                               {"mot_de_passe_hash_hex", "mdp-" + name}});
  }

  // The server's process is forked before this one starts any thread.
  int orders[2], answers[2];
  // `orders` carries commands to the server's process, `answers` carries its JSON lines back.
  // After the fork the two share no memory, so the port and all the figures travel this way.
  if (::pipe(orders) != 0 || ::pipe(answers) != 0) return 1;
  const pid_t server_pid = ::fork();
  if (server_pid < 0) return 1;
  // Each process closes the pipe ends it does not use. Otherwise the child would hold its own
  // order pipe open and never see it end when this process dies, and this process would wait for
  // ever for the answers of a dead child.
  if (server_pid == 0) {
    ::close(orders[1]);
    ::close(answers[0]);
    // Leaves the child without running the exit handlers or flushing the output buffers inherited
    // from the parent.
    std::_Exit(serve(options, data, orders[0], answers[1]));
  }
  ::close(orders[0]);
  ::close(answers[1]);
  std::signal(SIGPIPE, SIG_IGN);
  const int to_server = orders[1], from_server = answers[0];

  // A run that hangs still ends: the phones' time, then a margin for the
  // last answers (each bounded by the receive time-out) and the checks.
  std::thread([seconds = options.seconds, server_pid] {
    // With the default 60 s this gives 60 + 3 × 20 + 30 = 150 s, counted from the fork.
    std::this_thread::sleep_for(std::chrono::seconds(seconds + 3 * kReceiveTimeoutSeconds + 30));
    std::fprintf(stderr, "the run did not end in time\n");
    ::kill(server_pid, SIGKILL);
    // _Exit() ends the process while the other threads may still be blocked; an ordinary exit
    // would destroy static objects under them.
    std::_Exit(3);
  }).detach();

  // Blocks until the child has started the server or given up. A failed start sends an object
  // without a port, and a child that died gives no object; both end in the message below.
  const Json status = read_line(from_server);
  if (!status.is_object() || !status["port"].is_number()) {
    std::cerr << "the team server did not start: " << status.dump() << "\n";
    ::waitpid(server_pid, nullptr, 0);
    return 1;
  }
  // The phones use the port the server reports, not the one asked for. `run` is declared before
  // the phones, which refer to it, and so outlives them.
  Options run = options;
  run.port = status["port"].get<int>();
  const std::size_t published_bytes = data.dump().size();
  std::printf("serveur d'équipe sur 127.0.0.1:%d, %zu fiches publiées (%zu octets), %d téléphones, %d s\n", run.port,
              data["tables"][kTable].size(), published_bytes, run.phones, run.seconds);
  std::printf("processus du serveur : %d\n", static_cast<int>(server_pid));
  // Standard output is fully buffered when it goes to a file or a pipe, so without this a program
  // watching the run would get the process number only much later.
  std::fflush(stdout);

  // Sign-in first, all phones at once, as when the team arrives.
  std::vector<std::unique_ptr<Phone>> phones;
  // Common origin of all the slots, half a second ahead. Sign-in does not wait for it; if signing
  // in takes longer, the first slots are already overdue when the timers start and run at once.
  const auto start = Clock::now() + std::chrono::milliseconds(500);
  for (int i = 0; i < run.phones; ++i) {
    // Each phone has a heap object of its own, because its mutex makes it impossible to move. The
    // threads below capture references to the elements of the vector, which therefore must not
    // grow once they run.
    phones.push_back(std::make_unique<Phone>(i, run, data["tables"][kTable][i], start));
  }
  {
    std::vector<std::thread> signing;
    for (auto& phone : phones) signing.emplace_back([&phone] { phone->sign_in(); });
    for (auto& thread : signing) thread.join();
  }

  std::vector<std::thread> timers;
  for (auto& phone : phones) {
    // A phone that could not sign in sends nothing more. Its sign-in error is already in the
    // tally, so the run fails anyway.
    if (phone->token().empty()) continue;
    timers.emplace_back([&phone] { phone->poll_loop(); });
    timers.emplace_back([&phone] { phone->change_loop(); });
  }
  for (auto& thread : timers) thread.join();
  // Runs from the common start to the last answer, so it can exceed the requested seconds. It is
  // the divisor of the rates in the report.
  const double elapsed_s = since_ms(start) / 1000.0;
  // The principal's last round, then its figures.
  (void)::write(to_server, "s", 1);
  // The order goes out after all timers have been joined, so no further change can arrive and the
  // last pull takes whatever is left.
  const Json figures = read_line(from_server);
  if (!figures.is_object() || !figures["pulled"].is_object()) {
    std::cerr << "the server's process gave no figures\n";
    ::kill(server_pid, SIGKILL);
    return 1;
  }
  const auto pulled = figures["pulled"].get<std::unordered_map<std::string, int>>();
  const auto principal_failures = figures["failures"].get<std::uint64_t>();
  const auto principal_failure_sample = figures["failure_sample"].get<std::string>();
  const Json principal_tables = {{kTable, figures["table"]}};
  // Reading by checkpoint, each phone reads once more after the last round.
  if (run.checkpoints) {
    std::vector<std::thread> last;
    for (auto& phone : phones)
      if (!phone->token().empty()) last.emplace_back([&phone] { phone->read_last(); });
    for (auto& thread : last) thread.join();
  }

  // --- Checks.
  Tally all;
  // Adds the tallies up without locks, since every phone thread has ended. The accepted changes
  // can be merged into one map because each op_uuid is drawn at random.
  for (auto& phone : phones) {
    Tally& t = phone->tally();
    for (int k = 0; k < kKinds; ++k) {
      all.total_ms[k].insert(all.total_ms[k].end(), t.total_ms[k].begin(), t.total_ms[k].end());
      all.first_byte_ms[k].insert(all.first_byte_ms[k].end(), t.first_byte_ms[k].begin(), t.first_byte_ms[k].end());
      all.errors[k] += t.errors[k];
    }
    all.bytes += t.bytes;
    all.late += t.late;
    for (auto& sample : t.error_samples)
      if (all.error_samples.size() < 8) all.error_samples.push_back(sample);
    all.accepted.insert(t.accepted.begin(), t.accepted.end());
    all.refused.insert(all.refused.end(), t.refused.begin(), t.refused.end());
    all.max_revision_seen = std::max(all.max_revision_seen, t.max_revision_seen);
    all.not_modified += t.not_modified;
    all.deltas += t.deltas;
    all.wholes += t.wholes;
    all.delta_bytes += t.delta_bytes;
    all.whole_bytes += t.whole_bytes;
  }
  // Compares the two sides by op_uuid. Accepted but never pulled is lost; accepted and pulled more
  // than once is repeated; pulled without an accepted answer is unexpected. An unknown change
  // pulled twice adds 2 to `unexpected`, while a repeated one adds 1 to `repeated`.
  std::uint64_t lost = 0, repeated = 0, unexpected = 0;
  for (const auto& [op, record] : all.accepted) {
    auto found = pulled.find(op);
    if (found == pulled.end()) {
      ++lost;
    } else if (found->second > 1) {
      ++repeated;
    }
  }
  for (const auto& [op, count] : pulled) {
    if (!all.accepted.count(op)) unexpected += static_cast<std::uint64_t>(count);
  }
  // The last accepted version of each record, as the phones were told.
  std::map<std::string, Json> latest;
  for (const auto& [op, record] : all.accepted) {
    // The map runs in the order of random op_uuids, not of time, so the highest version decides
    // which record stays. A contract edited three times is thus checked once, in its last state.
    Json& slot = latest[record.value("id", "")];
    if (slot.is_null() || record.value("version_enregistrement", 0) > slot.value("version_enregistrement", 0))
      slot = record;
  }
  // Counts the records of `latest` that are absent from the table or differ in any field. Without
  // a usable table every one of them counts as missing. The index holds pointers into `tables` and
  // does not outlive the call.
  auto missing_in = [&](const Json& tables) {
    std::unordered_map<std::string, const Json*> by_id;
    if (tables.is_object() && tables[kTable].is_array())
      for (const auto& r : tables[kTable]) by_id[r.value("id", "")] = &r;
    std::uint64_t missing = 0;
    for (const auto& [id, record] : latest) {
      auto found = by_id.find(id);
      if (found == by_id.end() || *found->second != record) ++missing;
    }
    return missing;
  };
  const std::uint64_t missing_principal = missing_in(principal_tables);
  // What a phone reads after the last round must hold every change as well.
  std::uint64_t missing_served = latest.size();
  // Phones whose copy, read by checkpoint, is not the snapshot served whole.
  std::uint64_t differing = 0;
  {
    // One more whole read, without a checkpoint, which enters no tally. If it fails,
    // missing_served keeps its starting value, every changed record, so the failure shows in the
    // result.
    const std::string& token = phones.front()->token();
    Exchange answer = round_trip(run.port, get_request(run.port, "/api/wifi/snapshot", token));
    const Json served = Json::parse(answer.body, nullptr, false);
    const bool read = answer.transport_ok && answer.status == 200 && served.is_object();
    if (read) missing_served = missing_in(served["tables"]);
    if (run.checkpoints) {
      // Built with the same fingerprint as the phones' copies, so the two maps can be compared
      // directly: a missing id, an extra id or a changed field makes them unequal. If the whole
      // read failed, each phone counts as differing.
      std::unordered_map<std::string, std::size_t> whole;
      if (read && served["tables"][kTable].is_array())
        for (const auto& r : served["tables"][kTable]) whole[r.value("id", "")] = Phone::fingerprint(r);
      for (auto& phone : phones)
        if (!read || phone->copy() != whole) ++differing;
    }
  }
  if (run.linger_ms > 0) std::this_thread::sleep_for(Millis(run.linger_ms));
  (void)::write(to_server, "q", 1);
  // The second order has let the child stop the server. Waiting for it yields its exit status,
  // which is part of the verdict, and leaves no zombie process.
  int server_status = 0;
  ::waitpid(server_pid, &server_status, 0);

  // --- Report.
  std::uint64_t requests = 0, errors = 0;
  std::vector<double> every_request;
  for (int k = 0; k < kKinds; ++k) {
    // Timings are stored for failed exchanges as well, so their number is the number of requests
    // sent by the phones.
    requests += all.total_ms[k].size();
    errors += all.errors[k];
    every_request.insert(every_request.end(), all.total_ms[k].begin(), all.total_ms[k].end());
  }
  std::printf("requêtes : %" PRIu64 " en %.1f s (%.1f/s), %.1f Mo lus par les téléphones (%.1f Mo/s)\n", requests,
              elapsed_s, static_cast<double>(requests) / elapsed_s, static_cast<double>(all.bytes) / 1e6,
              static_cast<double>(all.bytes) / 1e6 / elapsed_s);
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %-13s %6zu requêtes, %" PRIu64 " erreurs\n", kKindNames[k], all.total_ms[k].size(), all.errors[k]);
  }
  std::printf("erreurs : %" PRIu64 "\n", errors);
  for (const auto& sample : all.error_samples) std::printf("  ex. %s\n", sample.c_str());
  std::printf("requêtes parties plus d'une période en retard : %" PRIu64 "\n", all.late);
  std::printf("modifications acceptées : %zu, tirées : %zu ; perdues : %" PRIu64 ", tirées deux fois : %" PRIu64
              ", tirées sans avoir été acceptées : %" PRIu64 "\n",
              all.accepted.size(), pulled.size(), lost, repeated, unexpected);
  std::printf("absentes des données du principal : %" PRIu64 ", absentes du snapshot servi à la fin : %" PRIu64 "\n",
              missing_principal, missing_served);
  if (run.checkpoints) {
    // A kind of answer that never occurred has a mean of 0 instead of a division by zero.
    const auto mean = [](std::uint64_t bytes, std::uint64_t n) { return n ? static_cast<double>(bytes) / n : 0.0; };
    std::printf("lectures par point de reprise : %" PRIu64 " × 304, %" PRIu64
                " × changements (%.0f octets en moyenne), %" PRIu64 " × entières (%.0f octets en moyenne)\n",
                all.not_modified, all.deltas, mean(all.delta_bytes, all.deltas), all.wholes,
                mean(all.whole_bytes, all.wholes));
    std::printf("téléphones dont la copie diffère du snapshot servi entier : %" PRIu64 "\n", differing);
  }
  std::printf("latence (connexion jusqu'au dernier octet) :\n");
  print_line("toutes les requêtes", every_request);
  for (int k = 0; k < kKinds; ++k) print_line(kKindNames[k], all.total_ms[k]);
  std::printf("latence jusqu'au premier octet :\n");
  for (int k = 0; k < kKinds; ++k) print_line(kKindNames[k], all.first_byte_ms[k]);
  // Each cycle records one pull time, so their number is the number of rounds. With --checkpoints
  // the publish times can be fewer, since a round that applied nothing publishes nothing.
  std::printf("principal : %zu tours, %" PRIu64 " échecs%s%s\n", figures["pull_ms"].size(), principal_failures,
              principal_failures ? " — " : "", principal_failure_sample.c_str());
  print_line("tirer_mutations_wifi", figures["pull_ms"].get<std::vector<double>>());
  print_line(run.checkpoints ? "texte des changements" : "construction du snapshot",
             figures["build_ms"].get<std::vector<double>>());
  print_line(run.checkpoints ? "publier_changements_wifi" : "maj_snapshot_wifi",
             figures["publish_ms"].get<std::vector<double>>());

  // At least one accepted change is required, since a run in which nothing was changed would
  // otherwise pass the comparisons without testing them. The server's process must also have ended
  // by itself with status 0; being killed by a signal fails WIFEXITED.
  const bool clean = errors == 0 && lost == 0 && repeated == 0 && unexpected == 0 && missing_principal == 0 &&
                     missing_served == 0 && differing == 0 && principal_failures == 0 && !all.accepted.empty() &&
                     WIFEXITED(server_status) && WEXITSTATUS(server_status) == 0;
  std::printf("RÉSULTAT %s : %" PRIu64 " requêtes, %" PRIu64 " erreurs, %" PRIu64
              " modifications perdues, p50 %.1f ms, p99 %.1f ms\n",
              clean ? "OK" : "ÉCHEC", requests, errors, lost, percentile(every_request, 0.50),
              percentile(every_request, 0.99));
  std::fflush(stdout);
  return clean ? 0 : 1;
}
