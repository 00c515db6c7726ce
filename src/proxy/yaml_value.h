// The document tree of the core's configuration: an order-keeping YAML value that knows, for each
// scalar, whether it reads as null, a boolean, a number or a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::proxy {

struct YamlEntry;

class YamlValue {
 public:
  enum class Kind { Null, Bool, Int, Float, Text, Sequence, Mapping };

  YamlValue() = default;  // null

  static YamlValue text(std::string value);
  static YamlValue integer(uint64_t value);
  static YamlValue boolean(bool value);
  // A scalar written without quotes: its kind is what a YAML reader resolves the text to.
  static YamlValue plain(std::string text);
  // No default argument: one would need YamlEntry complete here (clang checks it early).
  static YamlValue sequence();
  static YamlValue sequence(std::vector<YamlValue> items);
  static YamlValue mapping();

  Kind kind() const { return kind_; }
  bool is_mapping() const { return kind_ == Kind::Mapping; }
  bool is_sequence() const { return kind_ == Kind::Sequence; }
  // A scalar that came from a plain (unquoted) scalar of the source keeps that form when written.
  bool is_plain() const { return plain_; }

  // The scalar's text as it reads ("1080", "true", "socks"); empty for null and collections.
  const std::string& scalar() const { return scalar_; }

  // An explicit tag ("!secret", "tag:yaml.org,2002:str"), or empty.
  const std::string& tag() const { return tag_; }
  bool tagged() const { return !tag_.empty(); }
  void set_tag(std::string tag) { tag_ = std::move(tag); }

  std::vector<YamlValue>& items() { return items_; }
  const std::vector<YamlValue>& items() const { return items_; }
  std::vector<YamlEntry>& entries() { return entries_; }
  const std::vector<YamlEntry>& entries() const { return entries_; }

  // The value of the entry whose key is the text `key`, or null when the mapping has none.
  YamlValue* find(std::string_view key);
  const YamlValue* find(std::string_view key) const;
  // An existing key keeps its place and takes the new value; a new key goes after the last one.
  YamlValue& insert(std::string_view key, YamlValue value);

  // Whether this is the text `key` (a text scalar, quoted or plain, tagged or not).
  bool is_text(std::string_view key) const { return kind_ == Kind::Text && scalar_ == key; }

  // Number of values in the tree, this one included; keys count as values.
  size_t size() const;

 private:
  Kind kind_ = Kind::Null;
  bool plain_ = false;
  std::string scalar_;
  std::string tag_;
  std::vector<YamlValue> items_;
  std::vector<YamlEntry> entries_;
};

struct YamlEntry {
  YamlValue key;
  YamlValue value;
};

// Whether two values hold the same data: the kinds and texts of their scalars and their items and
// entries in order; tags and quoting aside.
bool same_data(const YamlValue& a, const YamlValue& b);

// The kind a YAML 1.2 core-schema reader gives an untagged plain scalar of this text.
YamlValue::Kind resolve_plain_scalar(std::string_view text);

// Whether a plain scalar of this text could read as anything but that text in a common YAML
// reader (1.2 core schema, or 1.1 booleans, numbers, dates and the merge key): such a text is
// written quoted.
bool plain_text_is_ambiguous(std::string_view text);

}  // namespace korvane::proxy
