#pragma once
#include <filesystem>
#include <string>

namespace korvel::platform {

// UTF-8 text to a path and back: every name the interface sends (accents
// included) reaches the system as the same characters, whatever the system's
// own code page.
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// Writes a whole file beside the old one, flushes it to disk, then puts it in
// the old one's place in one step: a crash leaves either the old or the new
// content, never half of one. Only the user may read it (it may hold session
// tokens). False when any step failed; the old file is then untouched.
bool replace_file(const std::filesystem::path& path, const std::string& bytes);

// Adds the bytes at the end of a file (made, readable by the user alone, when
// missing) and flushes them to disk before returning. False when any step
// failed; bytes already written then stay.
bool append_synced(const std::filesystem::path& path, const std::string& bytes);

// Puts a file already on disk in another's place in one step (the old one, if
// any, is replaced) and returns once the move itself is on disk. False when it
// failed; both files are then as they were.
bool move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace korvel::platform
