// Adds to every single-file component an import of the style sheet of each component of the kit
// that its template uses, so that a page loads the kit styles it shows, with its chunk. The boot
// module carries the kit's base styles, icon font and dialog layer (toasts are everywhere).
//
// The kit's rules sit in a cascade layer of their own: a page's own rules win over them whatever
// order the style sheets arrive in (a kit sheet shared by several pages may load after a page's).
import { existsSync, readFileSync } from 'node:fs'

const KIT_STYLES = new URL('../node_modules/@layui/layui-vue/es/', import.meta.url)
const KIT_SHEET = /\/node_modules\/@layui\/[^?]*\.css$/
const KIT_TAG = /<(?:lay-([a-z][a-z-]*)|Lay([A-Z][A-Za-z]*))\b/g

const camelCase = (kebab) => kebab.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase())
const lowerFirst = (pascal) => pascal[0].toLowerCase() + pascal.slice(1)

// The kit's form rows written as plain markup (label and inline block) need the form styles too.
const KIT_FORM_MARKUP = /class="[^"]*\blayui-form(-item)?\b/

// The kit components whose tags appear in a component's source, by their folder names ("formItem").
export function kitTagsOf(source) {
  const names = new Set()
  for (const [, kebab, pascal] of source.matchAll(KIT_TAG)) names.add(kebab ? camelCase(kebab) : lowerFirst(pascal))
  return names
}

// The kit's component folders whose styles a component's source needs, in name order.
export function kitComponentsOf(source) {
  const names = kitTagsOf(source)
  if (KIT_FORM_MARKUP.test(source)) names.add('form')
  return [...names].sort().filter((name) => existsSync(new URL(name + '/index.css', KIT_STYLES)))
}

export function kitStyles() {
  return {
    name: 'korvane-kit-styles',
    transform(code, id) {
      if (KIT_SHEET.test(id)) return { code: '@layer kit{' + code + '}', map: null }
      // The component's own module, not its template, script or style parts.
      if (!id.endsWith('.vue')) return null
      const imports = kitComponentsOf(readFileSync(id, 'utf8')).map((name) => `import '@layui/layui-vue/es/${name}/index.css'\n`)
      return imports.length ? { code: imports.join('') + code, map: null } : null
    },
  }
}
