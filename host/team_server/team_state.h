#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http/gzip.h"
#include "http/origin.h"
#include "http/text.h"
#include "platform/clock.h"
#include "team_server/attempts.h"
#include "team_server/body_budget.h"
#include "team_server/proof.h"
#include "team_server/state_file.h"
#include "team_server/state_writer.h"
#include "team_server/token.h"

namespace korvel::team {

// The team server speaks of the text and JSON helpers as its own.
using namespace korvel::text;

inline constexpr std::uint64_t kSessionIdleMs = 300000;        // 5 minutes without a request
inline constexpr std::uint64_t kSessionLifetimeMs = 86400000;  // 24 hours after sign-in
inline constexpr std::size_t kAppliedOpsKept = 1000;

// Text shared by answers, and kept by an answer in flight without anything
// else: the parsed data it came from may be freed meanwhile.
using SharedText = std::shared_ptr<const std::string>;

// One published record and its compact text, written once when the record
// enters the server.
struct PublishedRecord {
  explicit PublishedRecord(Json value_in);
  Json value;
  std::string id;   // the `id` member, empty when it is not text
  SharedText text;  // dump(value), never null
};
using RecordPtr = std::shared_ptr<const PublishedRecord>;

// A published text (a member such as the identity or the deletion markers,
// or a table's whole text), shared by every answer and deflated once for
// those that accept gzip. The text and its deflated form are objects of
// their own: an answer keeps only the one it writes.
class PublishedText {
 public:
  explicit PublishedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  const std::string& text() const { return *text_; }
  const SharedText& shared_text() const { return text_; }
  const http::DeflatedText& deflated() const {
    return deflated_.get([this] { return std::string_view(*text_); });
  }
  bool has_deflated() const { return deflated_.ready(); }
  // The deflated form once made; null before.
  std::shared_ptr<const http::DeflatedText> shared_deflated() const { return deflated_.shared(); }

 private:
  SharedText text_;
  http::DeflatedOnce deflated_;
};
using TextPtr = std::shared_ptr<const PublishedText>;

// One published table. Never changed once shared: a change builds a new table
// that shares the untouched records, so readers serialise a table they hold
// without the state lock.
class PublishedTable {
 public:
  // A table that is not an array is kept as it came and never changed.
  static std::shared_ptr<PublishedTable> from_json(Json value);
  static std::shared_ptr<PublishedTable> from_records(std::vector<RecordPtr> records);
  bool is_array() const { return is_array_; }
  // Published as null: the first change makes it an empty table.
  bool is_null() const { return !is_array_ && other_.is_null(); }
  const std::vector<RecordPtr>& records() const { return records_; }
  Json to_json() const;
  // The compact text of the table, assembled from the record texts by the
  // first caller and kept, as an object of its own apart from the records.
  // Megabytes for a large table: assembled when a snapshot is published
  // (the host's thread) or by the state writer after a change, never by an
  // answer.
  const TextPtr& assembled() const;
  const std::string& text() const { return assembled()->text(); }
  // The text is assembled (then assembled() returns at once).
  bool has_text() const { return text_ready_.load(std::memory_order_acquire); }
  // The same text deflated once, and kept. Costlier still than the text:
  // made by the state writer, never by an answer.
  const http::DeflatedText& deflated() const { return assembled()->deflated(); }
  bool has_deflated() const { return has_text() && text_->has_deflated(); }

 private:
  bool is_array_ = true;
  Json other_;
  std::vector<RecordPtr> records_;
  mutable std::once_flag text_once_;
  mutable TextPtr text_;
  mutable std::atomic<bool> text_ready_{false};
};
using TablePtr = std::shared_ptr<const PublishedTable>;
// By name, in ascending byte order, as the JSON object is written.
using Tables = std::map<std::string, TablePtr>;

// One change of a published record: the revision it was made at, and the
// record as it then stood (none: removed).
struct RecordChange {
  std::uint64_t revision;
  std::string table;
  std::string id;
  RecordPtr record;
};

// The published tables' history, record by record, so that a phone holding
// an earlier revision is sent only what changed since.
struct ChangeLog {
  // Drawn at random for each run of the host: a phone's checkpoint from
  // another run names revisions this one never published.
  std::uint64_t run = 0;
  // The oldest revision a phone may ask the changes since.
  std::uint64_t floor = 0;
  // In rising revision order.
  std::deque<RecordChange> entries;
  // The revision that last changed the published identity.
  std::uint64_t structure_revision = 0;
};

// What the team server holds: the last published snapshot, the sessions it
// opened, the changes received from phones and not yet taken by the principal,
// and a revision raised at each change. Guarded by TeamCore::lock.
struct TeamState {
  std::string app_nom = "KORVEL";
  std::string app_version = "1.2.0";
  std::string identifiant_paquet = "com.korvel.app";
  Json structure = Json::object();
  Json comptes = Json::array();
  Json invitations = Json::array();
  Tables tables;
  Json tombstones = Json::array();
  Json sessions = Json::array();
  Json mutations = Json::array();
  // Changes handed to the principal by the last pull, kept until a pull
  // acknowledges them: a pull whose answer never reached the principal's
  // database (its window closed meanwhile) is offered again.
  Json delivered = Json::array();
  // The rank of the next change received; ranks rise across runs of the host
  // (they start from the clock), so an acknowledgement never covers a later change.
  std::uint64_t next_rank = 1;
  std::deque<std::string> applied_op_uuids;
  std::uint64_t revision = 1;
  std::string ip = "127.0.0.1";
  std::uint16_t port = 47820;
  // What the server changed on its own in the principal's accounts and
  // invitations, by account id and by code. Only these fields are ever taken
  // from the server: the owner's revocations, roles and new invitations always
  // come from the principal's list.
  std::map<std::string, AccountChange> account_changes;
  std::map<std::string, std::string> invitation_uses;
  // The state file has been read once (at the first start, publication or pull).
  bool file_loaded = false;

  // Already-applied operations, counted, for a lookup that does not walk the list.
  std::unordered_map<std::string, std::size_t> applied_index;
  // Texts of `structure` and `tombstones` as last written; reset by every
  // change of these members.
  TextPtr structure_text;
  TextPtr tombstones_text;
  // `structure` without the signature and stamp images, as sent to the
  // accounts whose role makes no document; made when first needed.
  TextPtr structure_text_without_images;
  ChangeLog changes;
};

// A refusal answered to a phone: HTTP status and French message.
struct ApiError {
  int status;
  std::string message;
};

// --- Accounts and invitations (lookups return an index into the lists).
bool is_active(const Json& account);
std::optional<std::size_t> find_account_by_identifiant(const TeamState& state, std::string_view identifiant);
std::optional<std::size_t> find_account_by_id(const TeamState& state, std::string_view id);
std::optional<std::size_t> find_invitation(const TeamState& state, std::string_view code);
std::optional<std::size_t> find_invitation_account(const TeamState& state, const Json& invitation);
Json public_account(const Json& account);
// Marks the use of an invitation (reserved, used, expired); kept until the
// principal's list carries it.
void set_invitation_status(TeamState& state, std::size_t index, const char* statut);
// A first access: the account's new credentials, kept until the principal's list carries them.
void record_first_access(TeamState& state, std::size_t index, const std::string& sel, const std::string& pin_hash,
                         const std::string& password_hash);
// The principal's accounts and invitations with the server's own changes laid
// over them, field by field; a change the principal's list already carries,
// or has overruled, is forgotten.
void merge_published_accounts(TeamState& state, Json published);
void merge_published_invitations(TeamState& state, Json published);
// The server's own changes as the principal takes them (`comptes_maj`,
// `invitations_maj`): null when there are none.
Json account_changes_json(const std::map<std::string, AccountChange>& changes);
Json invitation_uses_json(const std::map<std::string, std::string>& uses);

// --- Sessions.
// An account has at most this many live sessions: opening one more ends the
// oldest.
inline constexpr std::size_t kLiveSessionsPerAccount = 3;
// `device_id` names the phone that signs in (drawn once and kept by it);
// empty, the session is a device of its own.
Json open_session(TeamState& state, const Json& account, const std::string& device_label, const std::string& token,
                  std::uint64_t now, const std::string& device_id = "");
struct AcceptedSession {
  std::size_t index;
  Json account;
};
// Checks a bearer token; an accepted session has its activity time renewed.
std::variant<AcceptedSession, ApiError> check_session(TeamState& state, std::string_view token, std::uint64_t now);
// A session without a request for an hour is dead whatever its state (the
// idle limit is 5 minutes): it is dropped from memory, and so from the file.
inline constexpr std::uint64_t kSessionForgetMs = 3600000;
// Saving looks for dead sessions at most this often: a save under the lock
// never scans every session each time.
inline constexpr std::uint64_t kSessionSweepMs = 60000;
void drop_dead_sessions(TeamState& state, std::uint64_t now);
// Ends the session of `token` and every other session its device opened for
// the same account. True when a live session was revoked by it.
bool revoke_token(TeamState& state, std::string_view token);
Json live_sessions(const TeamState& state, std::uint64_t now);

// --- Published data and received changes.
// A snapshot read and prepared (record texts written) before the state lock
// is taken; after install_snapshot it holds the replaced values, so that they
// are freed once the lock is released.
struct PreparedSnapshot {
  std::optional<std::string> app_nom, app_version, identifiant_paquet;
  std::optional<Json> structure, comptes, invitations, tombstones;
  TextPtr structure_text, tombstones_text;
  std::optional<Tables> tables;
};
PreparedSnapshot prepare_snapshot(Json snapshot);
void install_snapshot(TeamState& state, PreparedSnapshot& prepared);
void apply_snapshot(TeamState& state, Json snapshot);
// Takes the received changes. Without `acknowledged` every change goes out
// once. With it (the highest rank the principal has kept), the changes of the
// previous pull above that rank are offered again before the new ones, and the
// changes handed out stay until the next acknowledgement.
Json pull(TeamState& state, std::uint64_t now, std::optional<std::uint64_t> acknowledged = std::nullopt);
bool already_applied(const TeamState& state, const std::string& op_uuid);
void remember_applied(TeamState& state, const std::string& op_uuid);
void trim_applied(TeamState& state);

// What a snapshot answer publishes, taken under the lock (shared, never
// changed afterwards) and written out without it.
struct PublishedView {
  TextPtr structure_text;
  Tables tables;
  TextPtr tombstones_text;
};
// What `account` is given of the published data: the identity without its
// signature and stamp images when its role makes no document.
PublishedView published_view(TeamState& state, const Json& account);
// The whole published data, as the roles that make documents see it.
PublishedView published_view(TeamState& state);
// True for the roles that write records, and so make quotes, invoices and
// reports carrying the signature and stamp: every role but the reader.
bool makes_documents(const Json& account);
// The identity as `account` receives it.
Json structure_for(const Json& structure, const Json& account);
// Whether every text of `view` has its deflated form: a gzip answer is then
// assembled at once, otherwise it is held until the state writer made them.
bool gzip_ready(const PublishedView& view);
// `,"structure":…,"tables":{…},"tombstones":…}` as pieces pointing into the
// shared texts, which `owner` then keeps alive: an answer is written from
// them without copying megabytes. `owner` keeps only these texts (a table's
// assembled text, or its records' texts when it is not assembled yet), never
// the view's tables and their parsed records: a generation the state
// replaces while a phone reads slowly is freed all the same.
std::vector<std::string_view> published_pieces(const PublishedView& view, std::shared_ptr<const void>& owner);
// `head` followed by the same members, as one gzip member made of the shared
// texts' deflated forms: nothing is compressed for the answer itself.
// `owner` keeps only these deflated forms.
std::vector<std::string_view> published_gzip_pieces(std::string_view head, const PublishedView& view,
                                                    std::shared_ptr<const void>& owner);
// The same members as a JSON object, written in one piece.
Json published_json(const TeamState& state);

// --- State file: {local app data}/KORVEL/{package}/wifi_state.json.
std::optional<std::filesystem::path> state_file_path(const TeamState& state);
// Sessions, applied operations and revision at every call (each start); the
// accepted changes, ranks and the server's own account and invitation changes
// only the first time, since memory holds newer ones afterwards.
void load_state_file(TeamState& state, std::uint64_t now);

// A random number naming this run of the host in phones' checkpoints.
std::uint64_t random_run();

// The first rank of a run: a thousand ranks per millisecond of the clock,
// below 2^53 (exact in the principal's JavaScript) for centuries.
inline std::uint64_t first_rank(std::uint64_t now_ms) { return now_ms * 1000 + 1; }

// Everything the server's handlers share.
struct TeamCore {
  explicit TeamCore(std::shared_ptr<const platform::Clock> clock_in) : clock(std::move(clock_in)) {
    state.next_rank = first_rank(clock->now_ms());
    state.changes.run = random_run();
  }
  std::mutex lock;
  TeamState state;
  std::shared_ptr<const platform::Clock> clock;
  TokenGenerator tokens;
  std::uint64_t now() const { return clock->now_ms(); }
  // Under `lock`: the sign-in challenges given and not taken yet.
  SignInChallenges challenges;

  // Guessing limits, each with its own lock (never taken under `lock`).
  AttemptLimiter sign_in_by_account{kSignInPerAccount};
  AttemptLimiter sign_in_by_account_and_address{kSignInPerAccountAndAddress};
  KnownPairs signed_in_from;  // account and address of every sign-in that passed
  AttemptLimiter sign_in_by_address{kSignInPerAddress};
  AttemptLimiter invitation_by_address{kInvitationPerAddress};
  AttemptLimiter salt_by_address{kSaltPerAddress};
  // The change bodies being read, summed over every connection.
  BodyBudget change_bodies{kChangeBodiesInFlight};
  // The names a request may give this computer in its Host header. Set
  // before the server serves.
  http::HostNames host_names;

  // Under `lock`: reads the state file once, before anything else touches the
  // state it restores.
  void load_once();
  // Under `lock`: the copy of the state file as it is now; sessions dead
  // for long are dropped from memory first, at most once a minute.
  StateFileCopy copy_for_state_file();
  // Without `lock`: hands the copy to the writer. What an answer sets as its
  // `defer`, so that it goes out once the copy (or a later one) is on disk.
  std::function<void(std::function<void()>)> save(StateFileCopy copy);
  // Without `lock`, off the I/O threads: hands the copy to the writer and
  // waits until it (or a later one) is on disk. For the host's own commands.
  void save_and_wait(StateFileCopy copy);
  // Without `lock`: what a phone's answer sets as its `defer`, so that it goes
  // out once its accepted change is in the journal beside the state file.
  std::function<void(std::function<void()>)> journal(JournalLine line);

  // On the state writer's thread, for a gzip answer held meanwhile: makes
  // what `view` still lacks, the texts of its tables and the deflated forms
  // of all its texts. Deflating is the costliest step of all and most
  // phones read changes, which go uncompressed: a text is deflated only when
  // an answer needs it, once.
  void complete_published(const PublishedView& view);
  // Without `lock`: the texts of tables published or changed, assembled as
  // background work. Tables replaced meanwhile are skipped.
  void assemble_in_background(const Tables& tables);
  // Without `lock`: lets go of `held` on the writer's thread, in order with
  // its other tasks. The last holder of a replaced table frees its records
  // (hundreds of thousands of small blocks for a large company): never on an
  // I/O thread.
  void release_off_io(std::shared_ptr<const void> held);
  // An answer's `keep`, wrapped so that once the answer is written and let
  // go of, what it held is released by release_off_io(). An answer never
  // outlives its core: the server is destroyed first.
  std::shared_ptr<const void> kept_off_io(std::shared_ptr<const void> keep);
  // An answer's view of the published data, let go of where it costs least.
  // While the state still publishes the same tables and texts, letting go
  // only lowers counts: it is done on the spot, under `lock` (so that the
  // state cannot let go of them meanwhile), without waking the writer.
  // Otherwise the view may be the last holder of a replaced generation, and
  // it goes to the writer as with kept_off_io(). Never let go of under `lock`.
  std::shared_ptr<const PublishedView> viewed_off_io(PublishedView view);
  // Runs on the writer's thread before each text is deflated (tests make it
  // slow). Set before the server serves.
  std::function<void()> before_deflate;

  // Declared last: its thread ends, its work done, before the rest goes.
  StateWriter writer{write_state_copy};

 private:
  std::uint64_t state_file_taken_ = 0;    // guarded by lock
  std::uint64_t next_session_sweep_ = 0;  // guarded by lock
};

}  // namespace korvel::team
