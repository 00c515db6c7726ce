/*
 * Turns YAML text into a YamlValue tree by feeding yaml-cpp's parser events into TreeBuilder.
 * Containers under construction sit on a stack. Each finished scalar, alias or container is
 * attached to the container on top, alternately as key and value inside a mapping, or becomes the
 * root when the stack is empty. Anchored values are remembered as copies once complete, and
 * aliases paste those copies within a budget tied to the document's own size. Duplicate mapping
 * keys, self-referring aliases, oversized alias expansion and a second document all make
 * parse_yaml fail with a message.
 */
#include "proxy/yaml_reader.h"

#include "proxy/yaml_writer.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace korvane::proxy {
namespace {

// An explicitly written standard string tag keeps a scalar as text, as quoting does.
constexpr std::string_view STANDARD_STRING_TAG = "tag:yaml.org,2002:str";

// Copies made for aliases may add this many values plus ten times the values of the text itself;
// beyond that the document is taken for an alias bomb.
constexpr size_t ALIAS_ALLOWANCE = 100'000;
// Example: a text of 200 values may expand aliases to 100000 + 10 × 200 = 102000 counted values
// before parsing stops.
constexpr size_t ALIAS_FACTOR = 10;

class TreeBuilder : public YAML::EventHandler {
 public:
  YamlValue take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { add(YamlValue(), "", anchor, mark); }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto named = anchored_.find(anchor);
    // An anchor is recorded only when its value is complete, so an alias inside the value it names
    // finds nothing and is refused.
    if (named == anchored_.end()) throw YAML::ParserException(mark, "alias refers to a value that contains it");
    // Adds the size of each pasted copy, so repeated aliases to a large anchor use up the
    // allowance quickly.
    alias_values_ += named->second.size();
    if (alias_values_ > ALIAS_ALLOWANCE + ALIAS_FACTOR * source_values_) {
      throw YAML::ParserException(mark, "aliases expand to too many values");
    }
    add(YamlValue(named->second), "", YAML::NullAnchor, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    // yaml-cpp gives "?" for a plain scalar and "!" for a quoted one when no tag is written.
    const bool plain = tag == "?";
    // Plain scalars and those with a non-string explicit tag stay plain, to be typed later; quoted
    // scalars and those tagged as strings become text.
    YamlValue scalar = plain || (!tag.empty() && tag != "!" && tag != STANDARD_STRING_TAG) ? YamlValue::plain(value)
                                                                                           : YamlValue::text(value);
    add(std::move(scalar), tag, anchor, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open_.push_back({YamlValue::sequence(), tag, anchor, mark});
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open_.push_back({YamlValue::mapping(), tag, anchor, mark});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YamlValue value;
    std::string tag;
    YAML::anchor_t anchor;
    YAML::Mark mark;
    YamlValue pending_key{};
    // A mapping receives its key and its value as two separate adds; this flag says which of the
    // two the next add is.
    bool has_pending_key = false;
    std::unordered_set<std::string> scalar_keys{};  // kind and text of each scalar key so far
  };

  void close() {
    // A container is complete only at its end event, so only then is it attached, anchored and
    // counted like a scalar.
    Open done = std::move(open_.back());
    open_.pop_back();
    add(std::move(done.value), done.tag, done.anchor, done.mark);
  }

  // A key given twice: the core would take one of them, or refuse the file, while an edit
  // changes only the first.
  static void refuse_duplicate(Open& mapping, const YamlValue& key, const YAML::Mark& mark) {
    bool duplicate = false;
    if (key.is_mapping() || key.is_sequence()) {
      for (const auto& entry : mapping.value.entries()) duplicate = duplicate || same_data(entry.key, key);
    } else {
      // The kind is prefixed, so that, e.g., plain 1 and quoted "1" count as different keys.
      duplicate = !mapping.scalar_keys.insert(static_cast<char>(key.kind()) + key.scalar()).second;
    }
    if (!duplicate) return;
    const auto shown = key.is_mapping() || key.is_sequence() ? write_yaml(key, YamlLayout::Flow) : key.scalar();
    throw YAML::ParserException(mark, "duplicate mapping key \"" + (shown ? *shown : std::string()) + "\"");
  }

  void add(YamlValue value, const std::string& tag, YAML::anchor_t anchor, const YAML::Mark& mark) {
    ++source_values_;
    // Non-specific tags are dropped; only written tags travel with the value.
    if (tag != "?" && tag != "!" && !tag.empty()) value.set_tag(tag);
    // Stored before the value moves on, so later aliases copy it as it stands now; a reused anchor
    // number replaces the earlier entry.
    if (anchor != YAML::NullAnchor) anchored_[anchor] = value;
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& parent = open_.back();
    if (parent.value.is_sequence()) {
      parent.value.items().push_back(std::move(value));
    } else if (!parent.has_pending_key) {
      refuse_duplicate(parent, value, mark);
      parent.pending_key = std::move(value);
      parent.has_pending_key = true;
    } else {
      parent.value.entries().push_back({std::move(parent.pending_key), std::move(value)});
      parent.has_pending_key = false;
    }
  }

  std::vector<Open> open_;
  std::unordered_map<YAML::anchor_t, YamlValue> anchored_;
  YamlValue root_;
  size_t source_values_ = 0;
  size_t alias_values_ = 0;
};

}  // namespace

OpResult<YamlValue> parse_yaml(std::string_view text) {
  try {
    std::istringstream stream{std::string(text)};
    YAML::Parser parser(stream);
    TreeBuilder first;
    // Only the first document's events reach this builder; with an empty text, take_root returns a
    // default-constructed value.
    parser.HandleNextDocument(first);
    TreeBuilder second;
    // A second builder only probes whether another document follows; its contents are discarded.
    if (parser.HandleNextDocument(second)) {
      return op_error("deserializing from YAML containing more than one document is not supported");
    }
    return first.take_root();
  } catch (const YAML::Exception& failure) {
    return op_error(failure.what());
  } catch (const std::exception& failure) {
    return op_error(std::string("YAML document cannot be read: ") + failure.what());
  }
}

}  // namespace korvane::proxy
