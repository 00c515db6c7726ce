#include "proxy/yaml_writer.h"

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>
#include <yaml-cpp/null.h>

namespace korvane::proxy {
namespace {

constexpr std::string_view kStandardTagPrefix = "tag:yaml.org,2002:";

void write_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.starts_with(kStandardTagPrefix)) {
    out << YAML::SecondaryTag(tag.substr(kStandardTagPrefix.size()));
  } else if (tag.starts_with('!')) {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

void write_value(YAML::Emitter& out, const YamlValue& value) {
  if (value.tagged()) write_tag(out, value.tag());
  switch (value.kind()) {
    case YamlValue::Kind::Null:
      out << YAML::Null;
      return;
    case YamlValue::Kind::Text:
      // A text read plain stays plain, so that it reads back exactly as it did before.
      if (!value.is_plain() && plain_text_is_ambiguous(value.scalar())) out << YAML::DoubleQuoted;
      out << value.scalar();
      return;
    case YamlValue::Kind::Bool:
    case YamlValue::Kind::Int:
    case YamlValue::Kind::Float:
      out << value.scalar();
      return;
    case YamlValue::Kind::Sequence:
      out << YAML::BeginSeq;
      for (const auto& item : value.items()) write_value(out, item);
      out << YAML::EndSeq;
      return;
    case YamlValue::Kind::Mapping:
      out << YAML::BeginMap;
      for (const auto& entry : value.entries()) {
        out << YAML::Key;
        write_value(out, entry.key);
        out << YAML::Value;
        write_value(out, entry.value);
      }
      out << YAML::EndMap;
      return;
  }
}

}  // namespace

OpResult<std::string> write_yaml(const YamlValue& value, YamlLayout layout) {
  YAML::Emitter out;
  if (layout == YamlLayout::Flow) {
    out.SetMapFormat(YAML::Flow);
    out.SetSeqFormat(YAML::Flow);
  }
  write_value(out, value);
  if (!out.good()) return op_error(out.GetLastError());
  std::string text = out.c_str();
  if (layout == YamlLayout::Block) text.push_back('\n');
  return text;
}

}  // namespace korvane::proxy
