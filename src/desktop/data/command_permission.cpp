/*
 * Checks a page's framework command against the resolved list: a binary search for the command,
 * then the first grant whose labels match the caller.
 */
#include "desktop/data/command_permission.h"

#include "runtime/wildcard.h"

#include <algorithm>
#include <string>

namespace korvane::desktop {
namespace {

bool grant_applies(const CommandGrant& grant, const CommandCaller& caller) {
  // Remote pages are refused by every grant, and a grant with `local` unset applies to no caller.
  if (caller.origin != Origin::Local || !grant.local) return false;
  return wildcard_match_any(grant.windows, caller.window_label) ||
         wildcard_match_any(grant.webviews, caller.webview_label);
}

}  // namespace

const GrantedCommand* find_granted_command(const AccessControlList& acl, std::string_view command) {
  // Relies on the list being sorted by command text; lower_bound plus an equality test finds the
  // exact entry.
  const auto it = std::ranges::lower_bound(acl.commands, command, {}, &GrantedCommand::command);
  return it != acl.commands.end() && it->command == command ? &*it : nullptr;
}

OpResult<const UrlScope*> check_command(const AccessControlList& acl, std::string_view command,
                                        const CommandCaller& caller) {
  if (const GrantedCommand* granted = find_granted_command(acl, command)) {
    for (const CommandGrant& grant : granted->grants) {
      // The first matching grant's scope is returned, and it may be null.
      if (grant_applies(grant, caller)) return grant.scope;
    }
  }
  return op_error("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace korvane::desktop
