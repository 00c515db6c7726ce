// What korvane.exe's execution manifest must ask of Windows, checked alike on the generated file
// and on the resource of a linked executable.
#pragma once

#include "xml_attributes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace korvane::testing {

// Administrator rights, and version 6 of the common controls.
inline void expect_administrator_and_common_controls_six(const std::string& manifest) {
  const std::map<std::string, std::string> level = {{"level", "requireAdministrator"}, {"uiAccess", "false"}};
  EXPECT_EQ(xml_attributes(manifest, "requestedExecutionLevel"), level);
  const std::map<std::string, std::string> controls = {{"type", "win32"},
                                                       {"name", "Microsoft.Windows.Common-Controls"},
                                                       {"version", "6.0.0.0"},
                                                       {"processorArchitecture", "*"},
                                                       {"publicKeyToken", "6595b64144ccf1df"},
                                                       {"language", "*"}};
  EXPECT_EQ(xml_attributes(manifest, "assemblyIdentity"), controls);
}

}  // namespace korvane::testing
