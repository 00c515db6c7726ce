// The web build that the executable embeds, file by file: every entry of the asset store has one
// role, and each page chunk loads, before it runs, the shared chunks and the kit styles of its row.
import { before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { extname, join, relative } from 'node:path'

const DIST = process.env.KORVANE_WEB_DIST
assert.ok(DIST, 'KORVANE_WEB_DIST names the web build')

// The route paths and the page each one loads.
const PAGES = { '/': 'index', '/dongtai': 'dongtai', '/jingtai': 'jingtai', '/box': 'box', '/set': 'set', '/chongzhi': 'chongzhi', '/account': 'account', '/login': 'login' }

// The shared chunks, named after the module they hold. The data-centre and residential pages are
// one component with their differences in a table: Rollup puts it in a chunk both pages load; the
// controls common to the three IP pages (top panel, bottom bar, mode select) are a chunk of their own.
const SHARED_CHUNKS = {
  'request layer': 'req',
  'proxy-service wrapper': 'service',
  'application version': 'app',
  'export helper': '_plugin-vue_export-helper',
  'static-IP page': 'StaticIpPage',
  'IP page controls': 'ipControls',
}
const sharedRoleOf = (script) =>
  Object.keys(SHARED_CHUNKS).filter((role) => new RegExp('^/assets/' + SHARED_CHUNKS[role] + '-[\\w-]{8}\\.js$').test(script))

// The kit's component styles, told by a rule of their own.
const KIT_STYLES = {
  buttons: /\.layui-btn\{/,
  inputs: /\.layui-input\{/,
  radio: /\.layui-radio(-button)?[\s{]/,
  cascader: /\.layui-cascader\{/,
  checkbox: /\.layui-checkbox-label\{/,
  loading: /\.layui-loading\{/,
  pager: /\.layui-page-prev\{/,
  select: /\.layui-select\{/,
  tags: /\.layui-tag\{/,
  tooltips: /\.layui-popper\b/,
  dropdown: /\.layui-dropdown\{/,
  qrcode: /\.layui-qrcode\{/,
  forms: /\.layui-form-label\{/,
}

// Each page chunk's loads: the shared chunks, whether its own style sheet, the kit styles its
// templates use. The dialog layer's styles are in the main sheet (every page shows toasts), and
// every page with scoped styles loads the export helper.
const LOADS = {
  index: { shared: ['application version', 'export helper', 'proxy-service wrapper'], ownStyles: true, kit: ['buttons', 'dropdown', 'qrcode', 'tooltips'] },
  dongtai: { shared: ['IP page controls', 'export helper', 'proxy-service wrapper', 'request layer'], ownStyles: true, kit: ['buttons', 'checkbox', 'dropdown', 'forms', 'inputs', 'radio', 'select', 'tags', 'tooltips'] },
  jingtai: { shared: ['IP page controls', 'export helper', 'proxy-service wrapper', 'request layer', 'static-IP page'], ownStyles: true, kit: ['buttons', 'checkbox', 'dropdown', 'forms', 'inputs', 'pager', 'radio', 'select', 'tags', 'tooltips'] },
  box: { shared: ['IP page controls', 'export helper', 'proxy-service wrapper', 'request layer', 'static-IP page'], ownStyles: true, kit: ['buttons', 'checkbox', 'dropdown', 'forms', 'inputs', 'pager', 'radio', 'select', 'tags', 'tooltips'] },
  chongzhi: { shared: ['export helper', 'request layer'], ownStyles: true, kit: ['buttons', 'forms', 'inputs', 'loading', 'radio'] },
  set: { shared: ['application version', 'export helper', 'request layer'], ownStyles: true, kit: ['buttons'] },
  account: { shared: ['export helper'], ownStyles: false, kit: [] },
  login: { shared: ['application version', 'export helper', 'request layer'], ownStyles: true, kit: ['buttons', 'checkbox', 'inputs', 'loading'] },
}

const KINDS = { '.html': 'html', '.js': 'script', '.css': 'style', '.woff2': 'font', '.woff': 'font', '.ttf': 'font', '.png': 'image', '.svg': 'image', '.gif': 'image' }
// The store's entries by kind. Beside the Part's own list: the kit's icon and dialog fonts and the
// dialog layer's pictures are files of their own too, and the data-centre and residential pages'
// common component is a chunk with a sheet of its own, and so are the IP pages' common controls,
// whose sheet also takes the kit styles that the three IP pages alone share.
const COUNTS = { html: 1, script: 15, style: 12, font: 8, image: 8 }

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? walk(join(folder, entry.name)) : ['/' + relative(DIST, join(folder, entry.name))],
  )
}

const read = (path) => readFileSync(join(DIST, path), 'utf8')

// A style sheet without its `@layer kit{...}` blocks.
function outsideKitLayer(css) {
  const LAYER = '@layer kit{'
  let rest = ''
  for (let at = 0; at < css.length; ) {
    const start = css.indexOf(LAYER, at)
    if (start < 0) return rest + css.slice(at)
    rest += css.slice(at, start)
    let depth = 1
    let quote = null
    let end = start + LAYER.length
    for (; depth > 0 && end < css.length; end++) {
      const character = css[end]
      if (quote) quote = character === quote && css[end - 1] !== '\\' ? null : quote
      else if (character === '"' || character === "'") quote = character
      else if (character === '{') depth++
      else if (character === '}') depth--
    }
    at = end
  }
  return rest
}

// The page chunks and what each loads before it runs, as the boot module's route table says.
function routeLoads(boot) {
  const files = /__vite__mapDeps=.*?m\.f=(\[[^\]]*\])/s.exec(boot)
  assert.ok(files, 'the boot module lists the preloads of its page chunks')
  const deps = JSON.parse(files[1]).map((file) => '/' + file)
  const loads = {}
  const route = /path:"([^"]*)",name:"[^"]*",meta:\{[^}]*\},component:[^;]*?import\("\.\/([^"]+)"\),__vite__mapDeps\(\[([\d,]*)\]\)/g
  for (const [, path, chunk, indices] of boot.matchAll(route)) {
    loads[PAGES[path]] = { chunk: '/assets/' + chunk, files: indices.split(',').map(Number).map((index) => deps[index]) }
  }
  return loads
}

describe('web build asset roles', () => {
  let entries
  let shell
  let boot
  let mainSheet
  let loads
  before(() => {
    entries = walk(DIST)
    shell = read('/index.html')
    boot = /<script type="module" crossorigin src="([^"]+)"><\/script>/.exec(shell)?.[1]
    mainSheet = /<link rel="stylesheet" crossorigin href="([^"]+)">/.exec(shell)?.[1]
    loads = routeLoads(read(boot))
  })

  it('holds each kind of file in its count, fonts and pictures as files of their own', () => {
    const counts = {}
    for (const entry of entries) {
      const kind = KINDS[extname(entry)]
      assert.ok(kind, 'an entry of no known kind: ' + entry)
      counts[kind] = (counts[kind] ?? 0) + 1
    }
    assert.deepEqual(counts, COUNTS)
    for (const sheet of entries.filter((entry) => entry.endsWith('.css'))) {
      assert.doesNotMatch(read(sheet), /url\(\s*["']?data:/, sheet + ' inlines data')
      for (const [, target] of read(sheet).matchAll(/url\(\s*["']?([^"')]+)/g)) assert.ok(entries.includes(target), sheet + ' names ' + target)
    }
  })

  it('gives every entry one role: shell page, boot module, main style sheet, page chunk, shared chunk, style sheet, font, picture', () => {
    assert.ok(entries.includes(boot) && entries.includes(mainSheet), 'the shell page loads the boot module and the main style sheet')
    assert.deepEqual(Object.keys(loads).sort(), Object.values(PAGES).sort())
    const pageChunks = Object.values(loads).map(({ chunk }) => chunk)
    const scripts = entries.filter((entry) => entry.endsWith('.js'))
    const shared = scripts.filter((script) => script !== boot && !pageChunks.includes(script))
    const sharedRoles = shared.map(sharedRoleOf)
    assert.deepEqual(sharedRoles.map((roles) => roles.length), shared.map(() => 1), 'one role per shared chunk: ' + shared.join(', '))
    assert.deepEqual(sharedRoles.flat().sort(), Object.keys(SHARED_CHUNKS).sort())
    assert.equal(new Set(pageChunks).size, pageChunks.length)

    // The kit lives in the boot module; the main style sheet holds its base styles, icon font and dialog layer.
    assert.match(read(boot), /LayRadioButton/)
    const main = read(mainSheet)
    for (const rule of [/\.layui-input-inline\b/, /font-family:layui-icon/, /\.layui-layer-msg\{/]) assert.match(main, rule)
    assert.ok(main.length < 100_000, 'the main style sheet holds ' + main.length + ' bytes')
  })

  it('lets each page chunk load the shared chunks and the kit styles of its row', () => {
    const actual = {}
    for (const [page, { chunk, files }] of Object.entries(loads)) {
      assert.ok(files.includes(chunk), page)
      const sheets = files.filter((file) => file.endsWith('.css'))
      assert.ok(!sheets.includes(mainSheet), page + ' loads the main style sheet again')
      // A sheet that holds only the kit's layer sits below every page's own rules, whatever order
      // the sheets arrive in; the page's own (scoped) styles come with its chunk or its component's.
      const kitOnly = (sheet) => outsideKitLayer(read(sheet)).trim() === ''
      const ownSheets = sheets.filter((sheet) => !kitOnly(sheet))
      for (const sheet of ownSheets) assert.match(read(sheet), /\[data-v-[0-9a-f]{8}\]/, sheet + ' holds styles of no page')
      const styles = sheets.map(read).join('\n')
      actual[page] = {
        shared: files.filter((file) => file.endsWith('.js') && file !== chunk).flatMap(sharedRoleOf).sort(),
        ownStyles: ownSheets.length > 0,
        kit: Object.keys(KIT_STYLES).filter((name) => KIT_STYLES[name].test(styles)).sort(),
      }
    }
    assert.deepEqual(actual, LOADS, JSON.stringify(actual))
  })
})
