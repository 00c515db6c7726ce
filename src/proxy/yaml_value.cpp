/*
 * Builds YamlValue trees and decides what an unquoted scalar's text means. Each factory sets the
 * kind directly, except plain(), which asks resolve_plain_scalar and keeps the text only when the
 * kind is not null. Mappings keep their entries in insertion order, and find() looks keys up by a
 * linear scan over text keys. same_data compares two trees recursively. plain_text_is_ambiguous
 * extends the core-schema check with YAML 1.1 forms, so a writer knows when to quote.
 */
#include "proxy/yaml_value.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace korvane::proxy {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view text, bool (*accept)(char)) {
  // An empty text fails, though std::all_of alone would accept it, so "0x" or a bare "+" is not an
  // integer.
  return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}

std::string_view drop_sign(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return text;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

bool is_core_integer(std::string_view text) {
  // Only the lowercase prefixes count, and they take no sign: "-0x1F" and "0X1F" fall through to
  // the decimal check and fail it.
  if (text.starts_with("0o")) return all_of(text.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  if (text.starts_with("0x"))
    return all_of(text.substr(2), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  // "+12" becomes "12" and reads as an integer; "1_000" fails and reads as text.
  return all_of(drop_sign(text), is_digit);
}

// [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE][-+]?[0-9]+ )?
bool is_core_float(std::string_view text) {
  text = drop_sign(text);
  // The sign is already dropped, so "-.inf" is accepted as well.
  if (one_of(text, {".inf", ".Inf", ".INF"})) return true;
  size_t at = 0;
  const auto digits = [&] {
    const size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at - start;
  };
  const size_t whole = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    // A dot needs digits on at least one side: for "1." whole is 1 and the loop ends at the end,
    // so it is true; ".5" passes too, while "." fails.
    if (digits() == 0 && whole == 0) return false;
  } else if (whole == 0) {
    // Without a dot there must be whole digits, so "e5" is rejected.
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent needs at least one digit, so "1e" and "1e+" fail.
    if (digits() == 0) return false;
  }
  // Anything left over, as in "1.5x", makes the text no float.
  return at == text.size();
}

// Characters of numbers in every notation YAML 1.1 knows: digits, separators, radix and
// exponent letters, signs, sexagesimal colons.
bool is_number_character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == ':' || c == '+' ||
         c == '-' || c == 'x' || c == 'X' || c == 'o' || c == 'O';
}

}  // namespace

YamlValue YamlValue::text(std::string value) {
  YamlValue result;
  result.kind_ = Kind::Text;
  result.scalar_ = std::move(value);
  return result;
}

// Going through plain() makes the value an Int that is marked plain.
YamlValue YamlValue::integer(uint64_t value) { return plain(std::to_string(value)); }

YamlValue YamlValue::boolean(bool value) { return plain(value ? "true" : "false"); }

YamlValue YamlValue::plain(std::string text) {
  YamlValue result;
  result.kind_ = resolve_plain_scalar(text);
  result.plain_ = true;
  // A null keeps an empty scalar, so "~" and "null" hold the same data as a default value.
  if (result.kind_ != Kind::Null) result.scalar_ = std::move(text);
  return result;
}

YamlValue YamlValue::sequence() { return sequence(std::vector<YamlValue>{}); }

YamlValue YamlValue::sequence(std::vector<YamlValue> items) {
  YamlValue result;
  result.kind_ = Kind::Sequence;
  result.items_ = std::move(items);
  return result;
}

YamlValue YamlValue::mapping() {
  YamlValue result;
  result.kind_ = Kind::Mapping;
  return result;
}

const YamlValue* YamlValue::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    // The first matching entry wins, and a key that is not text, such as an integer or a null,
    // never matches.
    if (entry.key.is_text(key)) return &entry.value;
  }
  return nullptr;
}

YamlValue* YamlValue::find(std::string_view key) { return const_cast<YamlValue*>(std::as_const(*this).find(key)); }

YamlValue& YamlValue::insert(std::string_view key, YamlValue value) {
  // The key keeps its position and only its value is replaced.
  if (YamlValue* existing = find(key)) return *existing = std::move(value);
  // The new key is made by text(), so it is not marked plain and is quoted when ambiguous.
  entries_.push_back({text(std::string(key)), std::move(value)});
  return entries_.back().value;
}

size_t YamlValue::size() const {
  // Starts at 1 for this node: {a: [1, 2]} counts 1 + 1 for the key + 3 for the sequence, which is
  // 5.
  size_t count = 1;
  for (const auto& item : items_) count += item.size();
  for (const auto& entry : entries_) count += entry.key.size() + entry.value.size();
  return count;
}

bool same_data(const YamlValue& a, const YamlValue& b) {
  if (a.kind() != b.kind() || a.scalar() != b.scalar() || a.items().size() != b.items().size() ||
      a.entries().size() != b.entries().size()) {
    return false;
  }
  for (size_t i = 0; i < a.items().size(); ++i) {
    if (!same_data(a.items()[i], b.items()[i])) return false;
  }
  for (size_t i = 0; i < a.entries().size(); ++i) {
    if (!same_data(a.entries()[i].key, b.entries()[i].key) || !same_data(a.entries()[i].value, b.entries()[i].value)) {
      return false;
    }
  }
  return true;
}

YamlValue::Kind resolve_plain_scalar(std::string_view text) {
  // The empty text comes first, so an empty plain scalar is null.
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return YamlValue::Kind::Null;
  if (one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) return YamlValue::Kind::Bool;
  if (is_core_integer(text)) return YamlValue::Kind::Int;
  // NaN is matched only by this list, because is_core_float does not recognise it.
  if (is_core_float(text) || one_of(text, {".nan", ".NaN", ".NAN"})) return YamlValue::Kind::Float;
  return YamlValue::Kind::Text;
}

bool plain_text_is_ambiguous(std::string_view text) {
  if (resolve_plain_scalar(text) != YamlValue::Kind::Text) return true;
  if (one_of(text, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
                    "<<", "="})) {
    return true;
  }
  // Dates and times begin with a four-digit year and a dash.
  if (text.size() >= 5 && all_of(text.substr(0, 4), is_digit) && text[4] == '-') return true;
  // Texts such as "1:30" or "1_000" read as text in the core schema but as numbers in YAML 1.1, so
  // they are reported as ambiguous.
  const std::string_view unsigned_text = drop_sign(text);
  return !unsigned_text.empty() && (is_digit(unsigned_text.front()) || unsigned_text.front() == '.') &&
         all_of(unsigned_text, is_number_character);
}

}  // namespace korvane::proxy
