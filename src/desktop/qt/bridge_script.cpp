#include "desktop/qt/bridge_script.h"

#include <QFile>

namespace korvane::desktop {
namespace {

// Calls are queued until the channel is up; ids carry a per-document token so that an answer
// meant for a document that has since been replaced is never taken for one of the new document.
// The page's channel transport outlives its documents, and the channel's own replies to what an
// earlier document sent may still arrive after a reload: the channel's message ids carry the token
// too, and replies to another document's ids are dropped before the channel client sees them.
constexpr char PRIMITIVE[] = R"JS(
  const token = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const pending = new Map();
  let next = 0;
  let queue = [];
  let bridge = null;
  let dispatch = null;

  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      reject(String(error));
      return;
    }
    const id = token + ':' + (++next);
    pending.set(id, { resolve, reject });
    if (bridge) bridge.invoke(id, String(cmd), text);
    else queue.push([id, String(cmd), text]);
  });

  const ownTransport = (wire) => {
    const prefix = token + ':';
    const transport = {
      send(text) {
        const message = typeof text === 'string' ? JSON.parse(text) : text;
        if (message.id !== undefined) message.id = prefix + message.id;
        wire.send(JSON.stringify(message));
      },
      onmessage: null,
    };
    wire.onmessage = (event) => {
      const message = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
      if (message.type === QWebChannelMessageTypes.response) {
        if (typeof message.id !== 'string' || !message.id.startsWith(prefix)) return;
        message.id = Number(message.id.slice(prefix.length));
      }
      // Until this document's channel is up, a signal can only be one that the replaced document
      // connected to; the channel client, knowing no objects yet, would warn of each one.
      if (message.type === QWebChannelMessageTypes.signal && !bridge) return;
      if (transport.onmessage) transport.onmessage({ data: message });
    };
    return transport;
  };

  const connect = () => {
    if (!(window.qt && window.qt.webChannelTransport)) {
      setTimeout(connect, 0);
      return;
    }
    new QWebChannel(ownTransport(window.qt.webChannelTransport), (channel) => {
      const native = channel.objects.korvane;
      native.answered.connect((id, ok, payload) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(JSON.parse(payload));
        else call.reject(payload);
      });
      native.emitted.connect((name, payload) => {
        if (dispatch) dispatch(name, JSON.parse(payload));
      });
      bridge = native;
      for (const [id, cmd, text] of queue) bridge.invoke(id, cmd, text);
      queue = [];
    });
  };

  Object.defineProperty(window, '__KORVANE_INTERNALS__', {
    value: Object.freeze({
      invoke,
      onEvent(handler) { dispatch = handler; },
    }),
  });
  connect();
)JS";

QString web_channel_client() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString bridge_script(const std::string& app_origin) {
  const QString origin = QString::fromStdString(app_origin);
  return QStringLiteral("(function () {\n'use strict';\nif (window.location.origin !== '") + origin +
         QStringLiteral("' || window.__KORVANE_INTERNALS__) return;\n") + web_channel_client() +
         QString::fromUtf8(PRIMITIVE) + QStringLiteral("\n})();\n");
}

}  // namespace korvane::desktop
