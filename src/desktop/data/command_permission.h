// The permission check of framework commands ("plugin:<family>|<command>") invoked by a page.
// The application's own commands are not checked; the caller routes only framework commands here.
#pragma once

#include "desktop/data/app_context.h"
#include "op_result.h"

#include <string_view>

namespace korvane::desktop {

// Who invokes: the page's origin and the labels of its window and webview.
struct CommandCaller {
  Origin origin = Origin::Local;
  std::string_view window_label;
  std::string_view webview_label;
};

// The granted command's entry, or null.
const GrantedCommand* find_granted_command(const AccessControlList& acl, std::string_view command);

// Success carries the scope of the matching grant (null when it has none), to be handed to the
// command; refusal carries "Command <command> not allowed by ACL".
OpResult<const UrlScope*> check_command(const AccessControlList& acl, std::string_view command,
                                        const CommandCaller& caller);

}  // namespace korvane::desktop
