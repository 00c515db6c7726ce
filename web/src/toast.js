// Short messages of the component kit's layer service.
import { layer } from '@layui/layui-vue'

const ERROR_ICON = 2
const DEFAULT_TIME_MS = 1000

export function toastError(text) {
  layer.msg(text, { icon: ERROR_ICON, time: DEFAULT_TIME_MS })
}
