import { readFileSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createApp, h, nextTick, resolveComponent } from 'vue'
import { expect, test } from 'vitest'
import { kitTagsOf } from '../build/kitStyles.js'
import { kit } from '../src/kit.js'

const SOURCES = join(dirname(fileURLToPath(import.meta.url)), '../src')

// How Vue resolves a tag: `lay-form-item` and `LayFormItem` both as "LayFormItem".
const registeredName = (folder) => 'Lay' + folder[0].toUpperCase() + folder.slice(1)

// The kit components that the templates of the interface name, with the files naming them.
function componentsInTemplates() {
  const users = new Map()
  for (const file of readdirSync(SOURCES, { recursive: true }).filter((name) => name.endsWith('.vue'))) {
    for (const folder of kitTagsOf(readFileSync(join(SOURCES, file), 'utf8'))) {
      const name = registeredName(folder)
      users.set(name, [...(users.get(name) ?? []), file])
    }
  }
  return users
}

function appWithKit(root = { render: () => null }) {
  return createApp(root).use(kit)
}

test('the application registers every kit component that a template names, and no other', () => {
  const used = componentsInTemplates()
  // The kit's texts bring components of their own (`i18n-t`, ...), which are not the kit's.
  const registered = Object.keys(appWithKit()._context.components).filter((name) => name.startsWith('Lay'))
  const unregistered = [...used].filter(([name]) => !registered.includes(name)).map(([name, files]) => `${name} (${files.join(', ')})`)
  expect(unregistered).toEqual([])
  expect(registered.filter((name) => !used.has(name))).toEqual([])
})

test("the kit's components show its Simplified Chinese texts", async () => {
  const app = appWithKit({ render: () => h(resolveComponent('lay-page'), { total: 30, limit: 10, modelValue: 1 }) })
  const root = document.createElement('div')
  app.mount(root)
  await nextTick()
  expect(root.textContent).toContain('上一页')
  expect(root.textContent).toContain('下一页')
  app.unmount()
})
