// The application's version, as the manifest gives it.
import { getVersion } from './framework/app.js'

export function getAppVersion() {
  return getVersion()
}
