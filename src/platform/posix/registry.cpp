/*
 * Keeps the current user's registry values in one JSON file: an object mapping each subkey to an
 * object of named values, each stored as type and data. Every call takes STORE_LOCK and loads the
 * whole file again, and a change then rewrites it through replace_file. No state lives between
 * calls except the subkey a handle remembers. Opening a key only checks that the store loads; the
 * subkey first appears in the file when a value is set.
 */
#include "platform/registry.h"

#include "platform/file_replace.h"
#include "platform/home.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <sstream>

namespace korvane::platform {
namespace {

using nlohmann::json;

// The file that holds the hive; none when the user has no data folder.
std::optional<std::filesystem::path> store_path() {
  // With no data folder there is nowhere to keep the hive, which load_store reports as an I/O
  // failure.
  auto data = data_dir();
  if (!data) return std::nullopt;
  return *data / "korvane" / "registry" / "HKEY_CURRENT_USER.json";
}

// Calls of this process run their read-modify-write one at a time.
std::mutex STORE_LOCK;

// The file's path and its parsed contents, filled by load_store and written back by save_store.
struct Store {
  std::filesystem::path path;
  json hive;
};

// A missing file is an empty hive; an unreadable or malformed one is a failing registry.
Win32Status load_store(Store& store) {
  auto path = store_path();
  if (!path) return STATUS_REGISTRY_IO_FAILED;
  store.path = *path;
  std::error_code error;
  // exists sets the error code when it cannot tell, for example for a folder it may not search;
  // only a clear no counts as an empty hive.
  if (!std::filesystem::exists(store.path, error)) {
    if (error) return STATUS_REGISTRY_IO_FAILED;
    store.hive = json::object();
    return STATUS_OK;
  }
  std::ifstream in(store.path, std::ios::binary);
  if (!in) return STATUS_REGISTRY_IO_FAILED;
  std::ostringstream text;
  text << in.rdbuf();
  // With no callback and exceptions off, malformed text gives a discarded value instead of
  // throwing.
  store.hive = json::parse(text.str(), nullptr, false);
  if (store.hive.is_discarded() || !store.hive.is_object()) return STATUS_REGISTRY_CORRUPT;
  // Each subkey entry must itself be an object, so that the calls below can look value names up in
  // it.
  for (const auto& [subkey, values] : store.hive.items()) {
    if (!values.is_object()) return STATUS_REGISTRY_CORRUPT;
  }
  return STATUS_OK;
}

Win32Status save_store(const Store& store) {
  std::error_code error;
  // Folders that already exist are not an error here.
  std::filesystem::create_directories(store.path.parent_path(), error);
  if (error) return STATUS_REGISTRY_IO_FAILED;
  // Two-space indentation keeps the file readable, and the trailing newline ends its last line.
  const std::string text = store.hive.dump(2) + "\n";
  // replace_file's error text is dropped, so every write failure becomes
  // STATUS_REGISTRY_IO_FAILED.
  return replace_file(store.path, text) ? STATUS_OK : STATUS_REGISTRY_IO_FAILED;
}

json to_json(const RegValue& value) {
  if (const auto* text = std::get_if<RegSz>(&value)) return {{"type", "REG_SZ"}, {"data", text->text}};
  // Anything that is not a RegSz is a RegDword, the variant's only other alternative.
  return {{"type", "REG_DWORD"}, {"data", std::get<RegDword>(value).value}};
}

}  // namespace

// Holds only the subkey's name; each call looks the subkey up again in a freshly loaded file.
struct RegKeyHandle {
  std::string subkey;
};

std::optional<std::filesystem::path> registry_store_path_for_test() { return store_path(); }

// The access mask is ignored.
Win32Status reg_open_current_user_key(std::string_view subkey, uint32_t, RegKey& key) {
  std::lock_guard guard(STORE_LOCK);
  Store store;
  if (const Win32Status status = load_store(store); status != STATUS_OK) return status;
  // The handle is allocated here and belongs to the caller until reg_close_key deletes it.
  key = new RegKeyHandle{std::string(subkey)};
  return STATUS_OK;
}

Win32Status reg_set_value(RegKey key, std::string_view name, const RegValue& value) {
  std::lock_guard guard(STORE_LOCK);
  Store store;
  if (const Win32Status status = load_store(store); status != STATUS_OK) return status;
  // operator[] inserts a missing subkey as an object, and it replaces any value of that name,
  // whatever its former type.
  store.hive[key->subkey][std::string(name)] = to_json(value);
  return save_store(store);
}

Win32Status reg_delete_value(RegKey key, std::string_view name) {
  std::lock_guard guard(STORE_LOCK);
  Store store;
  if (const Win32Status status = load_store(store); status != STATUS_OK) return status;
  auto values = store.hive.find(key->subkey);
  // A missing subkey and a missing value both give STATUS_FILE_NOT_FOUND, and the file is then
  // left unwritten.
  if (values == store.hive.end() || values->erase(std::string(name)) == 0) return STATUS_FILE_NOT_FOUND;
  return save_store(store);
}

Win32Status reg_query_value(RegKey key, std::string_view name, RegValue& value) {
  std::lock_guard guard(STORE_LOCK);
  Store store;
  if (const Win32Status status = load_store(store); status != STATUS_OK) return status;
  const auto values = store.hive.find(key->subkey);
  if (values == store.hive.end()) return STATUS_FILE_NOT_FOUND;
  const auto found = values->find(std::string(name));
  if (found == values->end()) return STATUS_FILE_NOT_FOUND;
  if (!found->is_object()) return STATUS_REGISTRY_CORRUPT;
  // A missing type field reads as empty, which matches neither type and ends as
  // STATUS_REGISTRY_CORRUPT.
  const auto type = found->value("type", "");
  const auto& data = (*found)["data"];
  if (type == "REG_SZ" && data.is_string()) {
    value = RegSz{data.get<std::string>()};
  } else if (type == "REG_DWORD" && data.is_number_unsigned()) {
    value = RegDword{data.get<uint32_t>()};
  } else {
    return STATUS_REGISTRY_CORRUPT;
  }
  return STATUS_OK;
}

Win32Status reg_close_key(RegKey key) {
  // Only the handle's memory is freed; the store is not touched.
  delete key;
  return STATUS_OK;
}

}  // namespace korvane::platform
