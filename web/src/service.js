// The web side of connecting and disconnecting the computer.
import { invoke } from './framework/core.js'
import { traySetIconDefault, traySetIconUse } from './tools.js'

export class ProxyService {
  // Resolves false when refused before any native call, true once the native connect has ended.
  // A `signal` aborted while the tray icon changes (the connect was ended meanwhile) rejects with
  // its reason and sends no `set_proxy`, which would otherwise come after the stop that ended it.
  async start(mode = 1, ip, port = '7890', uname = '', passwd = '', dialtype = 'socks5', signal = undefined) {
    if (ip === '' || port === '') return false
    await traySetIconUse()
    signal?.throwIfAborted()
    await invoke('set_proxy', { ip, port, uname, passwd, mode, dialtype })
    return true
  }

  async stop() {
    await traySetIconDefault()
    await invoke('stop_proxy')
  }
}
