// The desktop framework's client module: the only code of the interface that touches the bridge.
export { invoke } from './core.js'
export { listen } from './event.js'
export { getCurrentWindow, installDragRegions, LogicalSize } from './window.js'
export { fetch } from './http.js'
export { open } from './shell.js'
export { getVersion } from './app.js'
