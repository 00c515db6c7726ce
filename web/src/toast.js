// Short messages of the component kit's layer service.
import { layer } from '@layui/layer-vue'

const ERROR_ICON = 2
const DEFAULT_TIME_MS = 1000

export function toastError(text) {
  layer.msg(text, { icon: ERROR_ICON, time: DEFAULT_TIME_MS })
}

const SUCCESS_ICON = 1

// A closing action runs when the toast disappears.
export function toastSuccess(text, time = DEFAULT_TIME_MS, onClose) {
  layer.msg(text, { icon: SUCCESS_ICON, time }, onClose)
}

// A closing action runs when the toast disappears.
export function toastPlain(text, onClose) {
  layer.msg(text, { time: DEFAULT_TIME_MS }, onClose)
}
