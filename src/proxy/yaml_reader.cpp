#include "proxy/yaml_reader.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace korvane::proxy {
namespace {

constexpr std::string_view kStandardStringTag = "tag:yaml.org,2002:str";

// Copies made for aliases may add this many values plus ten times the values of the text itself;
// beyond that the document is taken for an alias bomb.
constexpr size_t kAliasAllowance = 100'000;
constexpr size_t kAliasFactor = 10;

class TreeBuilder : public YAML::EventHandler {
 public:
  YamlValue take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(YamlValue(), "", anchor); }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto named = anchored_.find(anchor);
    if (named == anchored_.end()) throw YAML::ParserException(mark, "alias refers to a value that contains it");
    alias_values_ += named->second.size();
    if (alias_values_ > kAliasAllowance + kAliasFactor * source_values_) {
      throw YAML::ParserException(mark, "aliases expand to too many values");
    }
    add(YamlValue(named->second), "", YAML::NullAnchor);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    // yaml-cpp gives "?" for a plain scalar and "!" for a quoted one when no tag is written.
    const bool plain = tag == "?";
    YamlValue scalar = plain || (!tag.empty() && tag != "!" && tag != kStandardStringTag) ? YamlValue::plain(value)
                                                                                          : YamlValue::text(value);
    add(std::move(scalar), tag, anchor);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open_.push_back({YamlValue::sequence(), tag, anchor, {}, false});
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open_.push_back({YamlValue::mapping(), tag, anchor, {}, false});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YamlValue value;
    std::string tag;
    YAML::anchor_t anchor;
    YamlValue pending_key;
    bool has_pending_key;
  };

  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    add(std::move(done.value), done.tag, done.anchor);
  }

  void add(YamlValue value, const std::string& tag, YAML::anchor_t anchor) {
    ++source_values_;
    if (tag != "?" && tag != "!" && !tag.empty()) value.set_tag(tag);
    if (anchor != YAML::NullAnchor) anchored_[anchor] = value;
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& parent = open_.back();
    if (parent.value.is_sequence()) {
      parent.value.items().push_back(std::move(value));
    } else if (!parent.has_pending_key) {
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
    parser.HandleNextDocument(first);
    TreeBuilder second;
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
