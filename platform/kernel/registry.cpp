/*
 * Models a registry as a tree of keys under one root, with callers holding numeric handles that
 * map to key pointers. The handle-based calls resolve the handle through key_of(), check their
 * arguments and, for the operations that support it, ask injected() whether a test wants a failure
 * before they change anything. Path-based readers and presets start at the root and bypass both
 * handles and injected failures. Names are matched by their folded case but stored as written.
 * Deleted keys move to graveyard_ instead of being freed, so pointers held by open handles stay
 * valid.
 */
#include "platform/kernel/registry.h"

#include <cstring>

#include "platform/kernel/wide_text.h"

namespace vh {

Registry::Registry() : root_(std::make_unique<Key>()) { root_->name = u"HKEY_LOCAL_MACHINE"; }

// Cuts a path at its backslashes. An empty path is valid and gives no parts, meaning the starting
// key itself; an empty part is an error, so "A\B" gives two parts, while "\A", "A\" and "A\\B" are
// refused.
bool Registry::split(const std::u16string& path, std::vector<std::u16string>* parts) {
  parts->clear();
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string part = path.substr(start, end == std::u16string::npos ? end : end - start);
    if (part.empty()) return false;
    parts->push_back(part);
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

Registry::Key* Registry::walk(Key* from, const std::vector<std::u16string>& parts) const {
  Key* k = from;
  for (const auto& p : parts) {
    auto it = k->children.find(fold_case(p));
    if (it == k->children.end()) return nullptr;
    k = it->second.get();
  }
  return k;
}

Registry::Key* Registry::make_path(Key* from, const std::vector<std::u16string>& parts,
                                  bool* made) {
  Key* k = from;
  for (const auto& p : parts) {
    // Looking up a missing part inserts an empty slot, which must be filled before moving on. A
    // key that exists keeps the spelling it was created with.
    auto& slot = k->children[fold_case(p)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = p;
      slot->parent = k;
      *made = true;
    }
    k = slot.get();
  }
  return k;
}

const Registry::Key* Registry::find(const std::u16string& path) const {
  std::vector<std::u16string> parts;
  if (!split(path, &parts)) return nullptr;
  return walk(root_.get(), parts);
}

// Writes *error only on failure. The predefined root handle is resolved without a table entry, and
// a handle to a deleted key stays known but gets its own error code.
Registry::Key* Registry::key_of(uint32_t handle, int32_t* error) const {
  if (handle == reg::kHklm) return root_.get();
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    *error = reg::kInvalidHandle;
    return nullptr;
  }
  if (it->second->deleted) {
    *error = reg::kKeyDeleted;
    return nullptr;
  }
  return it->second;
}

uint32_t Registry::new_handle(Key* k) {
  uint32_t h = next_handle_;
  next_handle_ += 4;  // never reused, so that a stale handle stays stale
  handles_[h] = k;
  ++handles_opened_;
  return h;
}

// Builds the path from the leaf upwards and leaves out the root's name. It works for deleted keys
// too, because they keep their parent pointers and the graveyard keeps them alive.
std::u16string Registry::path_of(const Key* k) const {
  std::u16string path;
  for (; k != nullptr && k != root_.get(); k = k->parent) {
    path = path.empty() ? k->name : k->name + u"\\" + path;
  }
  return path;
}

// Decides whether this call must fail. A countdown of 0 means fail every time; otherwise it drops
// by one per call, so with 3 the first two calls pass, the third fails and the rule is removed.
// *error is written even when the answer is false, so callers may use it only on true.
bool Registry::injected(Op op, int32_t* error) {
  auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  *error = it->second.error;
  if (it->second.countdown == 0) return true;
  if (--it->second.countdown == 0) {
    failures_.erase(it);
    return true;
  }
  return false;
}

// Replaces an earlier rule for the same operation. A count below 1 is raised to 1, since 0 would
// mean failing always.
void Registry::fail_nth(Op op, int n, int32_t error) { failures_[op] = {n < 1 ? 1 : n, error}; }

void Registry::fail_always(Op op, int32_t error) { failures_[op] = {0, error}; }

int32_t Registry::start_key_call(Op op, uint32_t parent, const std::u16string& sub_key,
                                 uint32_t* handle, Key** from, std::vector<std::u16string>* parts) {
  if (handle == nullptr) return reg::kInvalidParameter;
  *handle = 0;
  int32_t error = reg::kSuccess;
  *from = key_of(parent, &error);
  if (*from == nullptr) return error;
  if (!split(sub_key, parts)) return reg::kInvalidParameter;
  if (injected(op, &error)) return error;
  // Not the local error, which a countdown still running may have filled in.
  return reg::kSuccess;
}

int32_t Registry::create_key(uint32_t parent, const std::u16string& sub_key, uint32_t* handle,
                             bool* created) {
  Key* k = nullptr;
  std::vector<std::u16string> parts;
  int32_t error = start_key_call(Op::CreateKey, parent, sub_key, handle, &k, &parts);
  if (error != reg::kSuccess) return error;
  bool made = false;
  // Creates missing keys along the whole path, and made is true if at least one was new. An empty
  // sub_key yields another handle to the parent itself.
  k = make_path(k, parts, &made);
  if (created != nullptr) *created = made;
  *handle = new_handle(k);
  return reg::kSuccess;
}

int32_t Registry::open_key(uint32_t parent, const std::u16string& sub_key, uint32_t* handle) {
  Key* k = nullptr;
  std::vector<std::u16string> parts;
  int32_t error = start_key_call(Op::OpenKey, parent, sub_key, handle, &k, &parts);
  if (error != reg::kSuccess) return error;
  Key* target = walk(k, parts);
  if (target == nullptr) return reg::kFileNotFound;
  *handle = new_handle(target);
  return reg::kSuccess;
}

int32_t Registry::set_value(uint32_t key, const std::u16string& name, uint32_t type,
                            const uint8_t* data, uint32_t size) {
  int32_t error = reg::kSuccess;
  Key* k = key_of(key, &error);
  if (k == nullptr) return error;
  // Null data is fine with size 0, which stores an empty value.
  if (data == nullptr && size != 0) return reg::kInvalidParameter;
  if (injected(Op::SetValue, &error)) return error;
  RegValue v;
  v.type = type;
  if (size != 0) v.data.assign(data, data + size);
  // Replaces the whole entry, so the name's spelling, the type and the data all come from the
  // latest call.
  k->values[fold_case(name)] = {name, std::move(v)};
  return reg::kSuccess;
}

// With null data this is a size query: it reports the type and length and succeeds. For a 10-byte
// value and a 4-byte buffer it sets *size to 10, copies nothing and returns kMoreData, with the
// type already written. If the value is missing, the outputs stay untouched.
int32_t Registry::query_value(uint32_t key, const std::u16string& name, uint32_t* type,
                              uint8_t* data, uint32_t* size) {
  int32_t error = reg::kSuccess;
  Key* k = key_of(key, &error);
  if (k == nullptr) return error;
  if (data != nullptr && size == nullptr) return reg::kInvalidParameter;
  if (injected(Op::QueryValue, &error)) return error;
  auto it = k->values.find(fold_case(name));
  if (it == k->values.end()) return reg::kFileNotFound;
  const RegValue& v = it->second.second;
  auto needed = static_cast<uint32_t>(v.data.size());
  if (type != nullptr) *type = v.type;
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return reg::kMoreData;
    }
    if (needed != 0) std::memcpy(data, v.data.data(), needed);
  }
  if (size != nullptr) *size = needed;
  return reg::kSuccess;
}

int32_t Registry::delete_value(uint32_t key, const std::u16string& name) {
  int32_t error = reg::kSuccess;
  Key* k = key_of(key, &error);
  if (k == nullptr) return error;
  if (injected(Op::DeleteValue, &error)) return error;
  return k->values.erase(fold_case(name)) ? reg::kSuccess : reg::kFileNotFound;
}

// Marks the whole subtree, so that handles to keys below the deleted one report the deletion too.
void Registry::mark_deleted(Key* k) {
  k->deleted = true;
  for (auto& [_, child] : k->children) mark_deleted(child.get());
}

int32_t Registry::delete_key(uint32_t parent, const std::u16string& sub_key) {
  int32_t error = reg::kSuccess;
  Key* k = key_of(parent, &error);
  if (k == nullptr) return error;
  std::vector<std::u16string> parts;
  // An empty path is refused, so a handle's own key cannot be deleted through it. This also keeps
  // the root out and guarantees that target->parent is set below.
  if (!split(sub_key, &parts) || parts.empty()) return reg::kInvalidParameter;
  Key* target = walk(k, parts);
  if (target == nullptr) return reg::kFileNotFound;
  mark_deleted(target);
  auto& siblings = target->parent->children;
  auto it = siblings.find(fold_case(target->name));
  // Moving the owner keeps the target at its address together with its subtree. The erase then
  // removes just the emptied slot, so the name can be created afresh.
  graveyard_.push_back(std::move(it->second));  // open handles may still name it
  siblings.erase(it);
  return reg::kSuccess;
}

int32_t Registry::close_key(uint32_t key) {
  if (key == reg::kHklm) return reg::kSuccess;  // predefined: closing it does nothing
  // Goes to the table directly instead of through key_of(), so a handle to a deleted key can still
  // be closed.
  return handles_.erase(key) ? reg::kSuccess : reg::kInvalidHandle;
}

bool Registry::key_exists(const std::u16string& path) const { return find(path) != nullptr; }

std::optional<RegValue> Registry::value(const std::u16string& path,
                                        const std::u16string& name) const {
  const Key* k = find(path);
  if (k == nullptr) return std::nullopt;
  auto it = k->values.find(fold_case(name));
  if (it == k->values.end()) return std::nullopt;
  return it->second.second;
}

std::optional<uint32_t> Registry::dword(const std::u16string& path,
                                        const std::u16string& name) const {
  auto v = value(path, name);
  if (!v || v->type != reg::kTypeDword || v->data.size() != 4) return std::nullopt;
  // The lowest byte comes first: 78 56 34 12 reads as 0x12345678.
  return static_cast<uint32_t>(v->data[0]) | (static_cast<uint32_t>(v->data[1]) << 8) |
         (static_cast<uint32_t>(v->data[2]) << 16) | (static_cast<uint32_t>(v->data[3]) << 24);
}

std::optional<std::u16string> Registry::string(const std::u16string& path,
                                               const std::u16string& name) const {
  auto v = value(path, name);
  if (!v || v->type != reg::kTypeSz) return std::nullopt;
  std::u16string s;
  // Testing i + 1 skips an odd last byte and copes with empty data. Text ends at the first zero
  // unit or at the end of the data, so a missing terminator is accepted.
  for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
    auto c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

std::vector<std::u16string> Registry::value_names(const std::u16string& path) const {
  std::vector<std::u16string> names;
  const Key* k = find(path);
  if (k == nullptr) return names;
  for (const auto& [_, entry] : k->values) names.push_back(entry.first);
  return names;
}

void Registry::preset(const std::u16string& path, const std::u16string& name, RegValue v) {
  std::vector<std::u16string> parts;
  // A malformed path is dropped silently; missing keys on a good one are created.
  if (!split(path, &parts)) return;
  bool made = false;
  Key* k = make_path(root_.get(), parts, &made);
  k->values[fold_case(name)] = {name, std::move(v)};
}

void Registry::preset_string(const std::u16string& path, const std::u16string& name,
                             const std::u16string& text) {
  RegValue v{reg::kTypeSz, {}};
  for (char16_t c : text) {
    // Stores each unit low byte first, as string() reads it, and ends with a two-byte zero: "Hi"
    // becomes 48 00 69 00 00 00.
    v.data.push_back(static_cast<uint8_t>(c & 0xFF));
    v.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  v.data.push_back(0);
  v.data.push_back(0);
  preset(path, name, std::move(v));
}

void Registry::preset_dword(const std::u16string& path, const std::u16string& name, uint32_t x) {
  preset(path, name,
         {reg::kTypeDword,
          {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
           static_cast<uint8_t>(x >> 24)}});
}

// The result is dropped, so erasing a key that does not exist does nothing.
void Registry::erase_key(const std::u16string& path) { delete_key(reg::kHklm, path); }

std::vector<std::u16string> Registry::open_handle_paths() const {
  std::vector<std::u16string> out;
  for (const auto& [_, k] : handles_) out.push_back(path_of(k));
  return out;
}

}  // namespace vh
