// The application's window and its operations, and the drag regions of the frameless pages.
import { invoke } from './core.js'

const MAIN_WINDOW = 'korvane'
const DRAG_REGION = 'data-korvane-drag-region'

export class LogicalSize {
  constructor(width, height) {
    this.width = width
    this.height = height
  }

  toJSON() {
    return { Logical: { width: this.width, height: this.height } }
  }
}

class AppWindow {
  constructor(label) {
    this.label = label
  }

  #run(command, value) {
    const args = value === undefined ? { label: this.label } : { label: this.label, value }
    return invoke(`plugin:window|${command}`, args)
  }

  setSize(size) {
    return this.#run('set_size', size)
  }

  center() {
    return this.#run('center')
  }

  setTitle(title) {
    return this.#run('set_title', title)
  }

  setAlwaysOnTop(on) {
    return this.#run('set_always_on_top', on)
  }

  minimize() {
    return this.#run('minimize')
  }

  close() {
    return this.#run('close')
  }

  show() {
    return this.#run('show')
  }

  hide() {
    return this.#run('hide')
  }

  startDragging() {
    return this.#run('start_dragging')
  }

  toggleMaximize() {
    return this.#run('toggle_maximize')
  }
}

export function getCurrentWindow() {
  return new AppWindow(MAIN_WINDOW)
}

// A primary-button press on an element that carries the attribute itself (not on its children)
// starts moving the window; a double click toggles maximise.
export function installDragRegions(root = document) {
  root.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.hasAttribute(DRAG_REGION)) return
    event.preventDefault()
    const label = MAIN_WINDOW
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
    invoke(`plugin:window|${command}`, { label }).catch(() => {})
  })
}
