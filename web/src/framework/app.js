// The application's identity as the manifest gives it.
import { invoke } from './core.js'

export function getVersion() {
  return invoke('plugin:app|version')
}
