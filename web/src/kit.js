// The component kit as the pages use it: the components their templates name, the kit's own texts
// (Simplified Chinese) and its layer service for toasts and dialogs. Registering the whole kit
// would load and keep about a hundred components that no page shows.
import LayButton from '@layui/layui-vue/es/button/index.js'
import LayCheckbox from '@layui/layui-vue/es/checkbox/index.js'
import LayCheckboxGroup from '@layui/layui-vue/es/checkboxGroup/index.js'
import LayDropdown from '@layui/layui-vue/es/dropdown/index.js'
import LayForm from '@layui/layui-vue/es/form/index.js'
import LayFormItem from '@layui/layui-vue/es/formItem/index.js'
import LayIcon from '@layui/layui-vue/es/icon/index.js'
import LayInput from '@layui/layui-vue/es/input/index.js'
import LayLoading from '@layui/layui-vue/es/loading/index.js'
import LayPage from '@layui/layui-vue/es/page/index.js'
import LayPopconfirm from '@layui/layui-vue/es/popconfirm/index.js'
import LayQrcode from '@layui/layui-vue/es/qrcode/index.js'
import LayRadio from '@layui/layui-vue/es/radio/index.js'
import LayRadioButton from '@layui/layui-vue/es/radioButton/index.js'
import LaySelect from '@layui/layui-vue/es/select/index.js'
import LaySelectOption from '@layui/layui-vue/es/selectOption/index.js'
import LaySwitch from '@layui/layui-vue/es/switch/index.js'
import LayTab from '@layui/layui-vue/es/tab/index.js'
import LayTabItem from '@layui/layui-vue/es/tabItem/index.js'
import LayTag from '@layui/layui-vue/es/tag/index.js'
import LayTextarea from '@layui/layui-vue/es/textarea/index.js'
import LayTooltip from '@layui/layui-vue/es/tooltip/index.js'
import kitTexts from '@layui/layui-vue/es/language/index.js'
import layerService from '@layui/layer-vue'
import '@layui/layer-vue/lib/index.css'
import '@layui/icons-vue/lib/index.css'

const COMPONENTS = [
  LayButton,
  LayCheckbox,
  LayCheckboxGroup,
  LayDropdown,
  LayForm,
  LayFormItem,
  LayIcon,
  LayInput,
  LayLoading,
  LayPage,
  LayPopconfirm,
  LayQrcode,
  LayRadio,
  LayRadioButton,
  LaySelect,
  LaySelectOption,
  LaySwitch,
  LayTab,
  LayTabItem,
  LayTag,
  LayTextarea,
  LayTooltip,
]

// In the kit's own order: components, texts, then the layer service, which also registers the
// dialog component `lay-layer` and gives its toasts and dialogs the application's context.
export const kit = {
  install(app) {
    for (const component of COMPONENTS) app.use(component)
    app.use(kitTexts)
    app.use(layerService)
  },
}
