#include "desktop/qt/bridge.h"

#include "desktop/data/command.h"
#include "desktop/qt/main_thread.h"

#include <QWebEnginePage>

namespace korvane::desktop {

Bridge::Bridge(App& app, std::string window_label, std::string app_origin, Dispatch dispatch)
    : app_(app),
      window_label_(std::move(window_label)),
      app_origin_(std::move(app_origin)),
      dispatch_(std::move(dispatch)) {}

void Bridge::attach(QWebEnginePage& page) { page_ = &page; }

bool Bridge::page_is_app_origin() const {
  if (!page_) return false;
  const QUrl url = page_->url();
  QString origin = url.scheme() + QStringLiteral("://") + url.host();
  if (url.port() != -1) origin += QStringLiteral(":") + QString::number(url.port());
  return origin.toStdString() == app_origin_;
}

void Bridge::invoke(const QString& id, const QString& command, const QString& args_json) {
  Json args = Json::parse(args_json.toStdString(), nullptr, false);
  if (args.is_discarded() || args.is_null()) args = Json::object();

  QPointer<Bridge> self(this);
  // A call's id is the calling document's own token, a colon and a number.
  const std::string document = id.section(QLatin1Char(':'), 0, 0).toStdString();
  Invocation invocation(
      app_, command.toStdString(), std::move(args), window_label_, document, [self, id](OpResult<Json> result) {
        // Answers may come from any thread; the page is reached from the main one.
        const bool ok = result.has_value();
        QString payload =
            QString::fromStdString(ok ? result->dump(-1, ' ', false, Json::error_handler_t::replace) : result.error());
        post_to_main([self, id, ok, payload] {
          if (self) Q_EMIT self->answered(id, ok, payload);
        });
      });
  // A handler that throws on a page's malformed arguments must not take the process down.
  try {
    dispatch_(invocation, page_is_app_origin());
  } catch (const std::exception& failure) {
    invocation.answer(op_error(command_failed(invocation, failure)));
  }
}

void Bridge::emit_event(const std::string& event, const Json& payload) {
  if (!page_is_app_origin()) return;
  Q_EMIT emitted(QString::fromStdString(event),
                 QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace korvane::desktop
