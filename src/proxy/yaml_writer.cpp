#include "proxy/yaml_writer.h"

#include "runtime/utf8.h"

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>
#include <yaml-cpp/null.h>

#include <algorithm>
#include <string_view>

namespace korvane::proxy {
namespace {

constexpr std::string_view STANDARD_TAG_PREFIX = "tag:yaml.org,2002:";

// The short forms "!!suffix" and "!suffix" where they read back as the same tag; a verbatim tag
// otherwise, since "!!" or "!" with no suffix is refused or read as no tag at all, and "!!x" as a
// local tag would read back as a standard one.
void write_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.starts_with(STANDARD_TAG_PREFIX) && tag.size() > STANDARD_TAG_PREFIX.size()) {
    out << YAML::SecondaryTag(tag.substr(STANDARD_TAG_PREFIX.size()));
  } else if (tag.starts_with('!') && tag.size() > 1 && tag[1] != '!') {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

// Characters that some YAML reader takes for a line break or refuses in a document, though
// yaml-cpp writes them as they are: DEL, the C1 controls with NEL, the line and paragraph
// separators.
bool is_unsafe_raw(char32_t c) { return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// yaml-cpp's writer turns these into U+FFFD, so a text holding one could not be written intact.
bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

bool is_printable(char32_t c) { return (c >= 0x20 && c < 0x7F) || (c > 0xA0 && !is_unsafe_raw(c) && c != 0xFEFF); }

// Whether the text, written plain, reads back as exactly this text in every common YAML reader:
// only printable characters, no blank at either end, nothing that opens a structure, a comment, a
// tag, an anchor or a quotation, and in flow layout no flow indicator at all.
bool reads_back_plain(const std::u32string& text, YamlLayout layout) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  if (std::u32string_view(U"-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::u32string_view::npos) return false;
  if (text.starts_with(U"...") || text.back() == ':') return false;
  if (text.find(U": ") != std::u32string::npos || text.find(U" #") != std::u32string::npos) return false;
  if (layout == YamlLayout::Flow && text.find_first_of(U",[]{}") != std::u32string::npos) return false;
  return std::all_of(text.begin(), text.end(), is_printable);
}

OpResult<> write_text(YAML::Emitter& out, const YamlValue& value, YamlLayout layout) {
  const std::string& text = value.scalar();
  if (!is_valid_utf8(text)) return op_error("a text to be written is not valid UTF-8");
  const std::u32string characters = utf8::decode(text);
  if (std::any_of(characters.begin(), characters.end(), is_noncharacter)) {
    return op_error("a text to be written holds a Unicode non-character");
  }
  // A text read plain stays plain, so that it reads back exactly as it did before; any other text
  // that would read as something else is quoted.
  const bool plain = reads_back_plain(characters, layout) && (value.is_plain() || !plain_text_is_ambiguous(text));
  if (!plain) {
    out << YAML::DoubleQuoted;
    if (std::any_of(characters.begin(), characters.end(), is_unsafe_raw)) out << YAML::EscapeNonAscii;
  }
  out << text;
  return {};
}

// A key is measured by writing it alone. Its own keys need no check then: flow layout gives no
// key its "?" and refuses a long one when it is written for real, and block layout measures only
// texts. Checking them too would write a key nested n deep 2^n times.
enum class Pass { Write, Measure };

OpResult<> write_value(YAML::Emitter& out, const YamlValue& value, YamlLayout layout, Pass pass);

// Readers take a key without "?" only up to 1024 characters. yaml-cpp measures a text key before
// quoting it, so a shorter text whose escapes make it longer is written without its "?".
constexpr size_t IMPLICIT_KEY_LIMIT = 1024;

// An emitter set to write collections in the layout's form.
void set_layout(YAML::Emitter& out, YamlLayout layout) {
  if (layout == YamlLayout::Flow) {
    out.SetMapFormat(YAML::Flow);
    out.SetSeqFormat(YAML::Flow);
  }
}

OpResult<bool> written_longer_than_implicit_key(const YamlValue& key, YamlLayout layout) {
  YAML::Emitter alone;
  set_layout(alone, layout);
  if (auto written = write_value(alone, key, layout, Pass::Measure); !written) return std::unexpected(written.error());
  return alone.size() > IMPLICIT_KEY_LIMIT;
}

OpResult<> write_value(YAML::Emitter& out, const YamlValue& value, YamlLayout layout, Pass pass) {
  if (value.tagged()) write_tag(out, value.tag());
  switch (value.kind()) {
    case YamlValue::Kind::Null: out << YAML::Null; return {};
    case YamlValue::Kind::Text: return write_text(out, value, layout);
    case YamlValue::Kind::Bool:
    case YamlValue::Kind::Int:
    case YamlValue::Kind::Float: out << value.scalar(); return {};
    case YamlValue::Kind::Sequence:
      out << YAML::BeginSeq;
      for (const auto& item : value.items()) {
        if (auto written = write_value(out, item, layout, pass); !written) return written;
      }
      out << YAML::EndSeq;
      return {};
    case YamlValue::Kind::Mapping:
      out << YAML::BeginMap;
      for (const auto& entry : value.entries()) {
        out << YAML::Key;
        // yaml-cpp writes a tagged sequence or mapping key in block layout without its "?", which
        // no reader takes back; in flow layout the "?" it would add is the fault.
        const bool collection = entry.key.is_sequence() || entry.key.is_mapping();
        if (layout == YamlLayout::Block && collection && entry.key.tagged()) out << YAML::LongKey;
        // Block layout writes every collection key with its "?"; a text key, and in flow layout
        // any key, goes without it and so must be short enough.
        if (pass == Pass::Write && (!collection || layout == YamlLayout::Flow)) {
          const auto long_key = written_longer_than_implicit_key(entry.key, layout);
          if (!long_key) return std::unexpected(long_key.error());
          // yaml-cpp's "?" in flow layout is not one its reader takes.
          if (*long_key && layout == YamlLayout::Flow)
            return op_error("a mapping key longer than 1024 characters has no flow form");
          if (*long_key) out << YAML::LongKey;
        }
        if (auto written = write_value(out, entry.key, layout, pass); !written) return written;
        out << YAML::Value;
        if (auto written = write_value(out, entry.value, layout, pass); !written) return written;
      }
      out << YAML::EndMap;
      return {};
  }
  return {};
}

}  // namespace

OpResult<std::string> write_yaml(const YamlValue& value, YamlLayout layout) {
  YAML::Emitter out;
  set_layout(out, layout);
  if (auto written = write_value(out, value, layout, Pass::Write); !written) return op_error(written.error());
  if (!out.good()) return op_error(out.GetLastError());
  std::string text = out.c_str();
  if (layout == YamlLayout::Block) text.push_back('\n');
  return text;
}

}  // namespace korvane::proxy
