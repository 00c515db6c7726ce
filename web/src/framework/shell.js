// Opening an address in the system's default handler (the browser, the mail program).
import { invoke } from './core.js'

export function open(path, openWith) {
  return invoke('plugin:shell|open', openWith === undefined ? { path } : { path, with: openWith })
}
