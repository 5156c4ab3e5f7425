// The registry, in memory, as COREDLL offers it: a tree of keys under
// HKEY_LOCAL_MACHINE, each holding named values with a type and a size. Key
// and value names compare without regard to ASCII case, as on the system.
// Handles really open and close: a key handle is valid from its create or open
// until its close, a second close fails, and tests can see every handle still
// open. Values are raw bytes as the caller stored them (a REG_SZ is UTF-16 with
// whatever terminator the caller included in its size).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh {

// The platform's result codes for registry calls.
namespace reg {
constexpr int32_t kSuccess = 0;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kOutOfMemory = 14;
constexpr int32_t kInvalidParameter = 87;
constexpr int32_t kMoreData = 234;
constexpr int32_t kKeyDeleted = 1018;

constexpr uint32_t kHklm = 0x80000002u;  // the predefined key, never opened or closed
constexpr uint32_t kTypeSz = 1, kTypeBinary = 3, kTypeDword = 4;
}  // namespace reg

struct RegValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

class Registry {
 public:
  Registry();

  // Operations a failure can be injected into.
  enum class Op { CreateKey, OpenKey, SetValue, QueryValue, DeleteValue };

  // --- The services (handles as the caller sees them; HKLM is reg::kHklm) ---
  // `created` tells whether the key was new. Intermediate keys are created too.
  int32_t create_key(uint32_t parent, const std::u16string& sub_key, uint32_t* handle,
                     bool* created);
  int32_t open_key(uint32_t parent, const std::u16string& sub_key, uint32_t* handle);
  int32_t set_value(uint32_t key, const std::u16string& name, uint32_t type, const uint8_t* data,
                    uint32_t size);
  // As RegQueryValueExW: with `data` null only the size is reported; a buffer
  // that is too small gets nothing, the needed size and kMoreData.
  int32_t query_value(uint32_t key, const std::u16string& name, uint32_t* type, uint8_t* data,
                      uint32_t* size);
  int32_t delete_value(uint32_t key, const std::u16string& name);
  // Deletes the key with all its sub-keys and values; open handles to them
  // then fail with kKeyDeleted.
  int32_t delete_key(uint32_t parent, const std::u16string& sub_key);
  int32_t close_key(uint32_t key);

  // --- For tests and the world (paths relative to HKEY_LOCAL_MACHINE) ---
  bool key_exists(const std::u16string& path) const;
  std::optional<RegValue> value(const std::u16string& path, const std::u16string& name) const;
  std::optional<uint32_t> dword(const std::u16string& path, const std::u16string& name) const;
  // A REG_SZ without its terminating zero; nothing when missing or not REG_SZ.
  std::optional<std::u16string> string(const std::u16string& path,
                                       const std::u16string& name) const;
  std::vector<std::u16string> value_names(const std::u16string& path) const;
  // Stores a value as whoever wrote the registry before (creates the key).
  void preset(const std::u16string& path, const std::u16string& name, RegValue v);
  void preset_string(const std::u16string& path, const std::u16string& name,
                     const std::u16string& text);
  void preset_dword(const std::u16string& path, const std::u16string& name, uint32_t v);
  void erase_key(const std::u16string& path);

  // Open key handles (the predefined key is not one), with their key paths.
  size_t open_handle_count() const { return handles_.size(); }
  std::vector<std::u16string> open_handle_paths() const;
  uint64_t handles_opened() const { return handles_opened_; }

  // Failure injection: the nth call of `op` from now fails with `error`
  // (1 = the next call), or every call does until cleared.
  void fail_nth(Op op, int n, int32_t error = reg::kAccessDenied);
  void fail_always(Op op, int32_t error = reg::kAccessDenied);
  void clear_failures() { failures_.clear(); }

 private:
  struct Key {
    std::u16string name;  // as first created
    std::map<std::u16string, std::unique_ptr<Key>> children;  // by folded name
    std::map<std::u16string, std::pair<std::u16string, RegValue>> values;  // folded -> (name, value)
    Key* parent = nullptr;
    bool deleted = false;
  };
  struct Failure {
    int countdown = 0;  // 0 = always
    int32_t error = 0;
  };

  // The key behind a handle; sets `error` when there is none usable.
  Key* key_of(uint32_t handle, int32_t* error) const;
  // What creating and opening a key both check first: the result pointer, the
  // parent handle, the sub-key's path and an injected failure of `op`.
  int32_t start_key_call(Op op, uint32_t parent, const std::u16string& sub_key, uint32_t* handle,
                         Key** from, std::vector<std::u16string>* parts);
  // Splits a sub-key path; false when it has an empty component.
  static bool split(const std::u16string& path, std::vector<std::u16string>* parts);
  Key* walk(Key* from, const std::vector<std::u16string>& parts) const;
  // Walks down from `from`, creating what is missing; `made` set when it did.
  static Key* make_path(Key* from, const std::vector<std::u16string>& parts, bool* made);
  const Key* find(const std::u16string& path) const;
  uint32_t new_handle(Key* k);
  std::u16string path_of(const Key* k) const;
  static void mark_deleted(Key* k);
  bool injected(Op op, int32_t* error);

  std::unique_ptr<Key> root_;  // HKEY_LOCAL_MACHINE
  std::map<uint32_t, Key*> handles_;
  std::vector<std::unique_ptr<Key>> graveyard_;  // deleted keys that handles may still name
  uint32_t next_handle_ = 0x00C00004;
  uint64_t handles_opened_ = 0;
  std::map<Op, Failure> failures_;
};

}  // namespace vh
