#include "desktop/builder.h"

#include "desktop/commands/framework_commands.h"
#include "desktop/commands/http_commands.h"
#include "desktop/qt/asset_scheme.h"
#include "desktop/qt/rgba_image.h"
#include "desktop/qt/single_instance.h"
#include "desktop/qt/web_profile.h"
#include "platform/current_process.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdlib>

namespace korvane::desktop {
namespace {

// Qt keeps references to argc and argv for the life of the application.
struct ProcessArguments {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  int count = 0;
};

// The arguments the process was started with; Qt takes them from here on Linux.
ProcessArguments& process_arguments() {
  static ProcessArguments arguments = [] {
    ProcessArguments read;
    read.texts = platform::process_arguments();
    if (read.texts.empty()) read.texts.push_back("korvane");
    for (std::string& text : read.texts) read.pointers.push_back(text.data());
    read.pointers.push_back(nullptr);
    read.count = static_cast<int>(read.texts.size());
    return read;
  }();
  return arguments;
}

// Chromium cannot sandbox its renderers for the root user and refuses to start with the sandbox
// on; everyone else keeps it.
void allow_engine_for_root() {
  if (platform::runs_as_superuser() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

// The engine writes local storage to disk lazily: a change waits five seconds, later ones up to a
// minute, so a process that dies loses what the pages stored meanwhile (their settings, connection
// records, the last page). With this switch each change is on disk a second after it was made.
void store_web_storage_promptly() {
  static constexpr char SWITCH[] = "--enable-aggressive-domstorage-flushing";
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains(SWITCH)) return;
  if (!flags.isEmpty()) flags += ' ';
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + SWITCH);
}

// The engine reports its graphics set-up and start switches in this category at every start.
// Rules given in QT_LOGGING_RULES come later and win, so debugging can turn it back on.
void quiet_engine_start() { QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false")); }

}  // namespace

Builder& Builder::single_instance(SecondInstanceCallback on_second_start) {
  on_second_start_ = std::move(on_second_start);
  return *this;
}

Builder& Builder::http_client() {
  http_client_ = true;
  return *this;
}

Builder& Builder::shell() {
  shell_ = true;
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

OpResult<std::unique_ptr<App>> Builder::build(AppContext context) {
  if (QCoreApplication::instance()) return op_error("the application has already been built");
  allow_engine_for_root();
  store_web_storage_promptly();
  // Before the engine starts its processes, which take the setting with them.
  platform::return_large_blocks_on_free();
  quiet_engine_start();
  register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ProcessArguments& arguments = process_arguments();
  auto* qt_app = new QApplication(arguments.count, arguments.pointers.data());
  QApplication::setApplicationName(
      QString::fromUtf8(context.config.product_name.data(), context.config.product_name.size()));
  QApplication::setApplicationVersion(
      QString::fromUtf8(context.package.version_text.data(), context.package.version_text.size()));
  QApplication::setQuitOnLastWindowClosed(false);  // App ends the loop with its last window

  std::unique_ptr<SingleInstance> instance;
  if (on_second_start_) {
    const std::string identifier(context.config.identifier);
    auto claimed = SingleInstance::claim(single_instance_name(identifier), app_data_dir(identifier));
    if (!claimed) return op_error(claimed.error());
    if (std::holds_alternative<SingleInstance::HandedOver>(*claimed)) std::exit(0);
    instance = std::move(std::get<std::unique_ptr<SingleInstance>>(*claimed));
    instance->setParent(qt_app);
  }

  CommandTable commands;
  std::set<std::string> families(std::begin(CORE_FAMILIES), std::end(CORE_FAMILIES));
  add_app_commands(commands);
  add_event_commands(commands);
  add_window_commands(commands);
  if (http_client_) {
    add_http_commands(commands);
    families.insert("http");
  }
  if (shell_) {
    add_shell_commands(commands);
    families.insert("shell");
  }

  std::unique_ptr<App> app(new App(std::move(context), std::move(handler_), std::move(setup_), std::move(commands),
                                   std::move(families), shell_));
  if (http_client_) app->on_document_shown(forget_other_documents_fetches);
  QApplication::setWindowIcon(to_icon(app->default_window_icon()).value_or(QIcon()));
  if (instance) {
    instance.release()->on_second_start(
        [app = app.get(), callback = std::move(*on_second_start_)](std::vector<std::string> args, std::string cwd) {
          callback(*app, std::move(args), std::move(cwd));
        });
  }
  return app;
}

}  // namespace korvane::desktop
