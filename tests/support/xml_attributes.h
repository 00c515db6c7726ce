// The attributes of one element of an XML text, for tests that check a generated document.
#pragma once

#include <map>
#include <regex>
#include <string>

namespace korvane::testing {

// The attributes of the first element named `name`; none when there is no such element.
inline std::map<std::string, std::string> xml_attributes(const std::string& xml, const std::string& name) {
  std::smatch element;
  if (!std::regex_search(xml, element, std::regex("<" + name + "\\b([^>]*)>"))) return {};
  std::map<std::string, std::string> attributes;
  const std::string body = element[1];
  const std::regex attribute(R"re(([A-Za-z:]+)\s*=\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), attribute); it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  return attributes;
}

}  // namespace korvane::testing
